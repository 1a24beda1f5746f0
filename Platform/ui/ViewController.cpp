/*
 * Runs a screen's life: it loads the view lazily, tracks its appearance state, keeps a tree of
 * child controllers, and presents and dismisses other screens modally. view() and
 * loadViewIfNeeded() call loadView() and then viewDidLoad(). beginAppearanceTransition() and
 * endAppearanceTransition() move m_appearState between the will-state and the did-state and pass
 * each call on to children whose views lie in this view. Presentation links and busy flags are
 * read and written on the root parent. A presentation or dismissal finishes in a callback after
 * Animation::runAfter, which then runs any dismissals queued in m_afterPresentation. Every entry
 * point asserts the main thread.
 */
#include "Platform/ui/ViewController.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/ClassRegistry.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/StoryboardDecoder.h"
#include "Platform/ui/View.h"
#include "Platform/ui/Window.h"

#include <algorithm>

namespace platform::ui {

namespace {
// Formats a controller for log and error messages; a null controller prints as "<nothing>".
std::string describe(const ViewController* controller)
{
    return controller ? "<" + controller->className() + ">" : "<nothing>";
}
}

ViewController::ViewController() = default;

// Clears the view's link back to this controller so the view keeps no reference to a destroyed
// one.
ViewController::~ViewController()
{
    if (m_view)
        m_view->setViewController(nullptr);
}

std::shared_ptr<View> ViewController::view()
{
    dispatch::assertMainThread();
    // The first call loads the view; later calls return the stored one.
    loadViewIfNeeded();
    return m_view;
}

void ViewController::setView(std::shared_ptr<View> view)
{
    // Setting the same view again is a no-op, so its back-link is not cleared and set again.
    if (m_view == view)
        return;
    if (m_view)
        m_view->setViewController(nullptr);
    m_view = std::move(view);
    if (m_view)
        m_view->setViewController(sharedAs<ViewController>());
}

void ViewController::loadViewIfNeeded()
{
    dispatch::assertMainThread();
    // m_loadingView stops re-entry: if loadView() or something it calls asks for the view again,
    // the nested call returns at once and view() gives whatever m_view holds then, possibly null.
    if (m_view || m_loadingView)
        return;
    m_loadingView = true;
    try {
        loadView();
    } catch (...) {
        // A view that failed to load leaves nothing half-made behind: the next use loads it
        // again (and fails the same way) rather than finding no view.
        m_loadingView = false;
        // Drops any view that loadView() set before it threw.
        setView(nullptr);
        throw;
    }
    // An override that sets no view still ends with a screen-sized plain view, so a successful
    // load never leaves m_view null.
    if (!m_view)
        setView(std::make_shared<View>(Screen::main().bounds()));
    // The flag is cleared before viewDidLoad(), so it is already false if viewDidLoad() throws.
    m_loadingView = false;
    viewDidLoad();
}

void ViewController::loadView()
{
    if (m_storyboard && m_scene) {
        // The storyboard is expected to set the view; if it does not, the fallback in
        // loadViewIfNeeded() supplies one.
        m_storyboard->loadViewOfScene(*this, *m_scene);
        return;
    }
    setView(std::make_shared<View>(Screen::main().bounds()));
}

void ViewController::setStoryboardScene(std::shared_ptr<Storyboard> storyboard, const StoryboardScene* scene)
{
    m_storyboard = std::move(storyboard);
    m_scene = scene;
}

std::vector<std::shared_ptr<ViewController>> ViewController::childViewControllersForAppearance()
{
    std::vector<std::shared_ptr<ViewController>> result;
    // Only children whose loaded view is inside this view qualify. A child with no view, or with
    // its view elsewhere, gets no forwarded calls.
    if (!m_view)
        return result;
    for (auto& child : m_children) {
        if (child->m_view && child->m_view->isDescendantOfView(m_view.get()))
            result.push_back(child);
    }
    return result;
}

void ViewController::beginAppearanceTransition(bool isAppearing, bool animated)
{
    dispatch::assertMainThread();
    // Holds a strong reference so the controller outlives any override that drops its last other
    // owner.
    auto keepAlive = sharedAs<ViewController>();
    if (isAppearing) {
        // A second will-appear in a row is ignored. For example, a call from Appeared or Appearing
        // returns without calling viewWillAppear or forwarding.
        if (m_appearState == AppearState::Appearing || m_appearState == AppearState::Appeared)
            return;
        // Only the appearing path loads the view, so viewWillAppear always has one.
        loadViewIfNeeded();
        m_appearState = AppearState::Appearing;
        // Saved for the matching did-call, because endAppearanceTransition() takes no animated
        // argument.
        m_lastAppearanceAnimated = animated;
        viewWillAppear(animated);
    } else {
        if (m_appearState == AppearState::Disappearing || m_appearState == AppearState::Disappeared)
            return;
        m_appearState = AppearState::Disappearing;
        m_lastAppearanceAnimated = animated;
        viewWillDisappear(animated);
    }
    // Children are told after the receiver, so a parent's will-call precedes its children's.
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        for (auto& child : childViewControllersForAppearance())
            child->beginAppearanceTransition(isAppearing, animated);
    }
}

