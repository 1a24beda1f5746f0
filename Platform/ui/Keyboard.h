#pragma once

#include "Platform/foundation/NotificationCenter.h"
#include "Platform/ui/Geometry.h"

#include <memory>
#include <optional>

namespace platform::ui {

class Responder;

// The platform's keyboard notifications, posted on the notification centre with no object.
inline constexpr const char* KeyboardWillShowNotification = "UIKeyboardWillShowNotification";
inline constexpr const char* KeyboardDidShowNotification = "UIKeyboardDidShowNotification";
inline constexpr const char* KeyboardWillHideNotification = "UIKeyboardWillHideNotification";
inline constexpr const char* KeyboardDidHideNotification = "UIKeyboardDidHideNotification";
// User-info keys: the keyboard's frame before and after, in screen coordinates, and the duration
// of its slide in seconds.
inline constexpr const char* KeyboardFrameBeginUserInfoKey = "UIKeyboardFrameBeginUserInfoKey";
inline constexpr const char* KeyboardFrameEndUserInfoKey = "UIKeyboardFrameEndUserInfoKey";
inline constexpr const char* KeyboardAnimationDurationUserInfoKey = "UIKeyboardAnimationDurationUserInfoKey";

// The keyboard's end frame of a keyboard notification; nothing when it has none.
std::optional<Rect> keyboardFrameEnd(const foundation::Notification&);

// The on-screen keyboard. It comes up when a text input becomes the first responder (again when
// the focus moves to another text input or its input views change) and goes down when no text
// input holds the focus; each time it posts the will and did notifications.
class Keyboard {
public:
    static Keyboard& shared();

    static constexpr double keyHeight = 216;
    static constexpr double accessoryHeight = 44;
    static constexpr double slideDuration = 0.25;

    bool isVisible() const { return m_visible; }
    // The keyboard's frame in screen coordinates (below the screen while it is down).
    Rect frame() const { return m_frame; }

    // Posts the notifications without a change of focus, as the system does when another
    // keyboard shows or the user hides it (tests and the example host).
    void postWillShow(Rect endFrame);
    void postWillHide();

    // Follows the first responder (called by the responder chain).
    void firstResponderChanged(bool reload = false);

    // While one lives, a change of focus is under way and the keyboard waits for its end.
    class SwitchScope {
    public:
        SwitchScope() { ++Keyboard::shared().m_switching; }
        ~SwitchScope() { --Keyboard::shared().m_switching; }
        SwitchScope(const SwitchScope&) = delete;
        SwitchScope& operator=(const SwitchScope&) = delete;
    };

    void resetForTesting();

private:
    Keyboard();
    Rect hiddenFrame() const;
    Rect frameFor(const Responder&) const;
    void post(const char* name, Rect begin, Rect end);

    bool m_visible { false };
    Rect m_frame;
    const void* m_responder { nullptr };
    int m_switching { 0 };
};

}
