/*
 * Acts as a user on the shown view tree: it finds views by name among those a person could see,
 * checks that one can be touched, and then drives it as a touch or keystroke would. Name lookups
 * go through frontToBack, which lists the keyboard's views and then the key window's views in
 * reverse preorder, filtered by matches and isSeen. seenOne turns a name into exactly one view or
 * a refusal. tap is the shared step: focus, and so type, deleteBackward and clear, go through it,
 * while pick calls checkTappable directly.
 */
#include "Platform/ui/Driver.h"

#include "Platform/ui/Alert.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/GestureRecognizer.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/PickerView.h"
#include "Platform/ui/Snapshot.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/TextView.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

#include <algorithm>
#include <utility>

namespace platform::ui {

std::ostream& operator<<(std::ostream& out, const DriverResult& result)
{
    // Prints "done" or "refused", then ": " and the message only when there is one, e.g. "refused:
    // no such view".
    return out << (result.ok ? "done" : "refused") << (result.message.empty() ? "" : ": " + result.message);
}

namespace {

std::string label(const View& view)
{
    // Falls back to the class name when the view has no name.
    auto name = Snapshot::nameOf(view);
    return "'" + (name.empty() ? view.className() : name) + "'";
}

void preorder(const std::shared_ptr<View>& view, std::vector<std::shared_ptr<View>>& out)
{
    // Parent first, then children in subview order; reversing this list puts later siblings and
    // their contents, which draw on top, ahead of what they cover.
    out.push_back(view);
    for (auto& subview : view->subviews())
        preorder(subview, out);
}

// The views of the keyboard: the input and accessory views of the focused responder.
std::vector<std::shared_ptr<View>> keyboardRoots()
{
    std::vector<std::shared_ptr<View>> roots;
    // While the keyboard is hidden no view counts as a keyboard view, even if the responder has
    // input views.
    if (!Keyboard::shared().isVisible())
        return roots;
    if (auto responder = Application::shared().firstResponder()) {
        // The accessory view is pushed first, so its views lead the front-to-back order.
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
    // Climbs from the view towards root; a hidden or nearly transparent view (alpha at most 0.01)
    // on the way hides it, and a chain that ends without meeting root counts as visible.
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
    // The outlet name or storyboard id is tried first; otherwise a button matches only by its
    // current title, and a label with empty text never matches by text.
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
        // Each root is reversed on its own, so every keyboard view stays ahead of every window
        // view.
        result.insert(result.end(), order.rbegin(), order.rend());
    }
    // A hidden key window adds nothing.
    if (auto window = Application::shared().keyWindow(); window && !window->isHidden()) {
        std::vector<std::shared_ptr<View>> order;
        preorder(window, order);
        result.insert(result.end(), order.rbegin(), order.rend());
    }
    return result;
}

// A later sibling that hides the view entirely: it covers the view's whole frame and either has an
// opaque background or holds a screen of its own.
bool coveredBySibling(const View& view)
{
    auto superview = view.superview();
    if (!superview)
        return false;
    auto& siblings = superview->subviews();
    // Only siblings after the view in subviews are tested, since they lie in front of it.
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](auto& sibling) { return sibling.get() == &view; });
    if (it == siblings.end())
        return false;
    auto frame = view.frame();
    for (++it; it != siblings.end(); ++it) {
        auto& other = **it;
        // Hidden or translucent siblings (alpha below 1) are skipped because the view may show
        // through them.
        if (other.isHidden() || other.alpha() < 1)
            continue;
        auto cover = other.frame();
        // Both frames are in the superview's coordinates; a view at {{0, 0}, {100, 50}} is covered
        // by a sibling at {{0, 0}, {320, 480}} but not by one at {{10, 0}, {320, 480}}.
        bool covers = cover.minX() <= frame.minX() && cover.minY() <= frame.minY() && cover.maxX() >= frame.maxX() && cover.maxY() >= frame.maxY();
        if (!covers)
            continue;
        auto background = other.backgroundColor();
        bool opaque = background && background->alpha >= 1;
        // A direct subview with a view controller means the sibling hosts another screen.
        bool holdsScreen = std::any_of(other.subviews().begin(), other.subviews().end(), [](auto& inner) { return inner->viewController() != nullptr; });
        if (opaque || holdsScreen || other.viewController())
            return true;
    }
    return false;
}

