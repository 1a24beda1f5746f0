/*
 * Binds a text field to one property of a validatable model and keeps the two in step.
 * initFromStoryboard adds the editing handlers: each change cuts the text to maxChars, writes it
 * to the target and validates it, and the end of editing trims the text or moves focus on.
 * validate turns the target's short message into a label under the field and an icon in the right
 * container, each swapped in with a fade, and then revalidates the linked controls. Dependent
 * fields are held weakly and emptied whenever this field writes to the model.
 */
#include "Classes/UX/Views/ZMTextField.h"

#include "Classes/Libs/StringHelpers.h"
#include "Classes/UX/Views/ZMNumberPadAccessoryView.h"
#include "Classes/UX/Views/ZMViewHelpers.h"
#include "Platform/graphics/Font.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

using namespace platform::ui;
using platform::foundation::Json;

namespace {

// Length of each fade: the message label, the right-edge icon and the animated enabled state.
constexpr auto fade = std::chrono::milliseconds(250);

// The value at a key path of the target: the first name is a property, the rest walk into
// dictionaries. Null when a step is missing.
Json valueForKeyPath(const ZMModelValidatable& target, const std::string& keyPath)
{
    // Example: "address.city" reads the property "address", then its "city" entry. dot is 7, next
    // is npos and key is "city". A path with no dot reads only the property.
    auto dot = keyPath.find('.');
    Json value = target.valueForKey(keyPath.substr(0, dot));
    while (dot != std::string::npos) {
        auto next = keyPath.find('.', dot + 1);
        auto key = keyPath.substr(dot + 1, next == std::string::npos ? std::string::npos : next - dot - 1);
        if (!value.is_object() || !value.contains(key))
            return nullptr;
        value = Json(value[key]);
        dot = next;
    }
    return value;
}

// True only for the model's remote-check marker. Such a message is neither valid nor invalid: it
// clears the icon and shows remoteValidationMessage when one is set.
bool isSentinel(const std::optional<std::string>& message)
{
    return message && *message == ZMModelRemoteValidationRequired;
}

}

void ZMTextField::registerClass(ClassBuilder<ZMTextField>& c)
{
    c.attribute("targetProperty", &ZMTextField::setTargetProperty)
        .attribute("keyPathForInitialValue", &ZMTextField::setKeyPathForInitialValue)
        .attribute("dontBindInitialValue", &ZMTextField::setDontBindInitialValue)
        .attribute("disableIfPopulated", &ZMTextField::setDisableIfPopulated)
        .attribute("hidesAccessory", &ZMTextField::setHidesAccessory)
        .attribute("hidesInputAccessoryView", &ZMTextField::setHidesInputAccessoryView)
        .attribute("hidesValidationMessage", &ZMTextField::setHidesValidationMessage)
        .attribute("remoteValidationMessage", &ZMTextField::setRemoteValidationMessage)
        .attribute("maxChars", &ZMTextField::setMaxChars)
        .attribute("placeholderColor", &ZMTextField::setPlaceholderColor)
        .outlet("nextField", &ZMTextField::setNextField)
        .outlet("buttonBackground", &ZMTextField::setButtonBackground)
        .outletCollection("clearFieldsWhenChanged", &ZMTextField::setClearFieldsWhenChanged)
        .outletCollection("validateFieldsWhenValidated", &ZMTextField::setValidateFieldsWhenValidated);
}

ZUMI_UI_REGISTER(ZMTextField)

std::shared_ptr<ZMTextField> ZMTextField::create(Rect frame)
{
    auto field = std::make_shared<ZMTextField>();
    field->setFrame(frame);
    field->initFromStoryboard();
    return field;
}

void ZMTextField::initFromStoryboard()
{
    TextField::initFromStoryboard();
    setHidesAccessory(false);
    // When they run in the order added, a change is first cut to maxChars, then written to the
    // target, then validated, so validation sees the stored value.
    addTarget(this, "resetExitedFromKeyboard", ControlEventEditingDidBegin, [this](auto&) { resetExitedFromKeyboard(); });
    addTarget(this, "enforceLength", ControlEventEditingChanged, [this](auto&) { enforceLength(); });
    addTarget(this, "updateTarget", ControlEventEditingChanged, [this](auto&) { updateTarget(); });
    addTarget(this, "validate", ControlEventEditingChanged, [this](auto&) { validate(); });
    addTarget(this, "trim", ControlEventEditingDidEndOnExit, [this](auto&) { trim(); });
    addTarget(this, "editNextField", ControlEventEditingDidEnd, [this](auto&) { editNextField(); });
    setBackgroundColor(platform::graphics::Color::clear());
    setStyleForWhiteLabel(*this, true);
}

