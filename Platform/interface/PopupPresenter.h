#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/ui/ViewController.h"

#include <functional>
#include <memory>

namespace platform::interface {

// Shows a screen as a pop-up over another: the pop-up becomes a child of the presenter and its
// view lies, centred, over the presenter's view above a dimming background that takes every
// touch meant for the screen beneath. The pop-up gets its appearance calls (will at once, did
// when the animation ends) while the presenter is on screen; the presenter gets none and stays.
class PopupPresenter {
public:
    static constexpr dispatch::Duration animationDuration = std::chrono::milliseconds(300);

    // False (logged) when the presenter already shows a pop-up or the pop-up has a parent or presenter.
    static bool presentPopupViewController(const std::shared_ptr<ui::ViewController>& presenter, const std::shared_ptr<ui::ViewController>& popup,
        bool animated, std::function<void()> completion = {});
    // Closes the pop-up that the presenter shows. False, and the completion does not run, when
    // it shows none or is already closing it.
    static bool dismissPopupViewController(const std::shared_ptr<ui::ViewController>& presenter, bool animated, std::function<void()> completion = {});

    // The pop-up that a screen shows, and the screen that shows a pop-up.
    static std::shared_ptr<ui::ViewController> popupViewControllerOf(const ui::ViewController& presenter);
    static std::shared_ptr<ui::ViewController> presenterOf(const ui::ViewController& popup);
};

}
