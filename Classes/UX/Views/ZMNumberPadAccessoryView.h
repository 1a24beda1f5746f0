#pragma once

#include "Platform/ui/Button.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/View.h"

// The bar above a keyboard without a return key: one button that ends the editing of the text
// field that owns the bar.
class ZMNumberPadAccessoryView : public platform::ui::View {
    ZUMI_UI_OBJECT(ZMNumberPadAccessoryView, platform::ui::View)
public:
    static constexpr double height = 44;

    // A bar as wide as the screen with its button titled "Next".
    static std::shared_ptr<ZMNumberPadAccessoryView> create();

    std::shared_ptr<platform::ui::Control> parent() const { return m_parent.lock(); }
    void setParent(const std::shared_ptr<platform::ui::Control>& parent) { m_parent = parent; }
    std::shared_ptr<platform::ui::Button> nextButton() const { return m_nextButton; }
    void setNextButton(std::shared_ptr<platform::ui::Button> button) { m_nextButton = std::move(button); }

    // The parent when it is a text field.
    std::shared_ptr<platform::ui::TextField> parentAsTextField() const;

    // The button's action: the parent sends the actions of its editing-ended-on-exit event when
    // its return key is Done, else those of its editing-ended event. The bar itself ends nothing.
    void endEditing();
    using platform::ui::View::endEditing;

private:
    std::weak_ptr<platform::ui::Control> m_parent;
    std::shared_ptr<platform::ui::Button> m_nextButton;
};
