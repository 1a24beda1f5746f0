/*
 * Models the on-screen keyboard as one shared instance that follows the application's first
 * responder. firstResponderChanged picks a frame from the responder's input views and goes through
 * postWillShow or postWillHide, which update the visible flag and frame and post the will and did
 * notifications back to back. SwitchScope raises m_switching so that focus changes are ignored
 * while one is in progress.
 */
#include "Platform/ui/Keyboard.h"

#include "Platform/dispatch/SharedInstance.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Responder.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Testing.h"
#include "Platform/ui/View.h"

namespace platform::ui {

Keyboard& Keyboard::shared()
{
    // Created once on first use and never deleted; the first call also registers the ui reset hook
    // under "ui".
    static Keyboard* keyboard = [] {
        dispatch::registerSharedStateReset("ui", ui::resetForTesting);
        return new Keyboard;
    }();
    return *keyboard;
}

Keyboard::Keyboard()
    : m_frame(hiddenFrame())
{
}

std::optional<Rect> keyboardFrameEnd(const foundation::Notification& notification)
{
    // Gives nothing when userInfo is not a JSON object or has no end-frame key.
    if (!notification.userInfo.is_object())
        return std::nullopt;
    auto it = notification.userInfo.find(KeyboardFrameEndUserInfoKey);
    if (it == notification.userInfo.end())
        return std::nullopt;
    return rectFromJson(*it);
}

Rect Keyboard::hiddenFrame() const
{
    auto screen = Screen::main().bounds();
    // The hidden frame sits just below the screen: on a 320x568 screen it is (0, 568, 320, 216).
    return Rect::make(0, screen.height(), screen.width(), keyHeight);
}

Rect Keyboard::frameFor(const Responder& responder) const
{
    auto screen = Screen::main().bounds();
    double height = keyHeight;
    // A positive input-view height replaces the 216-point default.
    if (auto input = responder.inputView(); input && input->frame().height() > 0)
        height = input->frame().height();
    // An accessory adds its own height, or 44 when that is zero; with no input view on a 568-high
    // screen this gives height 260 at y 308.
    if (auto accessory = responder.inputAccessoryView())
        height += accessory->frame().height() > 0 ? accessory->frame().height() : accessoryHeight;
    return Rect::make(0, screen.height() - height, screen.width(), height);
}

void Keyboard::post(const char* name, Rect begin, Rect end)
{
    foundation::Json info = {
        { KeyboardFrameBeginUserInfoKey, toJson(begin) },
        { KeyboardFrameEndUserInfoKey, toJson(end) },
        { KeyboardAnimationDurationUserInfoKey, slideDuration },
    };
    foundation::NotificationCenter::shared().post(name, nullptr, std::move(info));
}

void Keyboard::postWillShow(Rect endFrame)
{
    // Captures the old frame before it changes, so the begin frame is where the keyboard was.
    auto begin = m_frame;
    m_visible = true;
    m_frame = endFrame;
    post(KeyboardWillShowNotification, begin, endFrame);
    post(KeyboardDidShowNotification, begin, endFrame);
}

void Keyboard::postWillHide()
{
    auto begin = m_frame;
    m_visible = false;
    // Forgets the responder, so the next focus on that same responder shows the keyboard again.
    m_responder = nullptr;
    m_frame = hiddenFrame();
    post(KeyboardWillHideNotification, begin, m_frame);
    post(KeyboardDidHideNotification, begin, m_frame);
}

void Keyboard::firstResponderChanged(bool reload)
{
    // While a SwitchScope is alive, the focus change is ignored.
    if (m_switching > 0)
        return;
    auto responder = Application::shared().firstResponder();
    if (responder && responder->isTextInput()) {
        auto frame = frameFor(*responder);
        // Skips a repeat show for the same responder and frame unless reload asks for one.
        // m_responder is compared by address only.
        if (m_visible && !reload && frame == m_frame && m_responder == responder.get())
            return;
        m_responder = responder.get();
        postWillShow(frame);
        return;
    }
    // With no text input focused, the keyboard hides only if it was up, so no stray hide
    // notifications are posted.
    if (m_visible)
        postWillHide();
}

void Keyboard::resetForTesting()
{
    m_visible = false;
    m_responder = nullptr;
    m_frame = hiddenFrame();
    m_switching = 0;
}

}