void ViewController::endAppearanceTransition()
{
    dispatch::assertMainThread();
    auto keepAlive = sharedAs<ViewController>();
    bool animated = m_lastAppearanceAnimated;
    // Only a pending will-state completes; a call in Appeared or Disappeared does nothing and is
    // not forwarded.
    if (m_appearState == AppearState::Appearing) {
        // The platform lays the views out between the will-call and the did-call.
        if (m_view)
            m_view->layoutIfNeeded();
        m_appearState = AppearState::Appeared;
        viewDidAppear(animated);
    } else if (m_appearState == AppearState::Disappearing) {
        m_appearState = AppearState::Disappeared;
        viewDidDisappear(animated);
    } else {
        return;
    }
    if (shouldAutomaticallyForwardAppearanceMethods()) {
        for (auto& child : childViewControllersForAppearance())
            child->endAppearanceTransition();
    }
}

void ViewController::addChildViewController(const std::shared_ptr<ViewController>& child)
{
    dispatch::assertMainThread();
    // A null child, the receiver itself, or a child it already holds is ignored.
    if (!child || child.get() == this)
        return;
    if (child->parentViewController().get() == this)
        return;
    if (child->parentViewController())
        child->removeFromParentViewController();
    // willMove runs before the child is in m_children and before its parent is set.
    child->willMoveToParentViewController(sharedAs<ViewController>());
    m_children.push_back(child);
    // The parent owns its children strongly; a child refers to its parent weakly, so the two do
    // not keep each other alive.
    child->m_parent = sharedAs<ViewController>();
}

void ViewController::removeFromParentViewController()
{
    dispatch::assertMainThread();
    auto parent = m_parent.lock();
    // A controller with no live parent returns at once, and didMoveToParentViewController is not
    // called.
    if (!parent)
        return;
    // Erasing this controller from the parent's list may drop its last owner; keepAlive keeps it
    // alive through the didMove call.
    auto keepAlive = sharedAs<ViewController>();
    auto& siblings = parent->m_children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), keepAlive), siblings.end());
    m_parent.reset();
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<NavigationController> ViewController::navigationController() const
{
    // Walks up from the direct parent, nearest first; the receiver itself is never checked.
    for (auto parent = m_parent.lock(); parent; parent = parent->m_parent.lock()) {
        if (auto navigation = std::dynamic_pointer_cast<NavigationController>(parent))
            return navigation;
    }
    return nullptr;
}

void ViewController::setTitle(std::string title)
{
    m_title = title;
    // Copied into m_title and moved into the navigation item, whose setter asks the nearest
    // navigation controller to update its bar.
    m_navigationItem.setTitle(std::move(title));
}

