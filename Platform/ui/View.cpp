/*
 * Carries out View's tree, geometry, hit-testing, gestures, layout and focus handling. Every
 * insertion goes through attach, which detaches the view from any old parent, splices it in and
 * notifies the subtree only if its window changed. Removal uses the same detach step and
 * notifications. A change of window first makes any first responder inside the moving subtree
 * resign, forcing it if it refuses. Then willMoveToWindow runs over the whole subtree before any
 * didMoveToWindow. Point conversion walks superview links to the root, adding each frame origin
 * and subtracting each bounds origin on the way.
 */
#include "Platform/ui/View.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/GestureRecognizer.h"
#include "Platform/ui/LayoutConstraint.h"
#include "Platform/ui/StoryboardDecoder.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

#include <algorithm>
#include <cassert>
#include <limits>

namespace platform::ui {

View::View(Rect frame)
    : m_frame(frame)
{
}

View::~View() = default;

void View::setFrame(Rect frame)
{
    dispatch::assertMainThread();
    m_frame = frame;
    // Marks layout dirty for the next layoutIfNeeded.
    m_needsLayout = true;
}

void View::setBounds(Rect bounds)
{
    m_boundsOrigin = bounds.origin;
    // Bounds size and frame size are one value, so this resizes the frame while the frame origin
    // stays put.
    m_frame.size = bounds.size;
    m_needsLayout = true;
}

void View::setCenter(Point center)
{
    // Example: size 100x40 and center (60,30) give origin (10,10); layout is not marked dirty.
    m_frame.origin = { center.x - m_frame.size.width / 2, center.y - m_frame.size.height / 2 };
}

void View::setAlpha(double alpha)
{
    // Out-of-range values are clamped, e.g. 1.5 becomes 1 and -0.2 becomes 0.
    m_alpha = std::clamp(alpha, 0.0, 1.0);
}

const View* View::root() const
{
    const View* view = this;
    while (auto parent = view->m_superview.lock())
        view = parent.get();
    return view;
}

std::shared_ptr<Window> View::window() const
{
    auto* top = root();
    // Only a root whose isWindow() is true counts, so a detached subtree, or one rooted in a plain
    // view, has no window.
    if (!top->isWindow())
        return nullptr;
    // The static cast relies on isWindow() returning true only for Window objects.
    return std::const_pointer_cast<Window>(std::static_pointer_cast<const Window>(top->shared_from_this()));
}

bool View::isDescendantOfView(const View* view) const
{
    if (!view)
        return false;
    // Walks up from the receiver, so a view counts as its own descendant.
    for (const View* v = this; v;) {
        if (v == view)
            return true;
        auto parent = v->m_superview.lock();
        v = parent.get();
    }
    return false;
}

std::shared_ptr<View> View::viewWithTag(long tag)
{
    // Depth-first, receiver before its subviews, in subview order; with duplicate tags the first
    // one reached wins. The default tag is 0, so a search for 0 returns the receiver unless its
    // tag was changed.
    if (m_tag == tag)
        return sharedAs<View>();
    for (auto& subview : m_subviews) {
        if (auto found = subview->viewWithTag(tag))
            return found;
    }
    return nullptr;
}

void View::addSubview(const std::shared_ptr<View>& view)
{
    dispatch::assertMainThread();
    // Index equal to the count appends, putting the view last, the one hitTest tries first.
    attach(view, m_subviews.size());
}

void View::insertSubviewAtIndex(const std::shared_ptr<View>& view, size_t index)
{
    dispatch::assertMainThread();
    attach(view, index);
}

void View::insertSubviewBelowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling)
{
    dispatch::assertMainThread();
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    // An unknown sibling falls back to appending.
    if (it == m_subviews.end()) {
        addSubview(view);
        return;
    }
    size_t index = static_cast<size_t>(it - m_subviews.begin());
    // If the view is already a sibling in front of the target, detaching it shifts the target down
    // one. Example: with [A,B,C], putting A below C finds C at 2, A sits at 0, so the index
    // becomes 1 and the result is [B,A,C].
    if (view->superview().get() == this) {
        auto own = std::find(m_subviews.begin(), m_subviews.end(), view);
        if (own - m_subviews.begin() < static_cast<std::ptrdiff_t>(index))
            --index;
    }
    attach(view, index);
}

