#pragma once

#include <memory>

namespace platform::ui {
class ViewController;
}

// What the no-answer screen tells the screen that showed it: it is done.
class ZMNoAnswerDelegate {
public:
    virtual ~ZMNoAnswerDelegate() = default;
    virtual void noAnswerViewDismissed(const std::shared_ptr<platform::ui::ViewController>& noAnswerView) = 0;
};
