/*
 * Makes a view that is the root of a hierarchy and ties the root view controller's appearance to
 * the window's visibility. The window starts hidden. setHidden() registers it with the Application
 * and shows or hides the root, while setRootViewController() swaps roots and sends appearance
 * calls only when the window is visible. tearDown() drops the root and its presentations without
 * appearance calls.
 */
#include "Platform/ui/Window.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/ViewController.h"

namespace platform::ui {

Window::Window()
    : Window(Screen::main().bounds())
{
}

Window::Window(Rect frame)
    : View(frame)
{
    // The base call bypasses Window::setHidden, so construction neither registers the window nor
    // shows a root.
    View::setHidden(true);
}

std::shared_ptr<Window> Window::window() const
{
    return std::const_pointer_cast<Window>(sharedAs<Window>());
}

void Window::setRootViewController(std::shared_ptr<ViewController> controller)
{
    dispatch::assertMainThread();
    if (controller == m_rootViewController)
        return;
    if (auto old = m_rootViewController) {
        // The old root gets disappear calls only while the window is visible.
        bool visible = !isHidden();
        if (visible)
            old->beginAppearanceTransition(false, false);
        // Checked so that an unloaded view is not loaded just to be removed.
        if (old->isViewLoaded())
            old->view()->removeFromSuperview();
        if (visible)
            old->endAppearanceTransition();
    }
    m_rootViewController = std::move(controller);
    // A hidden window keeps the new root until setHidden(false) shows it.
    if (m_rootViewController && !isHidden())
        showRoot(true);
}

void Window::showRoot(bool appearing)
{
    auto root = m_rootViewController;
    if (!root)
        return;
    if (appearing) {
        auto view = root->view();
        view->setFrame(bounds());
        // Index 0 puts the root view beneath every other subview.
        insertSubviewAtIndex(view, 0);
        root->beginAppearanceTransition(true, false);
        std::weak_ptr<ViewController> weakRoot = root;
        // Did-appear comes on the next turn. The weak reference lets a root replaced before then
        // go.
        Animation::runAfter({}, [weakRoot] {
            if (auto root = weakRoot.lock())
                root->endAppearanceTransition();
        });
    } else {
        root->beginAppearanceTransition(false, false);
        root->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible()
{
    dispatch::assertMainThread();
    makeKeyWindow();
    setHidden(false);
}

void Window::makeKeyWindow()
{
    Application::shared().windowBecameKey(sharedAs<Window>());
}

bool Window::isKeyWindow() const
{
    return Application::shared().keyWindow().get() == this;
}

void Window::setHidden(bool hidden)
{
    // An unchanged state returns early, so no duplicate appearance calls are sent.
    if (hidden == isHidden())
        return;
    View::setHidden(hidden);
    Application::shared().addWindow(sharedAs<Window>());
    showRoot(!hidden);
}

void Window::tearDown()
{
    endEditing(true);
    // Presentations are dropped before the root is released.
    if (auto root = m_rootViewController)
        root->tearDownPresentations();
    m_rootViewController.reset();
    // Iterates a copy, because removeFromSuperview() changes subviews().
    for (auto& subview : std::vector(subviews()))
        subview->removeFromSuperview();
}

}
