/*
 * Keeps a stack of child view controllers, shows the top one's view in a content view, and places
 * a navigation bar above it. Push, pop and set build the new stack, then call transition, which
 * runs the appearance calls and keeps their end in m_finishTransition. A single-shot timer runs
 * that end, or the next stack call runs it first through finishTransition. When the controller is
 * off screen, changes apply at once with no appearance calls.
 */
#include "Platform/ui/NavigationController.h"

#include "Platform/dispatch/BindWeak.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"
#include "Platform/ui/NavigationBar.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/StoryboardDecoder.h"
#include "Platform/ui/View.h"

#include <algorithm>

namespace platform::ui {

std::shared_ptr<NavigationController> NavigationController::withRootViewController(std::shared_ptr<ViewController> root)
{
    auto navigation = std::make_shared<NavigationController>();
    // A null root leaves the stack empty.
    if (root)
        navigation->setViewControllers({ std::move(root) });
    return navigation;
}

std::shared_ptr<ViewController> NavigationController::visibleViewController() const
{
    auto top = topViewController();
    if (!top)
        return nullptr;
    // Whatever the top controller presents counts as visible, in place of the top itself.
    if (auto presented = top->presentedViewController())
        return presented;
    return top;
}

void NavigationController::loadView()
{
    auto bounds = Screen::main().bounds();
    auto root = std::make_shared<View>(bounds);
    m_contentView = std::make_shared<View>(bounds);
    root->addSubview(m_contentView);
    m_navigationBar = NavigationBar::create();
    // The bar goes under the 20-point top strip, full width and 44 high, and takes any hidden
    // state set before the view loaded.
    m_navigationBar->setFrame(Rect::make(0, NavigationBar::top, bounds.width(), NavigationBar::height));
    m_navigationBar->setHidden(m_navigationBarHidden);
    std::weak_ptr<NavigationController> weakSelf = sharedAs<NavigationController>();
    // Holds the controller weakly, so a tap after the controller is gone does nothing.
    m_navigationBar->onBack = [weakSelf] {
        if (auto self = weakSelf.lock())
            self->popViewControllerAnimated(true);
    };
    root->addSubview(m_navigationBar);
    setView(root);
}

void NavigationController::viewDidLoad()
{
    ViewController::viewDidLoad();
    updateNavigationBar();
}

std::shared_ptr<NavigationBar> NavigationController::navigationBar()
{
    // Loads the view so that the bar exists.
    loadViewIfNeeded();
    return m_navigationBar;
}

// The animated flag is ignored; the state is stored even before the view loads.
void NavigationController::setNavigationBarHidden(bool hidden, bool)
{
    m_navigationBarHidden = hidden;
    if (m_navigationBar)
        m_navigationBar->setHidden(hidden);
}

void NavigationController::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    ViewController::decodeStoryboardProperties(decoder);
    if (auto hidden = decoder.boolean("navigationBarHidden"))
        setNavigationBarHidden(*hidden);
}

bool NavigationController::isOnScreen() const
{
    // Counts as on screen while appearing or appeared, so stack changes during an appearance
    // already animate.
    return isViewLoaded() && (appearState() == AppearState::Appeared || appearState() == AppearState::Appearing);
}

void NavigationController::installView(const std::shared_ptr<ViewController>& controller)
{
    // The controller's view is taken from view(), and added and sized to the content bounds only
    // when it is not already there.
    if (!controller || !isViewLoaded())
        return;
    auto view = controller->view();
    if (view->superview() != m_contentView) {
        view->setFrame(m_contentView->bounds());
        m_contentView->addSubview(view);
    }
}

std::vector<std::shared_ptr<ViewController>> NavigationController::childViewControllersForAppearance()
{
    auto top = topViewController();
    if (!top)
        return {};
    // Taking the stack down never loads a view: a top whose view never loaded (it may have failed
    // to) never appeared, and has nothing to take down.
    if (appearState() == AppearState::Disappearing || appearState() == AppearState::Disappeared) {
        if (!top->isViewLoaded())
            return {};
        return { top };
    }
    // Appearing installs the top's view, loading it if needed; only the top takes part in
    // appearance calls.
    installView(top);
    return { top };
}

void NavigationController::reorderChildren()
{
    // Stack order comes first, then children outside the stack in their old order: stack [A, B]
    // with children [C, A, B] gives [A, B, C].
    std::vector<std::shared_ptr<ViewController>> ordered = m_stack;
    for (auto& child : m_children) {
        if (std::find(ordered.begin(), ordered.end(), child) == ordered.end())
            ordered.push_back(child);
    }
    m_children = std::move(ordered);
}

