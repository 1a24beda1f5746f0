#pragma once

#include "Platform/ui/Geometry.h"
#include "Platform/ui/Object.h"

#include <memory>

namespace platform::ui {

class View;

// A touch as the responder chain sees it: where it is, in window coordinates.
struct Touch {
    Point locationInWindow;
    std::weak_ptr<View> view;
};

// An object that takes part in the responder chain: it can hold the focus (the first responder),
// and touches that no control or recogniser takes travel up the chain of next responders.
class Responder : public Object {
    ZUMI_UI_OBJECT(Responder, Object)
public:
    virtual std::shared_ptr<Responder> nextResponder() const { return nullptr; }

    virtual bool canBecomeFirstResponder() const { return false; }
    virtual bool canResignFirstResponder() const { return true; }
    // Takes the focus from the current first responder (which resigns first). False when the
    // receiver cannot take it or the current one refuses to give it up.
    virtual bool becomeFirstResponder();
    // Gives up the focus; true also when the receiver did not hold it.
    virtual bool resignFirstResponder();
    // Gives up the focus without asking whether the receiver may (its view leaves the window).
    void forceResignFirstResponder();
    bool isFirstResponder() const;
    // The responder that holds the focus, if any.
    static std::shared_ptr<Responder> currentFirstResponder();

    // Whether holding the focus brings up the keyboard (text fields and text views).
    virtual bool isTextInput() const { return false; }
    // The views shown in the keyboard's place and above it while the receiver has the focus.
    virtual std::shared_ptr<View> inputView() const { return nullptr; }
    virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }
    // Asks the keyboard to show the receiver's current input views and keys again.
    virtual void reloadInputViews();

    // Touches on a view that no control or gesture recogniser took; each passes them to the next
    // responder unless it handles them.
    virtual void touchesBegan(const std::vector<Touch>& touches);
    virtual void touchesEnded(const std::vector<Touch>& touches);

protected:
    // Called once the receiver has become (or stopped being) the first responder.
    virtual void didBecomeFirstResponder() { }
    virtual void didResignFirstResponder() { }
    // True while the receiver is giving up the focus (its handlers may ask again).
    bool isResigning() const { return m_resigning; }

private:
    bool m_resigning { false };
};

}
