/*
 * Builds the navigation bar's title label and hidden back button, and swaps in an item's title
 * view and left and right views. update is fed by the navigation controller, and a tap on the back
 * button calls onBack.
 */
#include "Platform/ui/NavigationBar.h"

#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"

namespace platform::ui {

// The back button sits at x 8 with width 80, and the title label at x 96 with width 183, both 44
// high.
NavigationBar::NavigationBar()
    : m_backButton(std::make_shared<Button>(Rect::make(8, 0, 80, height)))
    , m_titleLabel(std::make_shared<Label>(Rect::make(96, 0, 183, height)))
{
    m_titleLabel->setTextAlignment(TextAlignment::Center);
    m_titleLabel->setFont(graphics::Font::boldSystemFont(17));
    m_backButton->setHidden(true);
    m_backButton->setTitle("Back");
    // The closure checks onBack at tap time, so onBack can be set after construction.
    m_backButton->addTarget(this, "back", ControlEventTouchUpInside, [this](auto&) {
        if (onBack)
            onBack();
    });
}

std::shared_ptr<NavigationBar> NavigationBar::create()
{
    // Only create adds the subviews; a bar from the bare constructor has neither the title label
    // nor the back button on screen. The back button is added last, so it sits above the title.
    auto bar = std::make_shared<NavigationBar>();
    bar->addSubview(bar->m_titleLabel);
    bar->addSubview(bar->m_backButton);
    return bar;
}

void NavigationBar::placeItem(std::shared_ptr<View>& slot, std::shared_ptr<View> view, double x)
{
    // Passing the current view again does nothing.
    if (slot == view)
        return;
    // The old view is removed only while it is still this bar's subview.
    if (slot && slot->superview().get() == this)
        slot->removeFromSuperview();
    slot = std::move(view);
    if (slot) {
        // A view with an empty frame gets an 80x44 slot at x; a preset frame is kept.
        if (slot->frame().isEmpty())
            slot->setFrame(Rect::make(x, 0, 80, height));
        addSubview(slot);
    }
}

void NavigationBar::update(const std::string& title, std::shared_ptr<View> titleView, bool showsBackButton, const std::string& backTitle,
    std::shared_ptr<View> left, std::shared_ptr<View> right)
{
    m_titleLabel->setText(title);
    // The text label hides whenever a title view replaces it.
    m_titleLabel->setHidden(titleView != nullptr);
    placeItem(m_titleView, std::move(titleView), 96);
    m_backButton->setTitle(backTitle);
    m_backButton->setHidden(!showsBackButton);
    placeItem(m_left, std::move(left), 8);
    // The right slot uses the bar's current width: on a 320-wide bar it lands at x 232, ending 8
    // points from the edge.
    placeItem(m_right, std::move(right), frame().width() - 88);
}

std::optional<std::string> NavigationBar::snapshotText() const
{
    return "navigation bar";
}

}