std::optional<std::string> ZMTextField::longValidationMessage() const
{
    // The target is held weakly, so once it is gone both messages are nothing.
    auto target = m_target.lock();
    return target ? target->validationMessageForKey(m_targetProperty, true) : std::nullopt;
}

std::optional<std::string> ZMTextField::shortValidationMessage() const
{
    auto target = m_target.lock();
    return target ? target->validationMessageForKey(m_targetProperty, false) : std::nullopt;
}

void ZMTextField::setTarget(const std::shared_ptr<ZMModelValidatable>& target)
{
    m_target = target;
    updateField();
    if (!target || !m_keyPathForInitialValue)
        return;
    // A non-empty string at the key path replaces the bound text and disables the field when
    // disableIfPopulated is set. An empty or non-string value leaves what updateField set.
    auto initial = valueForKeyPath(*target, *m_keyPathForInitialValue);
    if (initial.is_string() && !initial.get<std::string>().empty()) {
        setText(initial.get<std::string>());
        setEnabled(!m_disableIfPopulated);
    }
}

void ZMTextField::updateField()
{
    // With this flag the field neither reads the property nor validates, so the text stays as it
    // was.
    if (m_dontBindInitialValue)
        return;
    if (auto target = m_target.lock(); target && !m_targetProperty.empty()) {
        auto value = target->valueForKey(m_targetProperty);
        // A missing or non-string property empties the field.
        setText(value.is_string() ? value.get<std::string>() : std::string {});
    }
    // Only a non-empty text is validated, so a blank field shows no message or icon when it is
    // bound.
    if (!text().empty())
        validate();
}

void ZMTextField::updateTarget()
{
    // Holds a strong reference to the field for the rest of the call, while the dependent fields
    // run their own updates.
    auto self = sharedAs<ZMTextField>();
    if (auto target = m_target.lock(); target && !m_targetProperty.empty())
        target->setValueForKey(m_targetProperty, text());
    // Each dependent field loses its icon without animation, is emptied and writes the empty text
    // to its own target. That write in turn empties that field's own dependents.
    for (auto& weak : m_clearFieldsWhenChanged) {
        if (auto field = weak.lock()) {
            field->setAccessoryAnimate(AccessoryNone, false);
            field->setText("");
            field->updateTarget();
        }
    }
}

void ZMTextField::validate()
{
    auto self = sharedAs<ZMTextField>();
    if (auto target = m_target.lock(); target && !m_targetProperty.empty()) {
        auto message = target->validationMessageForKey(m_targetProperty, false);
        setMessage(message);
        // No message means valid, any message means invalid, and the remote marker means no icon.
        unsigned state = message ? AccessoryInvalid : AccessoryValid;
        if (isSentinel(message))
            state = AccessoryNone;
        setAccessoryAnimate(state, true);
    }
    // Linked controls refresh after this field, whether or not this field has a target.
    for (auto& weak : m_validateFieldsWhenValidated) {
        if (auto control = weak.lock())
            control->validate();
    }
}

void ZMTextField::setMessage(std::optional<std::string> message)
{
    // With messages hidden, the message is still stored for message(), but the label is removed
    // and nothing is shown.
    if (m_hidesValidationMessage) {
        m_message = std::move(message);
        if (m_messageLabel) {
            m_messageLabel->removeFromSuperview();
            m_messageLabel = nullptr;
        }
        return;
    }
    // An unchanged message returns before any label work, so repeated validation does not replay
    // the fade.
    if (message == m_message)
        return;
    m_message = message;
    auto container = superview();
    if (!m_messageLabel && container) {
        auto frame = this->frame();
        // The label sits just under the field and reaches 200 points further left. Example: a
        // field at x 100, y 50, width 200, height 30 gives a label at x -100, y 80, width 400,
        // height 20. Right-aligned text ends at the field's right edge.
        m_messageLabel = std::make_shared<Label>(Rect::make(frame.x() - 200, frame.y() + frame.height(), frame.width() + 200, 20));
        m_messageLabel->setTextAlignment(TextAlignment::Right);
        m_messageLabel->setTextColor(platform::graphics::Color::white());
        setStyleClasses(*m_messageLabel, "inlineValidation");
        container->addSubview(m_messageLabel);
        m_messageLabel->setAlpha(0);
    }
    if (isSentinel(message))
        setAccessory(AccessoryNone);
    auto label = m_messageLabel;
    if (!label)
        return;
    std::string shown = isSentinel(message) && m_remoteValidationMessage ? *m_remoteValidationMessage : message.value_or("");
    // Each call takes a new number; only the fade whose number is still current sets its text.
    auto generation = ++m_messageGeneration;
    std::weak_ptr<ZMTextField> weakSelf = sharedAs<ZMTextField>();
    // An empty label has nothing to fade out, so the new text goes in at once.
    auto duration = label->text().empty() ? platform::dispatch::Duration::zero() : platform::dispatch::Duration(fade);
    Animation::animate(duration, [label] { label->setAlpha(0); }, [weakSelf, label, shown, generation](bool) {
        auto self = weakSelf.lock();
        // A later message has its own fade; the older one does not overwrite it.
        if (self && self->m_messageGeneration != generation)
            return;
        label->setText(shown);
        label->setAlpha(0);
        Animation::animate(fade, [label] { label->setAlpha(1); });
    });
}

