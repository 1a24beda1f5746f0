/*
 * Walks the chain of presented screens from the key window's root and returns the last one in that
 * chain.
 */
#include "Platform/sharing/SharingDriver.h"

#include "Platform/ui/Application.h"
#include "Platform/ui/Window.h"

namespace platform::sharing {

std::shared_ptr<ui::ViewController> SharingDriver::frontPresentedViewController()
{
    auto window = ui::Application::shared().keyWindow();
    auto current = window ? window->rootViewController() : nullptr;
    // Without a key window or a root screen there is nothing to search.
    if (!current)
        return nullptr;
    std::shared_ptr<ui::ViewController> front;
    // Capped at 64 steps so a chain that loops back on itself cannot hang the search; if the root
    // presents nothing, null is returned, not the root.
    for (int steps = 0; steps < 64; ++steps) {
        auto presented = current->presentedViewController();
        if (!presented)
            break;
        front = presented;
        current = presented;
    }
    return front;
}

}
