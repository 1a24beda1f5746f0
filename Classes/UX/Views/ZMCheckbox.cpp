/*
 * Keeps a button's selected state in step with one boolean property of a weakly held model.
 * setTarget reads the property into the box, and toggle writes a tap back. An optional observation
 * re-runs setTarget on the main queue when the property changes. Validity and messages come from
 * the model's validation of that property.
 */
#include "Classes/UX/Views/ZMCheckbox.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Json.h"

using namespace platform::ui;
using platform::foundation::Json;
using platform::graphics::Color;

void ZMCheckbox::registerClass(ClassBuilder<ZMCheckbox>& c)
{
    c.attribute("targetProperty", &ZMCheckbox::setTargetProperty)
        .attribute("disallowsUnchecking", &ZMCheckbox::setDisallowsUnchecking)
        .attribute("watchPropertyChanges", &ZMCheckbox::setWatchPropertyChanges);
}

ZUMI_UI_REGISTER(ZMCheckbox)

std::shared_ptr<ZMCheckbox> ZMCheckbox::create(Rect frame)
{
    auto box = std::make_shared<ZMCheckbox>();
    box->setFrame(frame);
    // This runs after make_shared, so the box is already held by a shared pointer when
    // initFromStoryboard takes a weak reference to itself.
    box->initFromStoryboard();
    return box;
}

ZMCheckbox::~ZMCheckbox() = default;

void ZMCheckbox::initFromStoryboard()
{
    Button::initFromStoryboard();
    std::weak_ptr<ZMCheckbox> weakSelf = sharedAs<ZMCheckbox>();
    // The weak capture keeps the stored action from holding the box alive; once the box is
    // released, its action does nothing.
    addTarget(this, "toggle:", ControlEventTouchUpInside, [weakSelf](auto& sender) {
        if (auto self = weakSelf.lock())
            self->toggle(sender);
    });
    layer().setBorderWidth(1.0);
    layer().setBorderColor(Color::fromRgba(1, 1, 1, 0.36));
    setStyleForWhiteLabel(*this, true);
}

void ZMCheckbox::setTarget(const std::shared_ptr<ZMModelValidatable>& target)
{
    auto self = sharedAs<ZMCheckbox>();
    m_target = target;
    bool checked = false;
    if (target && !m_targetProperty.empty()) {
        auto value = target->valueForKey(m_targetProperty);
        // Only a true boolean or a non-zero number checks the box: 1 or 0.5 check it, while 0, a
        // string or null leave it unchecked.
        checked = (value.is_boolean() && value.get<bool>()) || (value.is_number() && value.get<double>() != 0);
    }
    setSelected(checked);
    // A checked box with disallowsUnchecking stops taking touches; an unchecked one stays tappable
    // so that it can still be checked.
    if (m_disallowsUnchecking)
        setUserInteractionEnabled(!checked);
    // The program's announcement, not a tap: the box's own toggle: lets it pass.
    m_announcingBinding = true;
    sendActionsForControlEvents(ControlEventTouchUpInside);
    m_announcingBinding = false;
}

void ZMCheckbox::toggle(const std::shared_ptr<Object>&)
{
    if (m_announcingBinding)
        return;
    if (m_disallowsUnchecking && isSelected())
        return;
    setSelected(!isSelected());
    if (auto target = m_target.lock(); target && !m_targetProperty.empty())
        target->setValueForKey(m_targetProperty, Json(isSelected()));
}

bool ZMCheckbox::isValid() const
{
    auto target = m_target.lock();
    if (!target)
        return true;
    // The box is valid when the short validation message is absent; an unbound box counts as
    // valid.
    return !target->validationMessageForKey(m_targetProperty, false);
}

std::optional<std::string> ZMCheckbox::longValidationMessage() const
{
    auto target = m_target.lock();
    return target ? target->validationMessageForKey(m_targetProperty, true) : std::nullopt;
}

std::optional<std::string> ZMCheckbox::shortValidationMessage() const
{
    auto target = m_target.lock();
    return target ? target->validationMessageForKey(m_targetProperty, false) : std::nullopt;
}

void ZMCheckbox::startObserving()
{
    auto target = m_target.lock();
    if (m_observation.isActive() || !m_watchPropertyChanges || !target || m_targetProperty.empty())
        return;
    std::weak_ptr<ZMCheckbox> weakSelf = sharedAs<ZMCheckbox>();
    // The raw pointer is kept only to compare identities later, never to reach the model.
    const ZMModelValidatable* object = target.get();
    // The change may arrive on any thread; the box looks at it on the main queue only.
    m_observation = target->observe(m_targetProperty, [weakSelf, object](const platform::foundation::KeyValueChange& change) {
        platform::dispatch::async([weakSelf, object, key = change.key] {
            if (auto self = weakSelf.lock())
                self->propertyChanged(object, key);
        });
    });
}

void ZMCheckbox::stopObserving()
{
    m_observation.cancel();
}

void ZMCheckbox::propertyChanged(const ZMModelValidatable* object, const std::string& key)
{
    auto target = m_target.lock();
    // Drops changes to another key, and changes from a model that is no longer the box's target.
    if (key != m_targetProperty || target.get() != object)
        return;
    // Re-binding reads the new value, updates the touch lock and announces the touch-up-inside
    // again.
    setTarget(target);
}

void ZMCheckbox::styleWithDictionary(const Json& style)
{
    applyStyleDictionary(*this, style);
    if (style.is_object() && style.contains("textColor") && style["textColor"].is_string()) {
        // An unreadable colour string leaves the checked title colour as it was.
        if (auto color = Color::fromCss(style["textColor"].get<std::string>()))
            setTitleColor(*color, ControlStateSelected);
    }
}

std::optional<std::string> ZMCheckbox::snapshotText() const
{
    std::string line = std::string("checkbox ") + (isSelected() ? "[x]" : "[ ]");
    if (auto title = titleForState(ControlStateNormal); title && !title->empty())
        line += " \"" + *title + "\"";
    if (!isEnabled() || !isUserInteractionEnabled())
        line += " (locked)";
    // For example, a checked, disabled box titled Agree gives: checkbox [x] "Agree" (locked).
    return line;
}