// An action's view: the one view of that name that a person can see.
std::pair<std::shared_ptr<View>, DriverResult> seenOne(const std::string& name)
{
    auto seen = Driver::findAll(name);
    if (seen.empty())
        return { nullptr, DriverResult::refused("nothing on screen is called '" + name + "'") };
    // The refusal lists every candidate and marks the keyboard's, so the caller can choose one by
    // outlet, storyboard id or findAll index.
    if (seen.size() > 1) {
        std::string which;
        for (auto& view : seen)
            which += (which.empty() ? "" : ", ") + (keyboardRootOf(*view) ? "the keyboard's " : std::string()) + label(*view);
        return { nullptr, DriverResult::refused("'" + name + "' names " + std::to_string(seen.size()) + " views on screen (" + which +
                              "): name one by its outlet or storyboard id, or act on one of Driver::findAll(\"" + name + "\")") };
    }
    return { seen.front(), DriverResult::done() };
}

DriverResult focus(const std::shared_ptr<View>& view)
{
    // A view that already has the focus is not tapped again.
    if (view->isFirstResponder())
        return DriverResult::done();
    // A tap is the user's way to focus; a refusal from it is passed on unchanged.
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
        // isSeen, which walks the superview chain, runs only for views that match.
        if (matches(*view, name) && isSeen(*view))
            found.push_back(view);
    }
    return found;
}

std::shared_ptr<View> Driver::find(const std::string& name)
{
    // Uses the same filter as findAll but stops at the front-most match.
    for (auto& view : frontToBack()) {
        if (matches(*view, name) && isSeen(*view))
            return view;
    }
    return nullptr;
}

bool Driver::isOutOfSight(const View& view)
{
    if (view.isHidden() || view.alpha() <= 0.01)
        return true;
    if (auto controller = view.viewController()) {
        // A screen pushed under another in a navigation stack stays in the tree but counts as out
        // of sight.
        auto navigation = std::dynamic_pointer_cast<NavigationController>(controller->parentViewController());
        if (navigation && navigation->topViewController() != controller)
            return true;
    }
    return coveredBySibling(view);
}

bool Driver::isSeen(const View& view)
{
    // Keyboard views need not lie in the key window; all others must, and that window must be
    // showing.
    auto keyboardRoot = keyboardRootOf(view);
    if (!keyboardRoot) {
        auto window = view.window();
        if (!window || window != Application::shared().keyWindow() || window->isHidden())
            return false;
    }
    // Every view from this one upwards must pass isOutOfSight; for a keyboard view the walk stops
    // at its root, so whatever holds the keyboard is not tested.
    for (const View* v = &view; v;) {
        if (isOutOfSight(*v))
            return false;
        if (v == keyboardRoot.get())
            return true;
        auto parent = v->superview();
        v = parent.get();
    }
    return true;
}

DriverResult Driver::checkTappable(const std::shared_ptr<View>& view)
{
    if (!view)
        return DriverResult::refused("no such view");
    // A front alert blocks every tap, whatever the view.
    if (auto alert = Alert::frontAlert())
        return DriverResult::refused(label(*view) + " lies under an alert (" + alert->snapshotText() + ")");
    auto keyboardRoot = keyboardRootOf(*view);
    auto window = view->window();
    if (!keyboardRoot) {
        if (!window || window != Application::shared().keyWindow() || window->isHidden())
            return DriverResult::refused(label(*view) + " is not on screen");
        // Window views are checked with isVisibleOnScreen, while keyboard views are only checked
        // up to their keyboard root.
        if (!view->isVisibleOnScreen())
            return DriverResult::refused(label(*view) + " is hidden");
    } else if (!visibleWithin(*view, keyboardRoot.get())) {
        return DriverResult::refused(label(*view) + " is hidden");
    }
    if (!view->isInteractionEnabledAlongChain())
        return DriverResult::refused(label(*view) + " takes no touches");
    // Only controls have an enabled flag; other views pass on interaction alone.
    if (auto control = std::dynamic_pointer_cast<Control>(view); control && !control->isEnabled())
        return DriverResult::refused(label(*view) + " is disabled");
    // Keyboard views skip the coverage tests below.
    if (keyboardRoot)
        return DriverResult::done();

    // The keyboard, and any other view that takes touches and lies in front of the view's
    // centre, covers it.
    auto center = view->convertPointToView(view->bounds().center(), nullptr);
    // Only the centre point is tested, so a view partly under the keyboard can still be tapped
    // while its centre is clear.
    if (Keyboard::shared().isVisible() && Keyboard::shared().frame().contains(center))
        return DriverResult::refused(label(*view) + " is covered by the keyboard");
    std::vector<std::shared_ptr<View>> order;
    preorder(window, order);
    // Views after the target in preorder are drawn after it: later siblings of it and of its
    // ancestors, plus its own subviews, which are skipped below.
    auto it = std::find(order.begin(), order.end(), view);
    for (++it; it != order.end(); ++it) {
        auto& other = *it;
        if (other->isDescendantOfView(view.get()))
            continue;
        // Hidden views and views that take no touches let touches through, so they do not cover.
        if (!other->isVisibleOnScreen() || !other->isInteractionEnabledAlongChain())
            continue;
        auto rect = other->convertRectToView(other->bounds(), nullptr);
        // Rect::contains is half-open, so a view whose right or bottom edge runs exactly through
        // the centre does not cover it.
        if (rect.contains(center))
            return DriverResult::refused(label(*view) + " is covered by " + label(*other));
    }
    return DriverResult::done();
}

