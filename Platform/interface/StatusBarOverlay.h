#pragma once

#include "Platform/ui/View.h"

#include <memory>
#include <string>

namespace platform::interface {

// The transient status bar: a strip at the top of the key window with a spinner and a status
// text, shown over everything and passing touches through. Showing again replaces the text;
// dismissing fades it out over 0.25 s and then takes it off the window.
class StatusBarOverlay {
public:
    static constexpr double height = 20;

    static void showWithStatus(const std::string& status);
    static void dismiss();
    static bool isVisible();
    static std::string status();
    // The strip's view (in the key window while shown).
    static std::shared_ptr<ui::View> view();
    static void resetForTesting();
};

}
