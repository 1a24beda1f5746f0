/*
 * Renders the visible interface as indented text lines: alerts first, then the keyboard and its
 * input views while it shows, then the key window's subviews from last to first. Each view tree
 * lists a screen line for a view that has a controller and a line for each view with snapshot
 * text, tagged with its storyboard name, and indents subviews under them.
 */
#include "Platform/ui/Snapshot.h"

#include "Platform/ui/Alert.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

namespace platform::ui {

namespace {

void describe(const View& view, int indent, std::vector<std::string>& lines)
{
    // Hidden or nearly transparent views are left out together with all their subviews.
    if (view.isHidden() || view.alpha() <= 0.01)
        return;
    std::string pad(static_cast<size_t>(indent) * 2, ' ');
    // At indent 1, a controller's view with text gives "  screen X", then its text at four spaces,
    // and its subviews start at indent 3.
    int inner = indent;
    if (auto controller = view.viewController()) {
        std::string line = pad + "screen " + controller->className();
        if (!controller->title().empty())
            line += " \"" + controller->title() + "\"";
        lines.push_back(line);
        ++inner;
    }
    if (auto text = view.snapshotText()) {
        std::string line = std::string(static_cast<size_t>(inner) * 2, ' ') + *text;
        auto name = Snapshot::nameOf(view);
        if (!name.empty())
            line += " #" + name;
        lines.push_back(line);
    }
    for (auto& subview : view.subviews())
        describe(*subview, inner + (view.snapshotText() ? 1 : 0), lines);
}

}

std::string Snapshot::nameOf(const View& view)
{
    // A storyboard outlet name wins over the storyboard id.
    if (auto* outlet = view.associatedValueAs<std::string>("storyboard.outlet"))
        return *outlet;
    return view.storyboardId();
}

std::vector<std::string> Snapshot::linesOfView(const View& view, int indent)
{
    std::vector<std::string> lines;
    describe(view, indent, lines);
    return lines;
}

std::vector<std::string> Snapshot::linesOfKeyWindow()
{
    std::vector<std::string> lines;
    auto alerts = Alert::visibleAlerts();
    // Alerts are listed from the last in the list to the first.
    for (auto it = alerts.rbegin(); it != alerts.rend(); ++it)
        lines.push_back((*it)->snapshotText());
    if (Keyboard::shared().isVisible()) {
        lines.push_back("keyboard");
        if (auto responder = Application::shared().firstResponder()) {
            // The accessory view comes before the input view, each indented one level under
            // "keyboard".
            for (auto& view : { responder->inputAccessoryView(), responder->inputView() }) {
                if (view) {
                    auto inner = linesOfView(*view, 1);
                    lines.insert(lines.end(), inner.begin(), inner.end());
                }
            }
        }
    }
    auto window = Application::shared().keyWindow();
    // Without a visible key window, only the alert and keyboard lines remain.
    if (!window || window->isHidden())
        return lines;
    auto& subviews = window->subviews();
    // Subviews are taken from the last to the first.
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
        auto inner = linesOfView(**it, 0);
        lines.insert(lines.end(), inner.begin(), inner.end());
    }
    return lines;
}

std::string Snapshot::ofKeyWindow()
{
    std::string text;
    for (auto& line : linesOfKeyWindow())
        text += line + "\n";
    return text;
}

}