void NavigationController::finishTransition()
{
    if (!m_finishTransition)
        return;
    if (m_transitionTimer)
        m_transitionTimer->stop();
    m_transitionTimer.reset();
    // Moves the closure out and clears it before calling, so a stack call from inside it sees no
    // pending transition and cannot run it twice.
    auto finish = std::move(m_finishTransition);
    m_finishTransition = nullptr;
    finish();
}

void NavigationController::transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to, bool animated, std::function<void()> done)
{
    std::weak_ptr<NavigationController> weakSelf = sharedAs<NavigationController>();
    auto removeOldView = [weakSelf, from] {
        auto self = weakSelf.lock();
        // Leaves the view alone when `from` is the top again by the time this runs.
        if (!self || !from || from == self->topViewController())
            return;
        if (auto view = from->viewIfLoaded(); view && view->superview() == self->m_contentView)
            view->removeFromSuperview();
    };

    if (!isOnScreen()) {
        // The new top's view loads when the stack comes on screen.
        removeOldView();
        updateNavigationBar();
        done();
        return;
    }

    installView(to);
    if (m_navigationBar)
        m_contentView->superview()->bringSubviewToFront(m_navigationBar);
    if (from)
        from->beginAppearanceTransition(false, animated);
    if (to)
        to->beginAppearanceTransition(true, animated);
    updateNavigationBar();

    m_finishTransition = [from, to, removeOldView, done = std::move(done)] {
        if (from)
            from->endAppearanceTransition();
        if (to)
            to->endAppearanceTransition();
        removeOldView();
        done();
    };
    // Even unanimated, the end is deferred to the timer; bindWeak means the timer does not keep
    // the controller alive.
    m_transitionTimer = dispatch::Timer::createSingleShot(animated ? transitionDuration : dispatch::Duration::zero(), dispatch::bindWeak(weakSelf, &NavigationController::finishTransition));
}

void NavigationController::pushViewController(std::shared_ptr<ViewController> controller, bool animated)
{
    dispatch::assertMainThread();
    finishTransition();
    if (!controller)
        return;
    // Refuses a controller already in the stack or owned by another parent.
    if (std::find(m_stack.begin(), m_stack.end(), controller) != m_stack.end() || controller->parentViewController()) {
        foundation::log("Warning: Pushing the same view controller instance more than once is not supported (" + controller->className() + ")");
        return;
    }
    auto from = topViewController();
    addChildViewController(controller);
    m_stack.push_back(controller);
    if (isOnScreen()) {
        try {
            // Loads the view before any appearance work, so a failure undoes the stack entry and
            // child link and then rethrows.
            controller->loadViewIfNeeded();
        } catch (...) {
            // A screen whose view cannot load is not pushed.
            m_stack.pop_back();
            controller->removeFromParentViewController();
            throw;
        }
    }
    // Stays true until the transition ends, when didMoveToParentViewController follows.
    controller->m_movingToParent = true;
    std::weak_ptr<NavigationController> weakSelf = sharedAs<NavigationController>();
    transition(from, controller, animated, [weakSelf, controller] {
        controller->m_movingToParent = false;
        if (auto self = weakSelf.lock())
            controller->didMoveToParentViewController(self);
    });
}

