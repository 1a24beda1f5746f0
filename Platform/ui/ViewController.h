#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/ui/NavigationItem.h"
#include "Platform/ui/ClassRegistry.h"
#include "Platform/ui/Responder.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class NavigationController;
class Segue;
class Storyboard;
class View;
struct StoryboardScene;

enum class AppearState {
    Disappeared,
    Appearing,
    Appeared,
    Disappearing,
};

enum class ModalPresentationStyle {
    // Covers the presenter, which disappears (and comes back when the presented one goes).
    FullScreen,
    // Lies over the presenter, which stays on screen and gets no appearance calls.
    OverFullScreen,
};

// A screen: the controller of a tree of views, loaded on first use.
//
// Appearance calls follow the platform:
// - push (A below, B pushed): B viewDidLoad, A viewWillDisappear, B viewWillAppear, then after the
//   transition A viewDidDisappear, B viewDidAppear; pop the same with the roles swapped;
// - full-screen modal (P presents M): M viewDidLoad, P viewWillDisappear, M viewWillAppear, then
//   M viewDidAppear, P viewDidDisappear; dismissal: M viewWillDisappear, P viewWillAppear, then
//   P viewDidAppear, M viewDidDisappear;
// - a container forwards each of its own calls, right after it, to its children whose views are in
//   its view (a navigation controller to its top screen), unless it answers false to
//   shouldAutomaticallyForwardAppearanceMethods() and calls beginAppearanceTransition() and
//   endAppearanceTransition() on its children itself.
// A screen never gets two will-calls or two did-calls of one kind in a row. Transitions take
// transitionDuration when animated and complete on the next turn of the main queue otherwise.
class ViewController : public Responder {
    ZUMI_UI_OBJECT(ViewController, Responder)
public:
    ViewController();
    ~ViewController() override;

    static constexpr dispatch::Duration transitionDuration = std::chrono::milliseconds(350);

    // The view. A view that fails to load (a fault of the storyboard) throws StoryboardError,
    // and throws again on the next use: view() never gives nothing. Containers and presentation
    // that meet such a screen throw the error and stay as they were.
    std::shared_ptr<View> view();
    std::shared_ptr<View> viewIfLoaded() const { return m_view; }
    bool isViewLoaded() const { return m_view != nullptr; }
    void setView(std::shared_ptr<View> view);
    void loadViewIfNeeded();
    // Makes the view: the storyboard scene's view tree for a screen from a storyboard, else a
    // plain view as large as the screen. A subclass may build its views here instead.
    virtual void loadView();
    virtual void viewDidLoad() { }

    // Appearance.
    virtual void viewWillAppear(bool /*animated*/) { }
    virtual void viewDidAppear(bool /*animated*/) { }
    virtual void viewWillDisappear(bool /*animated*/) { }
    virtual void viewDidDisappear(bool /*animated*/) { }
    void beginAppearanceTransition(bool isAppearing, bool animated);
    void endAppearanceTransition();
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    AppearState appearState() const { return m_appearState; }
    bool isBeingPresented() const { return m_beingPresented; }
    bool isBeingDismissed() const { return m_beingDismissed; }
    bool isMovingToParentViewController() const { return m_movingToParent; }
    bool isMovingFromParentViewController() const { return m_movingFromParent; }

