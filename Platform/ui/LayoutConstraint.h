#pragma once

#include "Platform/ui/Object.h"

#include <memory>

namespace platform::ui {

class View;

// A constraint that fixes one dimension or edge of a view to a constant. Changing the constant
// takes effect at the next layout pass of a view that holds the constraint (layoutIfNeeded).
class LayoutConstraint : public Object {
    ZUMI_UI_OBJECT(LayoutConstraint, Object)
public:
    enum class Attribute {
        Width,
        Height,
        Top,
        Leading,
    };

    LayoutConstraint() = default;
    LayoutConstraint(std::shared_ptr<View> item, Attribute attribute, double constant);

    std::shared_ptr<View> item() const { return m_item.lock(); }
    void setItem(const std::shared_ptr<View>& item) { m_item = item; }
    Attribute attribute() const { return m_attribute; }
    void setAttribute(Attribute attribute) { m_attribute = attribute; }
    double constant() const { return m_constant; }
    void setConstant(double constant);
    bool isActive() const { return m_active; }
    void setActive(bool active) { m_active = active; }

    // Puts the item's frame in line with the constant.
    void apply();

    void decodeStoryboardProperties(StoryboardDecoder&) override;

private:
    std::weak_ptr<View> m_item;
    Attribute m_attribute { Attribute::Height };
    double m_constant { 0 };
    bool m_active { true };
};

}
