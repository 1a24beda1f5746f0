/*
 * Fixes one attribute of a weakly held view's frame to a constant. setConstant marks the view and
 * its superview for layout, and apply writes the constant into the frame when the constraint is
 * active and the view still exists.
 */
#include "Platform/ui/LayoutConstraint.h"

#include "Platform/ui/StoryboardDecoder.h"
#include "Platform/ui/View.h"

namespace platform::ui {

LayoutConstraint::LayoutConstraint(std::shared_ptr<View> item, Attribute attribute, double constant)
    : m_item(item)
    , m_attribute(attribute)
    , m_constant(constant)
{
}

void LayoutConstraint::setConstant(double constant)
{
    m_constant = constant;
    // If the view is gone, the constant is only stored.
    if (auto view = m_item.lock()) {
        view->setNeedsLayout();
        if (auto parent = view->superview())
            parent->setNeedsLayout();
    }
}

void LayoutConstraint::apply()
{
    auto view = m_item.lock();
    // An inactive constraint or a released view leaves everything as it was.
    if (!view || !m_active)
        return;
    auto frame = view->frame();
    // Exactly one frame field changes: Height 50 turns (10, 20, 100, 30) into (10, 20, 100, 50).
    switch (m_attribute) {
    case Attribute::Width:
        frame.size.width = m_constant;
        break;
    case Attribute::Height:
        frame.size.height = m_constant;
        break;
    case Attribute::Top:
        frame.origin.y = m_constant;
        break;
    case Attribute::Leading:
        frame.origin.x = m_constant;
        break;
    }
    // setFrame is skipped when nothing changed.
    if (frame != view->frame())
        view->setFrame(frame);
}

void LayoutConstraint::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    // Each key changes its field only when the decoder returns a value.
    if (auto attribute = decoder.enumeration<Attribute>("attribute",
            { { "width", Attribute::Width }, { "height", Attribute::Height }, { "top", Attribute::Top }, { "leading", Attribute::Leading } }))
        m_attribute = *attribute;
    if (auto constant = decoder.number("constant"))
        m_constant = *constant;
    if (auto active = decoder.boolean("active"))
        m_active = *active;
}

}
