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
// placeholder and their value, buttons their titles, icon buttons what they do; a card number
// shows only its last four digits and a security code nothing at all.
struct ScreenText {
    // The screen's title, else its first text.
    std::string heading;
    // What else it shows, top to bottom; the alert and the keyboard come first.
    std::vector<std::string> lines;

    bool operator==(const ScreenText&) const = default;

    static ScreenText ofKeyWindow();
    // The kit's full view tree, as tests see it, with the card fields masked as above.
    static std::string fullTreeOfKeyWindow();
};

// What the user calls the view: a button's title (an icon button's purpose, "Close"), a field's
// label or placeholder, a check box's text.
std::string nameForPerson(const platform::ui::View& view);

// A field's text as it may be printed: a card number keeps its last four digits, a security code
// keeps none; any other text stays as it is. `field` is the field's storyboard id or placeholder.
std::string maskedFieldText(const std::string& field, const std::string& text);
