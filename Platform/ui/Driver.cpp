#include "Platform/ui/Driver.h"

#include "Platform/ui/Alert.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/GestureRecognizer.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/PickerView.h"
#include "Platform/ui/Snapshot.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/TextView.h"
#include "Platform/ui/Window.h"

namespace platform::ui {

std::ostream& operator<<(std::ostream& out, const DriverResult& result)
{
    return out << (result.ok ? "done" : "refused") << (result.message.empty() ? "" : ": " + result.message);
}

namespace {

std::string label(const View& view)
{
    auto name = Snapshot::nameOf(view);
    return "'" + (name.empty() ? view.className() : name) + "'";
}

void preorder(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<View>>& out)
{
    out.push_back(view);
    for (auto& subview : view->subviews())
        preorder(subview, out);
}

// The views of the keyboard: the input and accessory views of the focused responder.
std::vector<std::shared_ptr<View>> keyboardRoots()
{
    std::vector<std::shared_ptr<View>> roots;
    if (!Keyboard::shared().isVisible())
        return roots;
    if (auto responder = Application::shared().firstResponder()) {
        if (auto accessory = responder->inputAccessoryView())
            roots.push_back(accessory);
        if (auto input = responder->inputView())
            roots.push_back(input);
    }
    return roots;
}

std::shared_ptr<View> keyboardRootOf(const View& view)
{
    for (auto& root : keyboardRoots()) {
        if (view.isDescendantOfView(root.get()))
            return root;
    }
    return nullptr;
}

bool visibleWithin(const View& view, const View* root)
{
    for (const View* v = &view; v;) {
        if (v->isHidden() || v->alpha() <= 0.01)
            return false;
        if (v == root)
            return true;
        auto parent = v->superview();
        v = parent.get();
    }
    return true;
}

bool matches(const View& view, const std::string& name)
{
    if (Snapshot::nameOf(view) == name || view.storyboardId() == name)
        return true;
    if (auto* button = dynamic_cast<const Button*>(&view))
        return button->currentTitle() == name;
    if (auto* text = dynamic_cast<const Label*>(&view))
        return !text->text().empty() && text->text() == name;
    return false;
}

// Every view the user might see, the front-most first.
std::vector<std::shared_ptr<View>> frontToBack()
{
    std::vector<std::shared_ptr<View>> result;
    for (auto& root : keyboardRoots()) {
        std::vector<std::shared_ptr<View>> order;
        preorder(root, order);
        result.insert(result.end(), order.rbegin(), order.rend());
    }
    if (auto window = Application::shared().keyWindow(); window && !window->isHidden()) {
        std::vector<std::shared_ptr<View>> order;
        preorder(window, order);
        result.insert(result.end(), order.rbegin(), order.rend());
    }
    return result;
}

bool isOnScreenOrKeyboard(const View& view)
{
    if (auto root = keyboardRootOf(view))
        return visibleWithin(view, root.get());
    return view.isVisibleOnScreen();
}

DriverResult focus(const std::shared_ptr<View>& view)
{
    if (view->isFirstResponder())
        return DriverResult::done();
    if (auto result = Driver::tap(view); !result)
        return result;
    if (!view->isFirstResponder())
        return DriverResult::refused(label(*view) + " did not take the focus");
    return DriverResult::done();
}

}

std::vector<std::shared_ptr<View>> Driver::findAll(const std::string& name)
{
    std::vector<std::shared_ptr<View>> found;
    for (auto& view : frontToBack()) {
        if (matches(*view, name))
            found.push_back(view);
    }
    return found;
}

std::shared_ptr<View> Driver::find(const std::string& name)
{
    auto all = findAll(name);
    for (auto& view : all) {
        if (isOnScreenOrKeyboard(*view))
            return view;
    }
    return all.empty() ? nullptr : all.front();
}

DriverResult Driver::checkTappable(const std::shared_ptr<View>& view)
{
    if (!view)
        return DriverResult::refused("no such view");
    if (auto alert = Alert::frontAlert())
        return DriverResult::refused(label(*view) + " lies under an alert (" + alert->snapshotText() + ")");
    auto keyboardRoot = keyboardRootOf(*view);
    auto window = view->window();
    if (!keyboardRoot) {
        if (!window || window != Application::shared().keyWindow() || window->isHidden())
            return DriverResult::refused(label(*view) + " is not on screen");
        if (!view->isVisibleOnScreen())
            return DriverResult::refused(label(*view) + " is hidden");
    } else if (!visibleWithin(*view, keyboardRoot.get())) {
        return DriverResult::refused(label(*view) + " is hidden");
    }
    if (!view->isInteractionEnabledAlongChain())
        return DriverResult::refused(label(*view) + " takes no touches");
    if (auto control = std::dynamic_pointer_cast<Control>(view); control && !control->isEnabled())
        return DriverResult::refused(label(*view) + " is disabled");
    if (keyboardRoot)
        return DriverResult::done();

    // The keyboard, and any other view that takes touches and lies in front of the view's
    // centre, covers it.
    auto center = view->convertPointToView(view->bounds().center(), nullptr);
    if (Keyboard::shared().isVisible() && Keyboard::shared().frame().contains(center))
        return DriverResult::refused(label(*view) + " is covered by the keyboard");
    std::vector<std::shared_ptr<View>> order;
    preorder(window, order);
    auto it = std::find(order.begin(), order.end(), view);
    for (++it; it != order.end(); ++it) {
        auto& other = *it;
        if (other->isDescendantOfView(view.get()))
            continue;
        if (!other->isVisibleOnScreen() || !other->isInteractionEnabledAlongChain())
            continue;
        auto rect = other->convertRectToView(other->bounds(), nullptr);
        if (rect.contains(center))
            return DriverResult::refused(label(*view) + " is covered by " + label(*other));
    }
    return DriverResult::done();
}

DriverResult Driver::tap(const std::string& name)
{
    auto view = find(name);
    if (!view)
        return DriverResult::refused("nothing on screen is called '" + name + "'");
    return tap(view);
}

DriverResult Driver::tap(const std::shared_ptr<View>& view)
{
    if (auto check = checkTappable(view); !check)
        return check;
    if (auto control = std::dynamic_pointer_cast<Control>(view)) {
        control->userTap();
        return DriverResult::done();
    }
    if (auto text = std::dynamic_pointer_cast<TextView>(view)) {
        text->becomeFirstResponder();
        return DriverResult::done();
    }
    for (auto current = view; current; current = current->superview()) {
        for (auto& recognizer : current->gestureRecognizers()) {
            if (recognizer->isEnabled() && std::dynamic_pointer_cast<TapGestureRecognizer>(recognizer)) {
                recognizer->recognize();
                return DriverResult::done();
            }
        }
    }
    std::vector<Touch> touches { Touch { view->convertPointToView(view->bounds().center(), nullptr), view } };
    view->touchesBegan(touches);
    view->touchesEnded(touches);
    return DriverResult::done();
}

DriverResult Driver::type(const std::string& name, const std::string& text)
{
    auto view = find(name);
    if (!view)
        return DriverResult::refused("nothing on screen is called '" + name + "'");
    return type(view, text);
}

DriverResult Driver::type(const std::shared_ptr<View>& view, const std::string& text)
{
    auto field = std::dynamic_pointer_cast<TextField>(view);
    auto textView = std::dynamic_pointer_cast<TextView>(view);
    if (!field && !textView)
        return DriverResult::refused(label(*view) + " takes no typing");
    if (auto result = focus(view); !result)
        return result;
    size_t refused = 0;
    for (auto& character : foundation::characters(text)) {
        bool accepted = field ? field->insertText(character) : textView->insertText(character);
        refused += accepted ? 0 : 1;
    }
    if (refused)
        return DriverResult::done(std::to_string(refused) + " keystrokes refused");
    return DriverResult::done();
}

DriverResult Driver::deleteBackward(const std::string& name)
{
    auto view = find(name);
    if (!view)
        return DriverResult::refused("nothing on screen is called '" + name + "'");
    if (auto result = focus(view); !result)
        return result;
    if (auto field = std::dynamic_pointer_cast<TextField>(view))
        return field->deleteBackward() ? DriverResult::done() : DriverResult::refused("nothing was deleted");
    if (auto text = std::dynamic_pointer_cast<TextView>(view))
        return text->deleteBackward() ? DriverResult::done() : DriverResult::refused("nothing was deleted");
    return DriverResult::refused(label(*view) + " takes no typing");
}

DriverResult Driver::clear(const std::string& name)
{
    auto field = find<TextField>(name);
    if (!field)
        return DriverResult::refused("no text field on screen is called '" + name + "'");
    if (auto result = focus(field); !result)
        return result;
    if (field->text().empty())
        return DriverResult::done();
    return field->clearText() ? DriverResult::done() : DriverResult::refused("the field refused the change");
}

DriverResult Driver::pressReturn()
{
    auto responder = Application::shared().firstResponder();
    if (auto alert = Alert::frontAlert())
        return DriverResult::refused("an alert is in front (" + alert->snapshotText() + ")");
    if (auto field = std::dynamic_pointer_cast<TextField>(responder)) {
        if (!keyboardHasReturnKey(field->keyboardType()))
            return DriverResult::refused("the keyboard of " + label(*field) + " has no return key");
        field->returnKeyPressed();
        return DriverResult::done();
    }
    if (auto text = std::dynamic_pointer_cast<TextView>(responder)) {
        text->returnKeyPressed();
        return DriverResult::done();
    }
    return DriverResult::refused("no text input has the focus");
}

DriverResult Driver::pick(const std::string& name, long row, long component)
{
    auto view = find(name);
    if (!view)
        return DriverResult::refused("nothing on screen is called '" + name + "'");
    return pick(view, row, component);
}

DriverResult Driver::pick(const std::shared_ptr<View>& view, long row, long component)
{
    auto picker = std::dynamic_pointer_cast<PickerView>(view);
    if (!picker)
        return DriverResult::refused(label(*view) + " is no picker");
    if (auto check = checkTappable(view); !check)
        return check;
    if (!picker->pickRow(row, component))
        return DriverResult::refused(label(*view) + " has no row " + std::to_string(row) + " in component " + std::to_string(component));
    return DriverResult::done();
}

DriverResult Driver::pressAlertButton(const std::string& title)
{
    auto alert = Alert::frontAlert();
    if (!alert)
        return DriverResult::refused("no alert is on screen");
    if (!alert->pressButtonWithTitle(title))
        return DriverResult::refused("the front alert has no button '" + title + "' (" + alert->snapshotText() + ")");
    return DriverResult::done();
}

DriverResult Driver::tapBackButton()
{
    for (auto& view : frontToBack()) {
        auto bar = std::dynamic_pointer_cast<NavigationBar>(view);
        if (bar && bar->isVisibleOnScreen())
            return tap(bar->backButton());
    }
    return DriverResult::refused("no navigation bar is on screen");
}

void Driver::postKeyboardWillShow(Rect endFrame)
{
    Keyboard::shared().postWillShow(endFrame);
}

void Driver::postKeyboardWillHide()
{
    Keyboard::shared().postWillHide();
}

std::string Driver::snapshot()
{
    return Snapshot::ofKeyWindow();
}

}