void ZMTextField::setAccessoryAnimate(unsigned state, bool animate)
{
    // A repeated state or a field with hidden icons leaves the current view and the enabled state
    // unchanged.
    if (state == m_accessory || m_hidesAccessory)
        return;
    m_accessory = state;
    std::shared_ptr<View> accessory;
    // AccessoryNone makes no view, so the fade below only removes the previous icon.
    if (state == AccessoryBusy) {
        auto spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::White);
        spinner->startAnimating();
        accessory = spinner;
    } else if (state == AccessoryValid || state == AccessoryInvalid) {
        accessory = std::make_shared<ImageView>(Image::named(state == AccessoryValid ? "valid" : "invalid"));
    }
    if (accessory) {
        accessory->setContentMode(ContentMode::Center);
        // Without a right container the view gets a 30-point frame but is not added to any view.
        accessory->setFrame(m_rightContainer ? m_rightContainer->bounds() : Rect::make(0, 0, 30, 30));
        accessory->setAlpha(0);
        if (m_rightContainer)
            m_rightContainer->addSubview(accessory);
    }
    auto previous = m_currentAccessory;
    // The new view is the current one at once, so a change during the fade replaces it and not
    // the view before it.
    m_currentAccessory = accessory;
    auto self = sharedAs<ZMTextField>();
    Animation::animate(animate ? platform::dispatch::Duration(fade) : platform::dispatch::Duration::zero(),
        [self, state, accessory, previous] {
            // setEnabled sets alpha 0.5 when disabled, and the next line then overrides it: a busy
            // field is disabled at 0.75, and any other state is enabled at 1.
            self->setEnabled(state != AccessoryBusy);
            self->setAlpha(state == AccessoryBusy ? 0.75 : 1.0);
            if (accessory)
                accessory->setAlpha(1);
            if (previous)
                previous->setAlpha(0);
        },
        [previous](bool) {
            if (previous)
                previous->removeFromSuperview();
        });
}

void ZMTextField::setEnabled(bool enabled)
{
    TextField::setEnabled(enabled);
    setAlpha(enabled ? 1.0 : 0.5);
}

void ZMTextField::setEnabledAnimated(bool enabled, bool animated)
{
    if (isEnabled() == enabled)
        return;
    auto self = sharedAs<ZMTextField>();
    Animation::animate(animated ? platform::dispatch::Duration(fade) : platform::dispatch::Duration::zero(), [self, enabled] { self->setEnabled(enabled); });
}

std::vector<std::shared_ptr<ZMTextField>> ZMTextField::clearFieldsWhenChanged() const
{
    std::vector<std::shared_ptr<ZMTextField>> fields;
    for (auto& weak : m_clearFieldsWhenChanged) {
        if (auto field = weak.lock())
            fields.push_back(field);
    }
    return fields;
}

void ZMTextField::setClearFieldsWhenChanged(std::vector<std::shared_ptr<ZMTextField>> fields)
{
    // Stored as weak references; the getters return only the fields still alive.
    m_clearFieldsWhenChanged.assign(fields.begin(), fields.end());
}

std::vector<std::shared_ptr<ZMValidatingControl>> ZMTextField::validateFieldsWhenValidated() const
{
    std::vector<std::shared_ptr<ZMValidatingControl>> controls;
    for (auto& weak : m_validateFieldsWhenValidated) {
        if (auto control = weak.lock())
            controls.push_back(control);
    }
    return controls;
}

