/*
 * Builds a sheet's view from the subclass's heading, lines and buttons, and provides the checks
 * and the dismissal that each sheet's finish methods share.
 */
#include "Platform/sharing/SharingSheet.h"

#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"

namespace platform::sharing {

void SharingSheet::loadView()
{
    auto bounds = ui::Screen::main().bounds();
    auto view = std::make_shared<ui::View>(bounds);
    view->setBackgroundColor(graphics::Color::white());
    // Layout example: the heading is at y 40; with two lines they sit at 76 and 112, and the
    // buttons at 172, placed at x 16, 126, and so on.
    double y = 40;
    auto heading = std::make_shared<ui::Label>(ui::Rect::make(16, y, bounds.width() - 32, 30));
    heading->setText(this->heading());
    view->addSubview(heading);
    for (auto& line : lines()) {
        y += 36;
        auto label = std::make_shared<ui::Label>(ui::Rect::make(16, y, bounds.width() - 32, 30));
        label->setText(line);
        // Zero lines means no line limit, so a long body wraps instead of being cut off.
        label->setNumberOfLines(0);
        view->addSubview(label);
    }
    y += 60;
    double x = 16;
    for (auto& button : buttons()) {
        auto control = std::make_shared<ui::Button>(ui::Rect::make(x, y, 100, 44));
        control->setTitle(button.title);
        // The tap handler is copied into the action, so it keeps working after the temporary
        // button list is gone.
        control->addAction(ui::ControlEventTouchUpInside, [tap = button.onTap](const std::shared_ptr<ui::Control>&) { tap(); });
        view->addSubview(control);
        x += 110;
    }
    setView(view);
}

ui::DriverResult SharingSheet::checkCanFinish() const
{
    // The checks run in this order, so a finished sheet always reports "already finished", even
    // when it is off screen.
    if (m_finished)
        return ui::DriverResult::refused(className() + " is already finished");
    if (appearState() != ui::AppearState::Appeared)
        return ui::DriverResult::refused(className() + " is not on screen");
    if (presentedViewController())
        return ui::DriverResult::refused(className() + " lies under " + presentedViewController()->className());
    return ui::DriverResult::done();
}

void SharingSheet::dismissSheet()
{
    // Only a sheet that some screen presented can be dismissed; otherwise this does nothing.
    if (presentingViewController())
        dismissViewControllerAnimated(true);
}

}
