#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class View;

// A text picture of what the key window shows, one line per visible thing, the front first:
// the alerts (newest first), the keyboard's own views, then the window's screens from the top
// one down. Each screen's line ("screen ZMWaitViewController") is followed, indented, by its
// labels, buttons, fields, images, spinners and pickers in the order of its views, each with its
// outlet name when it has one:
//
//     alert "Messages": "Thank you for your call." [OK]
//     screen ZMCallViewController
//       label "Dr. Who" #doctorNameLabel
//       button "End" #endButton
//
// Hidden and fully transparent views are left out with everything inside them. A field shows its
// text as the field displays it (TextField::displayedText): no card number beyond its last four
// digits, no security code, no secure text.
class Snapshot {
public:
    static std::string ofKeyWindow();
    static std::vector<std::string> linesOfKeyWindow();
    // The lines of one view tree, as above.
    static std::vector<std::string> linesOfView(const View& view, int indent = 0);

    // The name a storyboard gave the view: the outlet that holds it, else its id.
    static std::string nameOf(const View& view);
};

}
