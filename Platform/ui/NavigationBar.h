#pragma once

#include "Platform/ui/View.h"

#include <functional>

namespace platform::ui {

class Button;
class Label;

// The bar at the top of a navigation controller: the top screen's title, the back button and the
// views of its navigation item.
class NavigationBar : public View {
    ZUMI_UI_OBJECT(NavigationBar, View)
public:
    NavigationBar();
    // A bar with its title label and back button in place.
    static std::shared_ptr<NavigationBar> create();

    static constexpr double height = 44;
    static constexpr double top = 20;

    std::shared_ptr<Button> backButton() const { return m_backButton; }
    std::shared_ptr<Label> titleLabel() const { return m_titleLabel; }

    // Shows the item's title and views, and the back button titled `backTitle` unless hidden.
    void update(const std::string& title, std::shared_ptr<View> titleView, bool showsBackButton, const std::string& backTitle,
        std::shared_ptr<View> left, std::shared_ptr<View> right);

    std::function<void()> onBack;

    std::optional<std::string> snapshotText() const override;

private:
    void placeItem(std::shared_ptr<View>& slot, std::shared_ptr<View> view, double x);

    std::shared_ptr<Button> m_backButton;
    std::shared_ptr<Label> m_titleLabel;
    std::shared_ptr<View> m_titleView;
    std::shared_ptr<View> m_left;
    std::shared_ptr<View> m_right;
};

}
