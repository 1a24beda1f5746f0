#pragma once

#include "Platform/ui/ViewController.h"

#include <memory>

namespace platform::sharing {

// Finds the sharing screens for the user driver: the front-most screen presented on the key
// window, when it is of the kind asked (a composer or the link-share dialog).
class SharingDriver {
public:
    static std::shared_ptr<ui::ViewController> frontPresentedViewController();

    template<typename Sheet>
    static std::shared_ptr<Sheet> front() { return std::dynamic_pointer_cast<Sheet>(frontPresentedViewController()); }
};

}
