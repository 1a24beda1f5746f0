#pragma once

#include "Platform/ui/View.h"

namespace platform::ui {

class ViewController;

// The root of a tree of views on the screen. A window starts hidden; makeKeyAndVisible() shows
// it, makes it the key window and brings its root view controller on screen (its viewWillAppear
// at once, its viewDidAppear on the next turn of the main queue).
class Window : public View {
    ZUMI_UI_OBJECT(Window, View)
public:
    Window();
    explicit Window(Rect frame);

    std::shared_ptr<ViewController> rootViewController() const { return m_rootViewController; }
    void setRootViewController(std::shared_ptr<ViewController> controller);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;

    std::shared_ptr<Window> window() const override;

    // Drops the root view controller and everything presented over it, without appearance calls.
    void tearDown();

protected:
    bool isWindow() const override { return true; }

private:
    void showRoot(bool appearing);

    std::shared_ptr<ViewController> m_rootViewController;
};

}