    // Containment.
    std::shared_ptr<ViewController> parentViewController() const { return m_parent.lock(); }
    const std::vector<std::shared_ptr<ViewController>>& childViewControllers() const { return m_children; }
    // Adds a child (its willMoveToParentViewController runs); the container adds the child's
    // view and then calls the child's didMoveToParentViewController.
    void addChildViewController(const std::shared_ptr<ViewController>& child);
    // Removes the receiver from its parent (its didMoveToParentViewController(nullptr) runs); the
    // container calls willMoveToParentViewController(nullptr) first.
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) { }
    virtual void didMoveToParentViewController(const std::shared_ptr<ViewController>& /*parent*/) { }
    // The nearest navigation controller among the receiver's parents.
    std::shared_ptr<NavigationController> navigationController() const;
    NavigationItem& navigationItem() { return m_navigationItem; }
    const std::string& title() const { return m_title; }
    virtual void setTitle(std::string title);

    // Modal presentation. The presenter is the top of the receiver's parents. Presenting fails
    // (with a warning in the log) when the presenter's view is in no window, when it already
    // presents a screen or while it is in a presentation or dismissal.
    void presentViewController(std::shared_ptr<ViewController> controller, bool animated, std::function<void()> completion = {});
    // Dismisses the screen that the receiver (or its top parent) presents, with everything
    // presented above it; when it presents nothing, the receiver's own presenter dismisses it.
    // Only the top screen animates. A request while a dismissal of the same screens runs does
    // nothing, and its completion does not run. A request while one of those screens is still
    // being presented waits for that presentation to end and then runs. The request is the
    // presenter's: asked of another screen (the presented one, or a child), it goes to the
    // presenter, so a presenter that overrides this sees every end of what it presents.
    virtual void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {});
    std::shared_ptr<ViewController> presentedViewController() const;
    std::shared_ptr<ViewController> presentingViewController() const;
    ModalPresentationStyle modalPresentationStyle() const { return m_modalPresentationStyle; }
    void setModalPresentationStyle(ModalPresentationStyle style) { m_modalPresentationStyle = style; }

    // Storyboard.
    std::shared_ptr<Storyboard> storyboard() const { return m_storyboard; }
    const StoryboardScene* storyboardScene() const { return m_scene; }
    // Performs the scene's segue of that identifier: the destination is made, the receiver's
    // prepareForSegue runs, then the transition. An identifier the scene does not have throws
    // StoryboardError.
    void performSegueWithIdentifier(const std::string& identifier, const std::shared_ptr<Object>& sender);
    // Asked before a segue that a control triggers (not for performSegueWithIdentifier).
    virtual bool shouldPerformSegueWithIdentifier(const std::string& /*identifier*/, const std::shared_ptr<Object>& /*sender*/) { return true; }
    virtual void prepareForSegue(const std::shared_ptr<Segue>& /*segue*/, const std::shared_ptr<Object>& /*sender*/) { }
    // Whether the receiver's class has the unwind action of that name.
    bool canPerformUnwindSegueAction(const std::string& action) const;

    void setNeedsStatusBarAppearanceUpdate() { ++m_statusBarAppearanceUpdates; }
    int statusBarAppearanceUpdateCount() const { return m_statusBarAppearanceUpdates; }

    std::shared_ptr<Responder> nextResponder() const override;
    void decodeStoryboardProperties(StoryboardDecoder&) override;

    // The top of the receiver's parents (the receiver itself when it has none).
    std::shared_ptr<ViewController> rootParent();
    // Drops everything presented over the receiver without appearance calls (tear-down).
    void tearDownPresentations();
    // Kept by the storyboard.
    void setStoryboardScene(std::shared_ptr<Storyboard> storyboard, const StoryboardScene* scene);

protected:
    // The children that get the receiver's appearance calls.
    virtual std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance();

private:
    friend class NavigationController;

    // The presentation or dismissal that this controller runs has ended: what waited for it runs.
    void endPresentationTransition();

    std::shared_ptr<View> m_view;
    bool m_loadingView { false };
    AppearState m_appearState { AppearState::Disappeared };
    bool m_lastAppearanceAnimated { false };
    bool m_beingPresented { false };
    bool m_beingDismissed { false };
    bool m_movingToParent { false };
    bool m_movingFromParent { false };
    bool m_presentationBusy { false };
    // Dismissals asked for while this controller's presentation ran, run once it has ended.
    std::vector<std::function<void()>> m_afterPresentation;

    std::weak_ptr<ViewController> m_parent;
    std::vector<std::shared_ptr<ViewController>> m_children;
    NavigationItem m_navigationItem { *this };
    std::string m_title;

    std::shared_ptr<ViewController> m_presented;
    std::weak_ptr<ViewController> m_presenting;
    ModalPresentationStyle m_modalPresentationStyle { ModalPresentationStyle::FullScreen };

    std::shared_ptr<Storyboard> m_storyboard;
    const StoryboardScene* m_scene { nullptr };
    int m_statusBarAppearanceUpdates { 0 };
};

}
