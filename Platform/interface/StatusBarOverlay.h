#pragma once

#include "Platform/ui/View.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::interface {

// The transient status bar: a strip at the top of the key window with a spinner and a status
// text, shown over everything and passing touches through. Showing again replaces the text;
// dismissing fades it out over 0.25 s and then takes it off the window. Every text shown is also
// kept, in order, until the next reset: a strip that comes and goes between two looks is still known.
class StatusBarOverlay {
public:
    static constexpr double height = 20;

    static void showWithStatus(const std::string& status);
    static void dismiss();
    static bool isVisible();
    static std::string status();
    // The texts shown since the last reset, in order (a text shown again is kept again).
    static std::vector<std::string> shownStatuses();
    // The strip's view (in the key window while shown).
    static std::shared_ptr<ui::View> view();
    static void resetForTesting();
};

}