void View::insertSubviewAboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling)
{
    dispatch::assertMainThread();
    auto it = std::find(m_subviews.begin(), m_subviews.end(), sibling);
    if (it == m_subviews.end()) {
        addSubview(view);
        return;
    }
    // One past the sibling. Example: with [A,B,C], putting A above B gives index 2, and A at 0
    // lowers it to 1, so the result is [B,A,C].
    size_t index = static_cast<size_t>(it - m_subviews.begin()) + 1;
    if (view->superview().get() == this) {
        auto own = std::find(m_subviews.begin(), m_subviews.end(), view);
        if (own - m_subviews.begin() < static_cast<std::ptrdiff_t>(index))
            --index;
    }
    attach(view, index);
}

void View::attach(const std::shared_ptr<View>& view, size_t index)
{
    // Null, the receiver itself and any ancestor are refused, as each would make a cycle; debug
    // builds assert, and release builds just return.
    if (!view || view.get() == this || isDescendantOfView(view.get())) {
        assert(!"a view cannot hold itself or an ancestor");
        return;
    }
    // Read before detaching, since detaching changes which window the view is in.
    auto oldWindow = view->window();
    view->detachFromSuperviewQuietly();
    // Clamped after detaching, because detaching from this same list can shorten it.
    index = std::min(index, m_subviews.size());
    m_subviews.insert(m_subviews.begin() + static_cast<std::ptrdiff_t>(index), view);
    view->m_superview = sharedAs<View>();
    auto newWindow = window();
    // A move within one window, or between two windowless trees, sends no window notifications;
    // didMoveToSuperview fires either way.
    if (oldWindow != newWindow)
        view->notifyWindowChange(oldWindow, newWindow);
    view->didMoveToSuperview();
    // The new parent, not the moved view, is marked for layout.
    m_needsLayout = true;
}

void View::detachFromSuperviewQuietly()
{
    auto parent = m_superview.lock();
    if (!parent)
        return;
    auto& siblings = parent->m_subviews;
    // Removes every entry equal to the view and sends no notifications; callers send them.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), sharedAs<View>()), siblings.end());
    m_superview.reset();
}

void View::removeFromSuperview()
{
    dispatch::assertMainThread();
    if (m_superview.expired())
        return;
    // Keeps the view alive, as erasing it from the parent's list can drop its last owner.
    auto self = sharedAs<View>();
    auto oldWindow = window();
    detachFromSuperviewQuietly();
    // Window notifications only when it was in a window; didMoveToSuperview always fires.
    if (oldWindow)
        notifyWindowChange(oldWindow, nullptr);
    didMoveToSuperview();
}

void View::notifyWindowChange(const std::shared_ptr<Window>& oldWindow, const std::shared_ptr<Window>& newWindow)
{
    if (oldWindow && oldWindow != newWindow) {
        // Only when leaving a window: a first responder inside this subtree is asked to resign and
        // forced if it refuses, so focus does not stay in a view that has left its window.
        if (auto responder = std::dynamic_pointer_cast<View>(Application::shared().firstResponder());
            responder && responder->isDescendantOfView(this)) {
            if (!responder->resignFirstResponder())
                responder->forceResignFirstResponder();
        }
    }
    // Each level iterates a copy of its subviews list, so a callback that adds or removes subviews
    // does not break the loop.
    std::function<void(View&)> willMove = [&](View& view) {
        view.willMoveToWindow(newWindow);
        for (auto& subview : std::vector(view.m_subviews))
            willMove(*subview);
    };
    std::function<void(View&)> didMove = [&](View& view) {
        view.didMoveToWindow();
        for (auto& subview : std::vector(view.m_subviews))
            didMove(*subview);
    };
    // Every willMoveToWindow in the subtree, parent before children, runs before any
    // didMoveToWindow.
    willMove(*this);
    didMove(*this);
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (it == m_subviews.end())
        return;
    // Held locally so erase does not drop the view before it is put back.
    auto keep = *it;
    m_subviews.erase(it);
    // Last means frontmost, since hitTest visits subviews from the end.
    m_subviews.push_back(keep);
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view)
{
    auto it = std::find(m_subviews.begin(), m_subviews.end(), view);
    if (it == m_subviews.end())
        return;
    auto keep = *it;
    m_subviews.erase(it);
    m_subviews.insert(m_subviews.begin(), keep);
}

