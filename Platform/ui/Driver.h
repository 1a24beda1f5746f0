#pragma once

#include "Platform/ui/Geometry.h"

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace platform::ui {

class View;

// What an action of the driver came to: done, or refused and why.
struct DriverResult {
    bool ok { false };
    std::string message;

    explicit operator bool() const { return ok; }
    static DriverResult done(std::string message = {}) { return { true, std::move(message) }; }
    static DriverResult refused(std::string message) { return { false, std::move(message) }; }
};

std::ostream& operator<<(std::ostream&, const DriverResult&);

// Acts as the user on the key window, for tests and the example host. Views are found by the
// outlet that holds them, by their storyboard id or by their title (buttons) or text (labels),
// among the views a person can see (isSeen), the front-most first; the keyboard's own views (the
// focused field's input and accessory views) count as in front. A view that is in the tree but
// out of sight (a later onboarding step, a screen beneath another) is not found.
//
// An action by name (tap, type, deleteBackward, clear, pick) is refused when the name fits no
// view a person can see, or more than one: the card step's "Next" is both the screen's button
// and the number pad's bar above the keyboard. Tell them apart by the outlet or storyboard id
// (`tap("nextButton")` is the screen's), or act on the view itself (`tap(findAll("Next")[1])`).
//
// A tap is refused when the view is not on screen, hidden, transparent, takes no touches, is a
// disabled control, lies under an alert, or the keyboard or another view that takes touches
// covers its centre.
class Driver {
public:
    // The front-most view of that name that a person can see; nothing when none is seen.
    static std::shared_ptr<View> find(const std::string& name);
    template<typename T>
    static std::shared_ptr<T> find(const std::string& name) { return std::dynamic_pointer_cast<T>(find(name)); }
    // Every view of that name that a person can see, the front-most first.
    static std::vector<std::shared_ptr<View>> findAll(const std::string& name);

    // Whether a person can see the view now: it lies in the key window or among the keyboard's
    // views, and neither it nor any view around it is out of sight.
    static bool isSeen(const View& view);
    // Whether the view keeps itself and what it holds out of sight: it is hidden or transparent,
    // it is the view of a screen that a navigation stack holds below its top screen, or a later
    // sibling covers its whole frame and is opaque or holds a screen (a step brought to the front).
    static bool isOutOfSight(const View& view);

    // Whether the user could tap the view now, and why not.
    static DriverResult checkTappable(const std::shared_ptr<View>& view);

    // A control gets touch down and touch up inside; a text field or text view takes the focus;
    // any other view fires its tap recogniser (or its nearest ancestor's), else its touches go up
    // the responder chain.
    static DriverResult tap(const std::string& name);
    static DriverResult tap(const std::shared_ptr<View>& view);
    // Types into a text field or text view, one keystroke per character, after tapping it when
    // it does not have the focus.
    static DriverResult type(const std::string& name, const std::string& text);
    static DriverResult type(const std::shared_ptr<View>& view, const std::string& text);
    static DriverResult deleteBackward(const std::string& name);
    // Selects everything in the field and deletes it.
    static DriverResult clear(const std::string& name);
    // The keyboard's return key, on whatever has the focus.
    static DriverResult pressReturn();
    // Turns a picker's wheel to a row.
    static DriverResult pick(const std::string& name, long row, long component);
    static DriverResult pick(const std::shared_ptr<View>& view, long row, long component);
    // Presses a button of the front alert.
    static DriverResult pressAlertButton(const std::string& title);
    // The back button of the front navigation bar.
    static DriverResult tapBackButton();
    // The system's keyboard notifications, as when another keyboard shows or hides.
    static void postKeyboardWillShow(Rect endFrame);
    static void postKeyboardWillHide();

    static std::string snapshot();
};

}