void ZMTextField::setValidateFieldsWhenValidated(std::vector<std::shared_ptr<ZMValidatingControl>> controls)
{
    m_validateFieldsWhenValidated.assign(controls.begin(), controls.end());
}

void ZMTextField::setButtonBackground(std::shared_ptr<ZMButtonBackground> background)
{
    m_buttonBackground = background;
    // Each call makes a new one-tap recognizer and adds it to the given background.
    m_gesture = std::make_shared<TapGestureRecognizer>();
    m_gesture->setNumberOfTapsRequired(1);
    std::weak_ptr<ZMTextField> weakSelf = sharedAs<ZMTextField>();
    // The handler holds the field weakly, so the background's recognizer does not keep the field
    // alive.
    m_gesture->addTarget(this, "backgroundTapped:", [weakSelf](auto& sender) {
        if (auto self = weakSelf.lock())
            self->backgroundTapped(sender);
    });
    if (background)
        background->addGestureRecognizer(m_gesture);
}

void ZMTextField::setHidesAccessory(bool hides)
{
    m_hidesAccessory = hides;
    setRightViewMode(hides ? TextFieldViewMode::Never : TextFieldViewMode::Always);
    if (hides) {
        if (m_rightContainer)
            m_rightContainer->removeFromSuperview();
        m_rightContainer = nullptr;
        setRightView(nullptr);
    } else {
        // A fixed 30-by-30 container becomes the right view, and accessory icons are sized to its
        // bounds.
        m_rightContainer = std::make_shared<View>(Rect::make(0, 0, 30, 30));
        setRightView(m_rightContainer);
    }
}

void ZMTextField::addInputAccessory()
{
    if (m_hidesInputAccessoryView)
        return;
    auto bar = ZMNumberPadAccessoryView::create();
    bar->setParent(sharedAs<ZMTextField>());
    setInputAccessoryView(bar);
}

void ZMTextField::setKeyboardType(KeyboardType type)
{
    TextField::setKeyboardType(type);
    if (type == KeyboardType::NumberPad)
        addInputAccessory();
}

void ZMTextField::setInputView(std::shared_ptr<View> view)
{
    // Checked before the move, because view is empty afterwards. A null input view adds no bar.
    bool attach = view != nullptr;
    TextField::setInputView(std::move(view));
    if (attach)
        addInputAccessory();
}

void ZMTextField::setReturnKeyType(ReturnKeyType type)
{
    TextField::setReturnKeyType(type);
    // Only a bar that is already attached is retitled, so the keyboard type must be set before the
    // return key.
    auto bar = std::dynamic_pointer_cast<ZMNumberPadAccessoryView>(inputAccessoryView());
    if (bar && type == ReturnKeyType::Done && bar->nextButton()) {
        auto button = bar->nextButton();
        button->setTitle("Done", ControlStateNormal);
        button->titleLabel()->setFont(platform::graphics::Font::boldSystemFont(button->titleLabel()->font().pointSize()));
    }
}

void ZMTextField::setHidesInputAccessoryView(bool hides)
{
    m_hidesInputAccessoryView = hides;
    if (hides)
        setInputAccessoryView(nullptr);
}

void ZMTextField::setPlaceholderColor(std::optional<platform::graphics::Color> color)
{
    m_placeholderColor = color;
    // Without placeholder text the color is only stored.
    if (placeholder().empty())
        return;
    setAttributedPlaceholder(AttributedPlaceholder { placeholder(), color, font() });
}

void ZMTextField::enforceLength()
{
    // maxChars 0 means no limit. The length is counted in UTF-16 units: with maxChars 5, "abcdefg"
    // becomes "abcde".
    if (m_maxChars > 0 && platform::foundation::utf16Length(text()) > m_maxChars)
        setText(platform::foundation::utf16Prefix(text(), m_maxChars));
}

void ZMTextField::trim()
{
    // The trimmed text is validated here, when the return key ends editing.
    setText(trimmed(text()));
    validate();
}

void ZMTextField::editNextField()
{
    // Set before focus moves; resetExitedFromKeyboard clears it when editing begins again.
    m_exitedFromKeyboard = true;
    if (auto next = m_nextField.lock())
        next->becomeFirstResponder();
    else
        resignFirstResponder();
}

void ZMTextField::backgroundTapped(const std::shared_ptr<platform::ui::Object>&)
{
    becomeFirstResponder();
}
