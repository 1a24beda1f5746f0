#pragma once

#include <memory>

class ZMNoAnswerVC;

// Told by the no-answer screen when it is done: the waiting screen that showed it shuts the call
// down; the kit's waiting screen does nothing.
class ZMNoAnswerDelegate {
public:
    virtual ~ZMNoAnswerDelegate() = default;
    virtual void noAnswerViewDismissed(const std::shared_ptr<ZMNoAnswerVC>& noAnswerView) = 0;
};
