#include "ZumiSDK/ZMSDKConfirmViewController.h"

#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/View.h"
#include "ZumiSDK/ZMSDKViewController.h"

#include <algorithm>

using namespace platform::ui;

void ZMSDKConfirmViewController::registerClass(ClassBuilder<ZMSDKConfirmViewController>& c)
{
    c.attribute("segueAfterDelay", &ZMSDKConfirmViewController::setSegueAfterDelay)
        .attribute("showCloseButton", &ZMSDKConfirmViewController::setShowCloseButton)
        .outlet("cameraView", &ZMSDKConfirmViewController::m_cameraView);
}

ZUMI_UI_REGISTER(ZMSDKConfirmViewController)

ZMSDKConfirmViewController::~ZMSDKConfirmViewController()
{
    cancelDelayedSegue();
}

std::shared_ptr<ZMSDKViewController> ZMSDKConfirmViewController::parentSdkViewController() const
{
    return ancestorViewControllerOfClass<ZMSDKViewController>(*this);
}

void ZMSDKConfirmViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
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
    cancelDelayedSegue();
    std::weak_ptr<ZMSDKConfirmViewController> weakSelf = sharedAs<ZMSDKConfirmViewController>();
    m_segueTimer = platform::dispatch::Timer::create_single_shot(segueDelay, [weakSelf] {
        if (auto self = weakSelf.lock())
            self->performDelayedSegue();
    });
}

void ZMSDKConfirmViewController::performDelayedSegue()
{
    m_segueTimer.reset();
    if (!m_segueAfterDelay || !isInKit())
        return;
    performSegueWithIdentifier(*m_segueAfterDelay, sharedAs<ZMSDKConfirmViewController>());
}

void ZMSDKConfirmViewController::cancelDelayedSegue()
{
    if (m_segueTimer)
        m_segueTimer->invalidate();
    m_segueTimer.reset();
}

bool ZMSDKConfirmViewController::isInKit() const
{
    auto navigation = navigationController();
    if (!navigation)
        return false;
    auto& stack = navigation->viewControllers();
    if (std::find(stack.begin(), stack.end(), sharedAs<ViewController>()) == stack.end())
        return false;
    auto root = std::const_pointer_cast<ZMSDKConfirmViewController>(sharedAs<ZMSDKConfirmViewController>())->rootParent();
    if (root->isBeingDismissed())
        return false;
    auto rootView = root->viewIfLoaded();
    return (rootView && rootView->window()) || root->presentedViewController();
}
