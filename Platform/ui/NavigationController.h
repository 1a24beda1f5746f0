#pragma once

#include "Platform/dispatch/Timer.h"
#include "Platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

class NavigationBar;

// A stack of screens of which the top one shows, under a navigation bar. The stack changes at
// once; the appearance calls of the screens that leave and come follow the platform (see
// ViewController). A change while a transition runs first completes that transition.
class NavigationController : public ViewController {
    ZUMI_UI_OBJECT(NavigationController, ViewController)
public:
    NavigationController() = default;
    static std::shared_ptr<NavigationController> withRootViewController(std::shared_ptr<ViewController> root);

    const std::vector<std::shared_ptr<ViewController>>& viewControllers() const { return m_stack; }
    std::shared_ptr<ViewController> topViewController() const { return m_stack.empty() ? nullptr : m_stack.back(); }
    // The top screen, or what it presents.
    std::shared_ptr<ViewController> visibleViewController() const;

    void setViewControllers(std::vector<std::shared_ptr<ViewController>> controllers, bool animated = false);
    // Pushing a screen that is already on a stack or has a parent does nothing (logged).
    void pushViewController(std::shared_ptr<ViewController> controller, bool animated);
    // Nothing is popped from a stack of one screen.
    std::shared_ptr<ViewController> popViewControllerAnimated(bool animated);
    // The screens taken off; none when the screen is not on the stack or is its top.
    std::vector<std::shared_ptr<ViewController>> popToViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    std::vector<std::shared_ptr<ViewController>> popToRootViewControllerAnimated(bool animated);

    bool isNavigationBarHidden() const { return m_navigationBarHidden; }
    void setNavigationBarHidden(bool hidden, bool animated = false);
    std::shared_ptr<NavigationBar> navigationBar();

    // Whether a push or pop is still under way.
    bool isInTransition() const { return static_cast<bool>(m_finishTransition); }
    // Completes the running transition at once.
    void finishTransition();

    void loadView() override;
    void viewDidLoad() override;
    void decodeStoryboardProperties(StoryboardDecoder&) override;

    // Refreshes the bar from the top screen's navigation item.
    void updateNavigationBar();

protected:
    std::vector<std::shared_ptr<ViewController>> childViewControllersForAppearance() override;

private:
    void transition(const std::shared_ptr<ViewController>& from, const std::shared_ptr<ViewController>& to, bool animated, std::function<void()> done);
    void installView(const std::shared_ptr<ViewController>& controller);
    bool isOnScreen() const;
    void reorderChildren();

    std::vector<std::shared_ptr<ViewController>> m_stack;
    std::shared_ptr<View> m_contentView;
    std::shared_ptr<NavigationBar> m_navigationBar;
    bool m_navigationBarHidden { false };
    std::function<void()> m_finishTransition;
    std::unique_ptr<dispatch::Timer> m_transitionTimer;
};

}