std::shared_ptr<ViewController> NavigationController::popViewControllerAnimated(bool animated)
{
    dispatch::assertMainThread();
    finishTransition();
    // The root is never popped, so a stack of one or zero gives nullptr.
    if (m_stack.size() < 2)
        return nullptr;
    // The screen that comes back loads first: when it cannot, nothing is popped.
    if (isOnScreen())
        m_stack[m_stack.size() - 2]->loadViewIfNeeded();
    auto from = m_stack.back();
    m_stack.pop_back();
    auto to = m_stack.back();
    from->willMoveToParentViewController(nullptr);
    // The popped controller stays a child until the transition ends, then leaves its parent.
    from->m_movingFromParent = true;
    transition(from, to, animated, [from] {
        from->m_movingFromParent = false;
        from->removeFromParentViewController();
    });
    return from;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToViewController(const std::shared_ptr<ViewController>& controller, bool animated)
{
    dispatch::assertMainThread();
    finishTransition();
    auto it = std::find(m_stack.begin(), m_stack.end(), controller);
    // Nothing happens when the controller is not in the stack or is already on top.
    if (it == m_stack.end() || it + 1 == m_stack.end())
        return {};
    if (isOnScreen())
        controller->loadViewIfNeeded();
    // Popped controllers are returned bottom to top: popping stack [A, B, C, D] to B returns [C,
    // D], and only D animates out.
    std::vector<std::shared_ptr<ViewController>> popped(it + 1, m_stack.end());
    m_stack.erase(it + 1, m_stack.end());
    auto from = popped.back();
    for (auto& leaving : popped) {
        leaving->willMoveToParentViewController(nullptr);
        leaving->m_movingFromParent = true;
        if (leaving != from) {
            // The views of skipped middle controllers leave at once, since only the old top takes
            // part in the transition.
            if (auto view = leaving->viewIfLoaded(); view && view->superview() == m_contentView)
                view->removeFromSuperview();
        }
    }
    transition(from, controller, animated, [popped] {
        for (auto& leaving : popped) {
            leaving->m_movingFromParent = false;
            leaving->removeFromParentViewController();
        }
    });
    return popped;
}

std::vector<std::shared_ptr<ViewController>> NavigationController::popToRootViewControllerAnimated(bool animated)
{
    dispatch::assertMainThread();
    if (m_stack.empty())
        return {};
    // Pending transitions are finished inside popToViewController.
    return popToViewController(m_stack.front(), animated);
}

void NavigationController::setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated)
{
    dispatch::assertMainThread();
    finishTransition();
    std::vector<std::shared_ptr<ViewController>> unique;
    for (auto& controller : controllers) {
        // Drops nulls and keeps first occurrences: [A, null, B, A] becomes [A, B].
        if (controller && std::find(unique.begin(), unique.end(), controller) == unique.end())
            unique.push_back(controller);
    }
    auto oldTop = topViewController();
    std::vector<std::shared_ptr<ViewController>> removed;
    std::vector<std::shared_ptr<ViewController>> added;
    // removed holds old entries missing from the new list; added holds new entries missing from
    // the old stack.
    for (auto& old : m_stack) {
        if (std::find(unique.begin(), unique.end(), old) == unique.end())
            removed.push_back(old);
    }
    for (auto& controller : unique) {
        if (std::find(m_stack.begin(), m_stack.end(), controller) == m_stack.end())
            added.push_back(controller);
    }
    for (auto& controller : added) {
        // A controller owned elsewhere is detached before it becomes this one's child.
        if (controller->parentViewController())
            controller->removeFromParentViewController();
        addChildViewController(controller);
    }
    // A new top's view loads before the stack changes, so a throw leaves the old stack in place.
    if (isOnScreen() && !unique.empty() && unique.back() != oldTop) {
        try {
            unique.back()->loadViewIfNeeded();
        } catch (...) {
            // The new top cannot show: the stack stays as it was.
            for (auto& controller : added)
                controller->removeFromParentViewController();
            throw;
        }
    }
    for (auto& controller : removed)
        controller->willMoveToParentViewController(nullptr);
    // Swaps in the new stack only after loading succeeded, then puts children in stack order.
    m_stack = std::move(unique);
    reorderChildren();
    auto newTop = topViewController();

    std::weak_ptr<NavigationController> weakSelf = sharedAs<NavigationController>();
    auto finish = [weakSelf, removed, added] {
        for (auto& controller : removed)
            controller->removeFromParentViewController();
        if (auto self = weakSelf.lock()) {
            for (auto& controller : added)
                controller->didMoveToParentViewController(self);
        }
    };
    for (auto& controller : removed) {
        // The old top's view stays, so transition can animate it out; other removed views go at
        // once.
        if (controller == oldTop)
            continue;
        if (auto view = controller->viewIfLoaded(); view && view->superview() == m_contentView)
            view->removeFromSuperview();
    }
    if (oldTop != newTop) {
        transition(oldTop, newTop, animated, finish);
    } else {
        updateNavigationBar();
        finish();
    }
}

void NavigationController::updateNavigationBar()
{
    if (!m_navigationBar)
        return;
    auto top = topViewController();
    std::string title;
    std::shared_ptr<View> titleView, left, right;
    bool showsBack = false;
    std::string backTitle = "Back";
    if (top) {
        auto& item = top->navigationItem();
        // The navigation item's title wins over the controller's own title.
        title = item.title().value_or(top->title());
        titleView = item.titleView();
        left = item.leftBarButtonItem();
        right = item.rightBarButtonItem();
        // The back button shows only below the root, when the item does not hide it and has no
        // left item, which takes its place.
        showsBack = m_stack.size() > 1 && !item.hidesBackButton() && !left;
        if (m_stack.size() > 1) {
            auto& below = m_stack[m_stack.size() - 2];
            auto belowTitle = below->navigationItem().title().value_or(below->title());
            // The back button takes the title of the controller below, or "Back" when that title
            // is empty.
            if (!belowTitle.empty())
                backTitle = belowTitle;
        }
    }
    m_navigationBar->update(title, titleView, showsBack, backTitle, left, right);
}

}