std::shared_ptr<ViewController> ViewController::rootParent()
{
    auto controller = sharedAs<ViewController>();
    while (auto parent = controller->m_parent.lock())
        controller = parent;
    return controller;
}

std::shared_ptr<ViewController> ViewController::presentedViewController() const
{
    // const_pointer_cast is needed because rootParent() is non-const.
    auto self = std::const_pointer_cast<ViewController>(sharedAs<ViewController>());
    return self->rootParent()->m_presented;
}

std::shared_ptr<ViewController> ViewController::presentingViewController() const
{
    auto self = std::const_pointer_cast<ViewController>(sharedAs<ViewController>());
    return self->rootParent()->m_presenting.lock();
}

void ViewController::presentViewController(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion)
{
    dispatch::assertMainThread();
    if (!controller)
        return;
    // Presenting from a child goes through the top of its parents, so the links are stored there.
    auto presenter = rootParent();
    if (presenter->m_presented) {
        foundation::log("Warning: Attempt to present " + describe(controller.get()) + " on " + describe(presenter.get())
            + " which is already presenting " + describe(presenter->m_presented.get()));
        return;
    }
    if (presenter->m_presentationBusy || presenter->m_beingDismissed) {
        foundation::log("Warning: Attempt to present " + describe(controller.get()) + " on " + describe(presenter.get())
            + " while a presentation is in progress!");
        return;
    }
    // Rejects a controller that is someone's child, is already presented, or is the presenter
    // itself.
    if (controller->parentViewController() || controller->m_presenting.lock() || controller == presenter) {
        foundation::log("Warning: Application tried to present modally an active controller " + describe(controller.get()));
        return;
    }
    auto window = presenter->m_view ? presenter->m_view->window() : nullptr;
    if (!window) {
        foundation::log("Warning: Attempt to present " + describe(controller.get()) + " on " + describe(presenter.get())
            + " whose view is not in the window hierarchy!");
        return;
    }

    // Links and flags are set before the view loads, so viewDidLoad(), which view() may run,
    // already sees its presenter and isBeingPresented().
    presenter->m_presented = controller;
    controller->m_presenting = presenter;
    controller->m_beingPresented = true;
    presenter->m_presentationBusy = true;

    std::shared_ptr<View> view;
    try {
        view = controller->view();
    } catch (...) {
        // A screen whose view cannot load is not presented; the presenter stays as it was.
        presenter->m_presented.reset();
        controller->m_presenting.reset();
        controller->m_beingPresented = false;
        presenter->m_presentationBusy = false;
        throw;
    }
    view->setFrame(window->bounds());
    window->addSubview(view);

    // Only FullScreen sends the presenter disappear calls; with OverFullScreen the presenter stays
    // Appeared.
    bool covers = controller->m_modalPresentationStyle == ModalPresentationStyle::FullScreen;
    if (covers)
        presenter->beginAppearanceTransition(false, animated);
    controller->beginAppearanceTransition(true, animated);

    // With animated false the wait is zero. The callback then ends the presented screen's
    // appearance before the presenter's, clears the busy flags, runs the completion, and finally
    // runs the queued dismissals.
    Animation::runAfter(animated ? transitionDuration : dispatch::Duration::zero(),
        [presenter, controller, covers, completion = std::move(completion)] {
            controller->endAppearanceTransition();
            if (covers) {
                presenter->endAppearanceTransition();
                // The covered screen leaves the window until it comes back.
                if (presenter->m_presented == controller && presenter->m_view)
                    presenter->m_view->removeFromSuperview();
            }
            controller->m_beingPresented = false;
            // The busy flag is cleared before the completion runs, so the completion may present
            // or dismiss again.
            presenter->m_presentationBusy = false;
            if (completion)
                completion();
            presenter->endPresentationTransition();
        });
}

