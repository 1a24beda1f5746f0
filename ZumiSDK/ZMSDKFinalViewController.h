#pragma once

#include "Platform/ui/ViewController.h"

// The kit's last screen, after the visit: while it shows, the kit's close button is on, and
// closing is all that is left to do.
class ZMSDKFinalViewController : public platform::ui::ViewController {
    ZUMI_UI_OBJECT(ZMSDKFinalViewController, platform::ui::ViewController)
public:
    // The kit root turns its close button on, animated as the appearance is.
    void viewWillAppear(bool animated) override;
};