bool View::isVisibleOnScreen() const
{
    auto win = window();
    if (!win)
        return false;
    for (const View* v = this; v;) {
        // Alpha at or below 0.01 counts as invisible, the same threshold hitTest uses.
        if (v->m_hidden || v->m_alpha <= 0.01)
            return false;
        auto parent = v->m_superview.lock();
        v = parent.get();
    }
    return true;
}

bool View::isInteractionEnabledAlongChain() const
{
    // Unlike isVisibleOnScreen, this needs no window.
    for (const View* v = this; v;) {
        if (!v->m_userInteractionEnabled)
            return false;
        auto parent = v->m_superview.lock();
        v = parent.get();
    }
    return true;
}

Point View::convertPointToRoot(Point point) const
{
    const View* view = this;
    while (auto parent = view->m_superview.lock()) {
        // Example: frame origin (10,20) and bounds origin (0,5) map (1,1) to (11,16) in the
        // superview; the root's own frame is never applied.
        point = { point.x - view->m_boundsOrigin.x + view->m_frame.origin.x, point.y - view->m_boundsOrigin.y + view->m_frame.origin.y };
        view = parent.get();
    }
    return point;
}

Point View::convertPointFromRoot(Point point) const
{
    std::vector<const View*> chain;
    // Collects every view below the root, then undoes each level from the top down, mirroring
    // convertPointToRoot.
    for (const View* view = this; view->m_superview.lock();) {
        chain.push_back(view);
        auto parent = view->m_superview.lock();
        view = parent.get();
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto* view = *it;
        point = { point.x - view->m_frame.origin.x + view->m_boundsOrigin.x, point.y - view->m_frame.origin.y + view->m_boundsOrigin.y };
    }
    return point;
}

Point View::convertPointToView(Point point, const View* view) const
{
    auto inRoot = convertPointToRoot(point);
    return view ? view->convertPointFromRoot(inRoot) : inRoot;
}

Point View::convertPointFromView(Point point, const View* view) const
{
    auto inRoot = view ? view->convertPointToRoot(point) : point;
    return convertPointFromRoot(inRoot);
}

Rect View::convertRectToView(Rect rect, const View* view) const
{
    // Only the origin is converted; the size stays as given.
    return rect.withOrigin(convertPointToView(rect.origin, view));
}

Rect View::convertRectFromView(Rect rect, const View* view) const
{
    return rect.withOrigin(convertPointFromView(rect.origin, view));
}

bool View::pointInside(Point point) const
{
    // Tested against bounds, so a scrolled view is hit in its own coordinates.
    return bounds().contains(point);
}

