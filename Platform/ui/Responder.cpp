/*
 * Tracks the focus through the application's single first-responder slot: becoming first asks the
 * current holder to resign, resigning clears the slot, and each change tells the keyboard. Touches
 * that are not handled go up the chain of next responders.
 */
#include "Platform/ui/Responder.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Keyboard.h"

namespace platform::ui {

bool Responder::isFirstResponder() const
{
    return Application::shared().firstResponder().get() == this;
}

std::shared_ptr<Responder> Responder::currentFirstResponder()
{
    return Application::shared().firstResponder();
}

bool Responder::becomeFirstResponder()
{
    dispatch::assertMainThread();
    auto& app = Application::shared();
    // Already holding the focus succeeds without asking anyone.
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    // A shared reference, so the receiver can be stored in the application's first-responder slot.
    auto self = sharedAs<Responder>();
    bool refused = false;
    {
        // The handlers of the responder that gives up the focus may hand it on themselves; a few
        // rounds settle any chain of such hand-overs.
        Keyboard::SwitchScope switching;
        // At most four rounds; if another responder still holds the focus after them, the receiver
        // does not take it.
        for (int round = 0; round < 4; ++round) {
            auto current = app.firstResponder();
            if (!current || current == self)
                break;
            if (!current->resignFirstResponder()) {
                refused = true;
                break;
            }
        }
    }
    // Takes the focus only when the slot is empty, so a refusal or a handler that handed the focus
    // on keeps it away.
    if (!refused && !app.firstResponder()) {
        app.setFirstResponder(self);
        didBecomeFirstResponder();
    }
    Keyboard::shared().firstResponderChanged();
    // The keyboard hears of the change even on failure, and the result is read back from the
    // application.
    return app.firstResponder() == self;
}

bool Responder::resignFirstResponder()
{
    dispatch::assertMainThread();
    // Not holding the focus, or a resign already under way, counts as success.
    if (!isFirstResponder() || m_resigning)
        return true;
    // The receiver's own handlers may ask it to resign again while it decides; that asks nothing more.
    m_resigning = true;
    if (!canResignFirstResponder()) {
        m_resigning = false;
        return false;
    }
    // The slot is cleared before didResignFirstResponder runs, so its handlers see no first
    // responder.
    Application::shared().setFirstResponder(nullptr);
    didResignFirstResponder();
    m_resigning = false;
    Keyboard::shared().firstResponderChanged();
    return true;
}

void Responder::forceResignFirstResponder()
{
    // Like resignFirstResponder but without asking canResignFirstResponder, so it cannot be
    // refused.
    if (!isFirstResponder() || m_resigning)
        return;
    m_resigning = true;
    Application::shared().setFirstResponder(nullptr);
    didResignFirstResponder();
    m_resigning = false;
    Keyboard::shared().firstResponderChanged();
}

void Responder::reloadInputViews()
{
    // Only the responder that holds the focus makes the keyboard reload.
    if (isFirstResponder())
        Keyboard::shared().firstResponderChanged(true);
}

void Responder::touchesBegan(const std::vector<Touch>& touches)
{
    if (auto next = nextResponder())
        next->touchesBegan(touches);
}

void Responder::touchesEnded(const std::vector<Touch>& touches)
{
    if (auto next = nextResponder())
        next->touchesEnded(touches);
}

}
