#pragma once

#include "Platform/ui/ViewController.h"

// The kit's first screen on its navigation stack: while it shows, the kit's close button is on.
class ZMSDKWelcomeViewController : public platform::ui::ViewController {
    ZUMI_UI_OBJECT(ZMSDKWelcomeViewController, platform::ui::ViewController)
public:
    // The kit root turns its close button on, animated as the appearance is.
    void viewWillAppear(bool animated) override;
};