std::shared_ptr<View> View::hitTest(Point point)
{
    // A hidden, non-interactive or near-transparent view hides its whole subtree from hits, and a
    // point outside the receiver misses even where a subview sticks out.
    if (m_hidden || !m_userInteractionEnabled || m_alpha <= 0.01 || !pointInside(point))
        return nullptr;
    // Topmost subview first; the point is moved into each subview's bounds space the same way
    // convertPointFromRoot does.
    for (auto it = m_subviews.rbegin(); it != m_subviews.rend(); ++it) {
        auto& subview = *it;
        Point inner { point.x - subview->m_frame.origin.x + subview->m_boundsOrigin.x, point.y - subview->m_frame.origin.y + subview->m_boundsOrigin.y };
        if (auto hit = subview->hitTest(inner))
            return hit;
    }
    // No subview took the point, so the receiver is the hit.
    return sharedAs<View>();
}

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    if (!recognizer)
        return;
    // A recognizer serves one view at a time, so it is first taken from its old view.
    if (auto old = recognizer->view(); old && old.get() != this)
        old->removeGestureRecognizer(recognizer);
    // Adding the same recognizer twice keeps one entry.
    if (std::find(m_gestureRecognizers.begin(), m_gestureRecognizers.end(), recognizer) == m_gestureRecognizers.end())
        m_gestureRecognizers.push_back(recognizer);
    recognizer->setView(sharedAs<View>());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer)
{
    auto it = std::find(m_gestureRecognizers.begin(), m_gestureRecognizers.end(), recognizer);
    if (it == m_gestureRecognizers.end())
        return;
    m_gestureRecognizers.erase(it);
    recognizer->setView(nullptr);
}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint)
{
    // A null constraint is ignored but still marks layout dirty.
    if (constraint)
        m_constraints.push_back(constraint);
    m_needsLayout = true;
}

void View::layoutIfNeeded()
{
    dispatch::assertMainThread();
    // Constraints apply on every pass, dirty or not, before layoutSubviews.
    for (auto& constraint : m_constraints)
        constraint->apply();
    if (m_needsLayout) {
        // Cleared before layoutSubviews, so a setNeedsLayout made inside it leaves the view dirty
        // for the next pass.
        m_needsLayout = false;
        layoutSubviews();
    }
    // Recurses over a copy, so layoutSubviews may change the list.
    for (auto& subview : std::vector(m_subviews))
        subview->layoutIfNeeded();
}

std::shared_ptr<Responder> View::findFirstResponder() const
{
    auto responder = Application::shared().firstResponder();
    auto view = std::dynamic_pointer_cast<View>(responder);
    // The receiver itself counts too.
    if (view && view->isDescendantOfView(this))
        return responder;
    return nullptr;
}

bool View::endEditing(bool force)
{
    auto responder = findFirstResponder();
    if (!responder)
        return true;
    // Without force, a refusal leaves focus in place.
    if (!responder->resignFirstResponder() && force)
        responder->forceResignFirstResponder();
    // Looked up again rather than trusting the resign call's result.
    return !findFirstResponder();
}

std::shared_ptr<Responder> View::nextResponder() const
{
    // A controller's root view hands events to its controller before its superview.
    if (auto controller = m_viewController.lock())
        return controller;
    return m_superview.lock();
}

void View::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    if (auto frame = decoder.rect("frame"))
        setFrame(*frame);
    if (auto hidden = decoder.boolean("hidden"))
        setHidden(*hidden);
    if (auto alpha = decoder.number("alpha"))
        setAlpha(*alpha);
    if (auto color = decoder.color("backgroundColor"))
        setBackgroundColor(*color);
    // Accepts any value that fits in a long.
    if (auto tag = decoder.integer("tag", std::numeric_limits<long>::min(), std::numeric_limits<long>::max()))
        setTag(static_cast<long>(*tag));
    if (auto enabled = decoder.boolean("userInteractionEnabled"))
        setUserInteractionEnabled(*enabled);
    if (auto clips = decoder.boolean("clipsToBounds"))
        setClipsToBounds(*clips);
    if (auto mode = decoder.enumeration<ContentMode>("contentMode",
            { { "scaleToFill", ContentMode::ScaleToFill }, { "scaleAspectFit", ContentMode::ScaleAspectFit },
                { "scaleAspectFill", ContentMode::ScaleAspectFill }, { "redraw", ContentMode::Redraw },
                { "center", ContentMode::Center }, { "top", ContentMode::Top }, { "bottom", ContentMode::Bottom },
                { "left", ContentMode::Left }, { "right", ContentMode::Right } }))
        setContentMode(*mode);
    // Border and corner settings go straight to the layer.
    if (auto width = decoder.number("borderWidth"))
        m_layer.setBorderWidth(*width);
    if (auto color = decoder.color("borderColor"))
        m_layer.setBorderColor(*color);
    if (auto radius = decoder.number("cornerRadius"))
        m_layer.setCornerRadius(*radius);
}

}
