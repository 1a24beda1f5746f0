/*
 * Turns the kit root's close button on each time the welcome screen is about to appear, animated
 * as the appearance is.
 */
#include "ZumiSDK/ZMSDKWelcomeViewController.h"

#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "ZumiSDK/ZMSDKViewController.h"

ZUMI_UI_REGISTER(ZMSDKWelcomeViewController)

void ZMSDKWelcomeViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (auto root = ancestorViewControllerOfClass<ZMSDKViewController>(*this))
        root->setIsCloseButtonEnabled(true, animated);
}
