/*
 * Connects the waiting screen to the kit root. As it appears, the screen turns the root's close
 * button off, lays the shared camera preview over its preview area and then starts up. As it
 * disappears, the preview fades out. Calls go through the root, which refuses them while it
 * presents another screen.
 */
#include "ZumiSDK/ZMSDKWaitViewController.h"

#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/ui/Segue.h"
#include "ZumiSDK/ZMSDKNoAnswerViewController.h"
#include "ZumiSDK/ZMSDKViewController.h"

ZUMI_UI_REGISTER(ZMSDKWaitViewController)

std::shared_ptr<ZMSDKViewController> ZMSDKWaitViewController::parentSdkViewController() const
{
    return ancestorViewControllerOfClass<ZMSDKViewController>(*this);
}

void ZMSDKWaitViewController::viewWillAppear(bool animated)
{
    ZMWaitViewController::viewWillAppear(animated);
    if (auto root = parentSdkViewController()) {
        root->setIsCloseButtonEnabled(false);
        root->movePublisherOverSubview(imagePreview());
    }
    startUp();
}

void ZMSDKWaitViewController::viewDidDisappear(bool animated)
{
    ZMWaitViewController::viewDidDisappear(animated);
    if (auto root = parentSdkViewController())
        root->disablePublisherView();
}

void ZMSDKWaitViewController::prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender)
{
    ViewController::prepareForSegue(segue, sender);
    if (auto noAnswer = std::dynamic_pointer_cast<ZMSDKNoAnswerViewController>(segue->destinationViewController()))
        noAnswer->setDelegate(sharedAs<ZMSDKWaitViewController>());
}

void ZMSDKWaitViewController::presentCall(const std::shared_ptr<ZMTransaction>& transaction)
{
    if (auto root = parentSdkViewController())
        root->presentCall(transaction);
}

bool ZMSDKWaitViewController::callAttemptMayOpenCall()
{
    auto root = parentSdkViewController();
    // Outside a kit root the call may open. Inside one, a screen the root presents holds the call
    // back until it is dismissed.
    return !root || !root->presentedViewController();
}

void ZMSDKWaitViewController::presentNoAnswer()
{
    // The screen passes itself as sender, so prepareForSegue makes it the no-answer screen's
    // delegate.
    performSegueWithIdentifier(noAnswerSegue, sharedAs<ZMSDKWaitViewController>());
}
