#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class View;
}

// The key window as a person sees it, in words: the alert on top with its buttons, the keyboard
// or picker when it is up, and only the top screen (a covered screen, a step scrolled away or a
// screen on its way out of a navigation stack shows nothing). Fields show their label or
// placeholder and their value as the field shows it (a card number only its last four digits, a
// security code a star for each digit), buttons their titles, icon buttons what they do.
struct ScreenText {
    // The screen's title, else its first text.
    std::string heading;
    // What else it shows, top to bottom; the alert and the keyboard come first.
    std::vector<std::string> lines;

    bool operator==(const ScreenText&) const = default;

    static ScreenText ofKeyWindow();
};

// What the user calls the view: a button's title (an icon button's purpose, "Close"), a field's
// label or placeholder, a check box's text.
std::string nameForPerson(const platform::ui::View& view);