DriverResult Driver::tap(const std::string& name)
{
    auto [view, found] = seenOne(name);
    return view ? tap(view) : found;
}

DriverResult Driver::tap(const std::shared_ptr<View>& view)
{
    if (auto check = checkTappable(view); !check)
        return check;
    // A control is tapped through userTap and a text view by taking the focus; only other views
    // fall through to gesture recognisers and raw touches.
    if (auto control = std::dynamic_pointer_cast<Control>(view)) {
        control->userTap();
        return DriverResult::done();
    }
    if (auto text = std::dynamic_pointer_cast<TextView>(view)) {
        text->becomeFirstResponder();
        return DriverResult::done();
    }
    // The first enabled tap recogniser found on the view, or else on its nearest ancestor that has
    // one, fires, and no other.
    for (auto current = view; current; current = current->superview()) {
        for (auto& recognizer : current->gestureRecognizers()) {
            if (recognizer->isEnabled() && std::dynamic_pointer_cast<TapGestureRecognizer>(recognizer)) {
                recognizer->recognize();
                return DriverResult::done();
            }
        }
    }
    // With no recogniser, the view gets a touch begin and end at its centre, in window
    // coordinates.
    std::vector<Touch> touches { Touch { view->convertPointToView(view->bounds().center(), nullptr), view } };
    view->touchesBegan(touches);
    view->touchesEnded(touches);
    return DriverResult::done();
}

DriverResult Driver::type(const std::string& name, const std::string& text)
{
    auto [view, found] = seenOne(name);
    return view ? type(view, text) : found;
}

DriverResult Driver::type(const std::shared_ptr<View>& view, const std::string& text)
{
    auto field = std::dynamic_pointer_cast<TextField>(view);
    auto textView = std::dynamic_pointer_cast<TextView>(view);
    if (!field && !textView)
        return DriverResult::refused(label(*view) + " takes no typing");
    if (auto result = focus(view); !result)
        return result;
    // Each character is one keystroke; the result stays done even when some are refused, with
    // their count in the message, e.g. "2 keystrokes refused".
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
    auto [view, found] = seenOne(name);
    if (!view)
        return found;
    // Focusing taps the view first when it is not already the first responder.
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
    auto [view, found] = seenOne(name);
    if (!view)
        return found;
    auto field = std::dynamic_pointer_cast<TextField>(view);
    if (!field)
        return DriverResult::refused(label(*view) + " is no text field");
    if (auto result = focus(field); !result)
        return result;
    // An empty field is left as it is, and clearText is not called.
    if (field->text().empty())
        return DriverResult::done();
    return field->clearText() ? DriverResult::done() : DriverResult::refused("the field refused the change");
}

DriverResult Driver::pressReturn()
{
    auto responder = Application::shared().firstResponder();
    // An alert in front blocks the return key even when a field has the focus.
    if (auto alert = Alert::frontAlert())
        return DriverResult::refused("an alert is in front (" + alert->snapshotText() + ")");
    if (auto field = std::dynamic_pointer_cast<TextField>(responder)) {
        // A text field takes the key only when its keyboard type has a return key; a text view
        // always takes it.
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
    auto [view, found] = seenOne(name);
    return view ? pick(view, row, component) : found;
}

DriverResult Driver::pick(const std::shared_ptr<View>& view, long row, long component)
{
    auto picker = std::dynamic_pointer_cast<PickerView>(view);
    if (!picker)
        return DriverResult::refused(label(*view) + " is no picker");
    // The picker must pass the same tap checks as any view before its wheel is turned.
    if (auto check = checkTappable(view); !check)
        return check;
    // pickRow returns false for a row or component the picker does not have.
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
        // Uses the first visible bar in front-to-back order; its back button still goes through
        // the usual tap checks.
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
