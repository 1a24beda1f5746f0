/*
 * Gives an interstitial kit screen its storyboard settings and, when a segue name is set, performs
 * that segue on its own once segueDelay has passed. viewWillAppear hands the close-button setting
 * and the camera slot to the enclosing ZMSDKViewController. viewDidAppear starts m_segueTimer,
 * whose callback performDelayedSegue checks isInKit just before segueing. That check stops a
 * screen that was popped, or whose kit is being dismissed or is not on screen, from moving on.
 */
#include "ZumiSDK/ZMSDKConfirmViewController.h"

#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/dispatch/BindWeak.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/View.h"
#include "ZumiSDK/ZMSDKViewController.h"

#include <algorithm>

using namespace platform::ui;

void ZMSDKConfirmViewController::registerClass(ClassBuilder<ZMSDKConfirmViewController>& c)
{
    // Storyboard keys map to the setters and to the outlet member; a scene that sets neither
    // attribute keeps the defaults of no segue and no close button.
    c.attribute("segueAfterDelay", &ZMSDKConfirmViewController::setSegueAfterDelay)
        .attribute("showCloseButton", &ZMSDKConfirmViewController::setShowCloseButton)
        .outlet("cameraView", &ZMSDKConfirmViewController::m_cameraView);
}

ZUMI_UI_REGISTER(ZMSDKConfirmViewController)

std::shared_ptr<ZMSDKViewController> ZMSDKConfirmViewController::parentSdkViewController() const
{
    return ancestorViewControllerOfClass<ZMSDKViewController>(*this);
}

void ZMSDKConfirmViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // Without a ZMSDKViewController ancestor, the close button and the camera preview are left as
    // they are.
    if (auto root = parentSdkViewController()) {
        root->setIsCloseButtonEnabled(m_showCloseButton, false);
        root->movePublisherOverSubview(m_cameraView);
    }
}

void ZMSDKConfirmViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (!m_segueAfterDelay)
        return;
    // The timer is the screen's own: it dies with the screen, and starting it again replaces
    // the segue of an earlier appearance.
    m_segueTimer.start(segueDelay, platform::dispatch::bindWeak(sharedAs<ZMSDKConfirmViewController>(), &ZMSDKConfirmViewController::performDelayedSegue));
}

void ZMSDKConfirmViewController::performDelayedSegue()
{
    // The identifier is read again when the timer fires, so clearing segueAfterDelay in the
    // meantime cancels the move.
    if (!m_segueAfterDelay || !isInKit())
        return;
    performSegueWithIdentifier(*m_segueAfterDelay, sharedAs<ZMSDKConfirmViewController>());
}

bool ZMSDKConfirmViewController::isInKit() const
{
    auto navigation = navigationController();
    if (!navigation)
        return false;
    auto& stack = navigation->viewControllers();
    // A pop before the timer fires takes the screen off its navigation stack, and the segue is
    // then skipped.
    if (std::find(stack.begin(), stack.end(), sharedAs<ViewController>()) == stack.end())
        return false;
    // The cast strips the const that sharedAs carries inside this const method, so that rootParent
    // can be called on the pointer.
    auto root = std::const_pointer_cast<ZMSDKConfirmViewController>(sharedAs<ZMSDKConfirmViewController>())->rootParent();
    if (root->isBeingDismissed())
        return false;
    auto rootView = root->viewIfLoaded();
    // The kit counts as present when its root view is in a window, or when the root has presented
    // another controller over itself; a root whose view was never loaded and that presents nothing
    // fails.
    return (rootView && rootView->window()) || root->presentedViewController();
}
