/*
 * Wraps the shared no-answer screen for use inside a ZMSDKViewController. On appearing, it records
 * the y of the kit's navigation view, enables the close button, hides the navigation bar and
 * subscribes to keyboard notifications. Keyboard show and hide move that navigation view up by
 * keyboardLift and back to the recorded y. Disappearing drops the observations and restores the
 * position, and ending the base screen also dismisses the kit through its root.
 */
#include "ZumiSDK/ZMSDKNoAnswerViewController.h"

#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/View.h"
#include "ZumiSDK/ZMSDKViewController.h"

using platform::foundation::NotificationCenter;

ZUMI_UI_REGISTER(ZMSDKNoAnswerViewController)

std::shared_ptr<ZMSDKViewController> ZMSDKNoAnswerViewController::sdkController() const
{
    return ancestorViewControllerOfClass<ZMSDKViewController>(*this);
}

void ZMSDKNoAnswerViewController::viewWillAppear(bool animated)
{
    ZMNoAnswerVC::viewWillAppear(animated);
    auto root = sdkController();
    if (root) {
        if (auto navigation = root->childNavigationController())
            m_originalSdkY = navigation->view()->frame().y();
        root->setIsCloseButtonEnabled(true, animated);
    }
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
    std::weak_ptr<ZMSDKNoAnswerViewController> weak = sharedAs<ZMSDKNoAnswerViewController>();
    auto& center = NotificationCenter::shared();
    // Reassigning the observation replaces one left from an earlier appearance; the handler holds
    // the screen only weakly.
    m_keyboardShowObservation = center.observe(platform::ui::KeyboardWillShowNotification, nullptr, [weak](const platform::foundation::Notification& notification) {
        if (auto self = weak.lock())
            self->keyboardWillShow(&notification);
    });
    m_keyboardHideObservation = center.observe(platform::ui::KeyboardWillHideNotification, nullptr, [weak](const platform::foundation::Notification& notification) {
        if (auto self = weak.lock())
            self->keyboardWillHide(&notification);
    });
}

void ZMSDKNoAnswerViewController::viewWillDisappear(bool animated)
{
    ZMNoAnswerVC::viewWillDisappear(animated);
    m_keyboardShowObservation = {};
    m_keyboardHideObservation = {};
    // The navigation view is restored even if the keyboard is still up when the screen leaves.
    keyboardWillHide(nullptr);
}

void ZMSDKNoAnswerViewController::moveNavigationView(double y)
{
    auto root = sdkController();
    auto navigation = root ? root->childNavigationController() : nullptr;
    // Outside a kit root there is nothing to move.
    if (!navigation)
        return;
    auto view = navigation->view();
    platform::ui::Animation::animate(liftDuration, [view, y] {
        auto frame = view->frame();
        frame.origin.y = y;
        view->setFrame(frame);
    });
}

void ZMSDKNoAnswerViewController::keyboardWillShow(const platform::foundation::Notification*)
{
    // For example, a recorded y of 64 moves the view to 64 - 100 = -36.
    moveNavigationView(m_originalSdkY - keyboardLift);
}

void ZMSDKNoAnswerViewController::keyboardWillHide(const platform::foundation::Notification*)
{
    moveNavigationView(m_originalSdkY);
}

void ZMSDKNoAnswerViewController::dismissView()
{
    ZMNoAnswerVC::dismissView();
    dismissSDK();
}

void ZMSDKNoAnswerViewController::dismissSDK()
{
    if (auto root = sdkController())
        root->dismiss();
}