void ViewController::endPresentationTransition()
{
    // The queue is moved out first, so requests queued while these run go to a fresh list instead
    // of the one being iterated.
    auto waiting = std::move(m_afterPresentation);
    // A moved-from vector is valid but unspecified, so it is cleared explicitly.
    m_afterPresentation.clear();
    for (auto& request : waiting)
        request();
}

void ViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    dispatch::assertMainThread();
    auto root = rootParent();
    std::shared_ptr<ViewController> base;
    // The base is the root when it presents something, else the root's presenter; with neither,
    // the request does nothing.
    if (root->m_presented)
        base = root;
    else if (auto presenter = root->m_presenting.lock())
        base = presenter;
    else
        return;
    if (base.get() != this)
        return base->dismissViewControllerAnimated(animated, std::move(completion));

    std::vector<std::shared_ptr<ViewController>> chain;
    // Collects the presented screens from lowest to top. For example, if P presents A and A
    // presents B, chain is [A, B] and B is top.
    for (auto controller = base->m_presented; controller; controller = controller->m_presented)
        chain.push_back(controller);
    bool alreadyLeaving = base->m_beingDismissed || std::any_of(chain.begin(), chain.end(), [](auto& c) { return c->m_beingDismissed; });
    // A dismissal already running swallows this request, and its completion never runs.
    if (alreadyLeaving)
        return;
    // Nothing of the chain is leaving, so what is busy is a presentation: the dismissal follows it.
    auto busy = base->m_presentationBusy ? base : nullptr;
    for (auto& controller : chain) {
        if (!busy && controller->m_presentationBusy)
            busy = controller;
    }
    if (busy) {
        // The request has been through any override already: it is taken up where it stopped.
        std::weak_ptr<ViewController> receiver = sharedAs<ViewController>();
        busy->m_afterPresentation.push_back([receiver, animated, completion = std::move(completion)]() mutable {
            if (auto self = receiver.lock())
                self->ViewController::dismissViewControllerAnimated(animated, std::move(completion));
        });
        return;
    }

    auto top = chain.back();
    // Marks the base busy, so a presentation on it is refused until the dismissal ends.
    base->m_presentationBusy = true;
    for (auto& controller : chain)
        controller->m_beingDismissed = true;

    // The covered presenter comes back into the window, beneath the screens that leave. A screen
    // covered by a full-screen one above it is out of the window: the lowest one still in it
    // marks the place.
    bool baseComesBack = base->m_appearState == AppearState::Disappeared || base->m_appearState == AppearState::Disappearing;
    std::shared_ptr<View> lowestView;
    for (auto& controller : chain) {
        if (controller->m_view && controller->m_view->window()) {
            lowestView = controller->m_view;
            break;
        }
    }
    auto window = lowestView ? lowestView->window() : nullptr;
    // The base view goes back only if it is out of any window, sized to the window and placed
    // under the lowest leaving view.
    if (window && base->m_view && !base->m_view->window()) {
        base->m_view->setFrame(window->bounds());
        window->insertSubviewBelowSubview(base->m_view, lowestView);
    }

    // Will-disappear runs from the top down and only for screens still Appeared or Appearing;
    // covered ones are already Disappeared. Only the top screen gets animated true.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        auto& controller = *it;
        if (controller->m_appearState == AppearState::Appeared || controller->m_appearState == AppearState::Appearing)
            controller->beginAppearanceTransition(false, controller == top ? animated : false);
    }
    if (baseComesBack)
        base->beginAppearanceTransition(true, animated);

    Animation::runAfter(animated ? transitionDuration : dispatch::Duration::zero(),
        [base, chain, baseComesBack, completion = std::move(completion)] {
            // The base's did-appear runs before the leaving screens' did-disappear.
            if (baseComesBack)
                base->endAppearanceTransition();
            for (auto it = chain.rbegin(); it != chain.rend(); ++it)
                (*it)->endAppearanceTransition();
            for (auto& controller : chain) {
                // Views leave only after the did-calls have run.
                if (controller->m_view)
                    controller->m_view->removeFromSuperview();
            }
            base->m_presented = nullptr;
            for (auto& controller : chain) {
                controller->m_presented = nullptr;
                controller->m_presenting.reset();
                controller->m_beingDismissed = false;
            }
            // The busy flag is cleared before the completion, as in presentation, and queued
            // requests run last.
            base->m_presentationBusy = false;
            if (completion)
                completion();
            base->endPresentationTransition();
        });
}

