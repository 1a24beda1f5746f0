/*
 * Builds a screen-wide bar with a Next button. Pressing it makes the bar's parent text field send
 * its end-of-editing actions. The caller must set the parent, since create leaves it empty.
 */
#include "Classes/UX/Views/ZMNumberPadAccessoryView.h"

#include "Platform/ui/Screen.h"

using namespace platform::ui;

std::shared_ptr<ZMNumberPadAccessoryView> ZMNumberPadAccessoryView::create()
{
    auto width = Screen::main().bounds().width();
    auto bar = std::make_shared<ZMNumberPadAccessoryView>();
    bar->setFrame(Rect::make(0, 0, width, height));
    // The button sits 8 from the right edge: on a screen 375 wide it spans 287 to 367.
    auto button = std::make_shared<Button>(Rect::make(width - 88, 0, 80, height));
    button->setTitle("Next");
    std::weak_ptr<ZMNumberPadAccessoryView> weakBar = bar;
    button->addTarget(bar.get(), "endEditing", ControlEventTouchUpInside, [weakBar](auto&) {
        if (auto bar = weakBar.lock())
            bar->endEditing();
    });
    bar->addSubview(button);
    bar->m_nextButton = button;
    return bar;
}

std::shared_ptr<TextField> ZMNumberPadAccessoryView::parentAsTextField() const
{
    return std::dynamic_pointer_cast<TextField>(m_parent.lock());
}

void ZMNumberPadAccessoryView::endEditing()
{
    auto field = parentAsTextField();
    // With no parent, or a parent that is not a text field, the press does nothing.
    if (!field)
        return;
    if (field->returnKeyType() == ReturnKeyType::Done)
        field->sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    else
        field->sendActionsForControlEvents(ControlEventEditingDidEnd);
}
