#pragma once

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {

class View;
class ViewController;

// What a screen shows in the navigation bar while it is the top of a navigation stack: its
// title (or a title view), the back button (unless hidden) and the views at the bar's sides.
class NavigationItem {
public:
    explicit NavigationItem(ViewController& owner)
        : m_owner(owner)
    {
    }

    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title);
    std::shared_ptr<View> titleView() const { return m_titleView; }
    void setTitleView(std::shared_ptr<View> view);
    bool hidesBackButton() const { return m_hidesBackButton; }
    void setHidesBackButton(bool hides, bool animated = false);
    std::shared_ptr<View> leftBarButtonItem() const { return m_left; }
    void setLeftBarButtonItem(std::shared_ptr<View> view);
    std::shared_ptr<View> rightBarButtonItem() const { return m_right; }
    void setRightBarButtonItem(std::shared_ptr<View> view);

private:
    void changed();

    ViewController& m_owner;
    std::optional<std::string> m_title;
    std::shared_ptr<View> m_titleView;
    bool m_hidesBackButton { false };
    std::shared_ptr<View> m_left;
    std::shared_ptr<View> m_right;
};

}