void ViewController::tearDownPresentations()
{
    // Iterates a copy, so changes to m_children during the recursion do not disturb the loop.
    for (auto& child : std::vector(m_children))
        child->tearDownPresentations();
    // The local copy keeps the presented screen alive while its own presentations are dropped and
    // this link is cleared.
    if (auto presented = m_presented) {
        presented->tearDownPresentations();
        if (presented->m_view)
            presented->m_view->removeFromSuperview();
        presented->m_presenting.reset();
        m_presented = nullptr;
    }
    m_presentationBusy = false;
    // Pending dismissals are discarded, not run.
    m_afterPresentation.clear();
}

void ViewController::performSegueWithIdentifier(const std::string& identifier, const std::shared_ptr<Object>& sender)
{
    dispatch::assertMainThread();
    // Without a storyboard scene, throws with the same wording as an unknown identifier.
    if (!m_storyboard || !m_scene)
        throw StoryboardError("Receiver (" + describe(this) + ") has no segue with identifier '" + identifier + "'");
    m_storyboard->performSegue(*this, *m_scene, identifier, sender);
}

bool ViewController::canPerformUnwindSegueAction(const std::string& action) const
{
    auto* info = ClassRegistry::shared().find(className());
    // The answer is false when the class is not in the registry.
    return info && info->unwindAction(action);
}

std::shared_ptr<Responder> ViewController::nextResponder() const
{
    // Order: the view's superview, then the parent controller, then the presenter; null when there
    // are none.
    if (m_view) {
        if (auto superview = m_view->superview())
            return superview;
    }
    if (auto parent = m_parent.lock())
        return parent;
    return m_presenting.lock();
}

void ViewController::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    if (auto title = decoder.string("title"))
        setTitle(*title);
    // Only the two listed names map to a style; the key is optional.
    if (auto style = decoder.enumeration<ModalPresentationStyle>("modalPresentationStyle",
            { { "fullScreen", ModalPresentationStyle::FullScreen }, { "overFullScreen", ModalPresentationStyle::OverFullScreen } }))
        m_modalPresentationStyle = *style;
    if (auto* item = decoder.take("navigationItem")) {
        if (!item->is_object())
            decoder.fail("navigationItem", "{\"title\": text, \"hidesBackButton\": boolean}");
        // The nested decoder reports its location with " navigationItem" appended to the outer
        // one.
        StoryboardDecoder itemDecoder(*item, decoder.where() + " navigationItem", decoder.bundle());
        if (auto title = itemDecoder.string("title"))
            m_navigationItem.setTitle(*title);
        if (auto hides = itemDecoder.boolean("hidesBackButton"))
            m_navigationItem.setHidesBackButton(*hides);
        itemDecoder.finish();
    }
}

// Each setter below ends here. Outside a navigation controller nothing is refreshed.
void NavigationItem::changed()
{
    if (auto navigation = m_owner.navigationController())
        navigation->updateNavigationBar();
}

void NavigationItem::setTitle(std::optional<std::string> title)
{
    m_title = std::move(title);
    changed();
}

void NavigationItem::setTitleView(std::shared_ptr<View> view)
{
    m_titleView = std::move(view);
    changed();
}

void NavigationItem::setHidesBackButton(bool hides, bool)
{
    m_hidesBackButton = hides;
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<View> view)
{
    m_left = std::move(view);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<View> view)
{
    m_right = std::move(view);
    changed();
}

}
