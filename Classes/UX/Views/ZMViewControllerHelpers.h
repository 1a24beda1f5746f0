#pragma once

#include "Platform/foundation/Error.h"
#include "Platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <string>

class ZMAlertView;

// The screens' shared helpers. Each takes the screen it acts on first (the receiver).

// The text that presentError shows for an error: its user-info "message" when it has one; for an
// error of a platform operation (a platform error domain), the platform's description (for the
// REST client's HTTP status errors, a sentence naming the status); otherwise the domain itself,
// which the REST client and its managers use as the text to show.
std::string userTextForError(const platform::foundation::Error& error);

// Shows the error's user text in an alert titled "Error" with one button, "OK", that only closes
// it, and returns at once with the alert (on screen), whose action the caller may still set.
std::shared_ptr<ZMAlertView> presentError(platform::ui::ViewController& screen, const platform::foundation::Error& error);
// The same alert for a text of the caller's own.
std::shared_ptr<ZMAlertView> presentErrorMessage(platform::ui::ViewController& screen, const std::string& message);

// Takes the screen off the navigation stack that holds it: the stack goes back to the screen
// below it. Nothing happens when the screen is on no stack or is the first screen of its stack.
void popViewController(platform::ui::ViewController& screen, bool animated);

// Takes the screen off its stack (not animated) and closes, animated, the presentation it belongs
// to with whatever is presented over it (a dismissal asked of the screen itself would close only a
// screen presented over it, such as a host's modal).
void closeItsPresentation(platform::ui::ViewController& screen);

// Whether the screen is leaving the flow it belongs to: it, or a screen that holds it, is being
// popped (taken off its navigation stack) or dismissed. A screen that another merely covers (a push
// over it, a full-screen modal) disappears without leaving: what it runs goes on beneath the cover.
// Valid from the screen's viewWillDisappear to its viewDidDisappear.
bool isLeavingItsFlow(const platform::ui::ViewController& screen);

// A screen shown as a pop-up closes itself, animated; on any other screen nothing happens.
void dismissIfPopupViewController(platform::ui::ViewController& screen);
// The screen closes the pop-up that it shows, if any, animated; the screen itself stays.
void dismissPopupViewController(platform::ui::ViewController& screen);

// The nearest screen above the receiver that passes the test: its parent, that parent's parent
// and so on; a screen without a parent continues with the screen that presented it.
std::shared_ptr<platform::ui::ViewController> ancestorViewControllerMatching(const platform::ui::ViewController& screen,
    const std::function<bool(const platform::ui::ViewController&)>& test);

// The nearest screen above the receiver of the class T (or a class below it); nothing when none.
template<typename T>
std::shared_ptr<T> ancestorViewControllerOfClass(const platform::ui::ViewController& screen)
{
    auto found = ancestorViewControllerMatching(screen, [](const platform::ui::ViewController& candidate) {
        return dynamic_cast<const T*>(&candidate) != nullptr;
    });
    return std::dynamic_pointer_cast<T>(found);
}
