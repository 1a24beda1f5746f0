#pragma once

#include "Classes/UX/Views/ZMButtonBackground.h"
#include "Classes/UX/Views/ZMValidatingControl.h"
#include "Platform/ui/GestureRecognizer.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/TextField.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A text field bound to one text property of a model: it writes the user's text into the
// property on every change, reads it back when bound, shows the model's short message for it in
// a label under the field and a state icon at its right edge, and hands the focus on when
// editing ends. Made from the storyboard (or with create()); most of its settings are the
// storyboard's run-time attributes.
class ZMTextField : public platform::ui::TextField
    , public ZMValidatingControl {
    ZUMI_UI_OBJECT(ZMTextField, platform::ui::TextField)
public:
    // States of the right-edge icon.
    enum Accessory : unsigned {
        AccessoryNone = 0,
        AccessoryBusy = 1,
        AccessoryValid = 2,
        AccessoryInvalid = 3,
    };

    static void registerClass(platform::ui::ClassBuilder<ZMTextField>&);
    // A field made in code, set up as the storyboard sets one up.
    static std::shared_ptr<ZMTextField> create(platform::ui::Rect frame = {});

    // The set-up of a new field, after the storyboard has decoded its properties.
    void initFromStoryboard() override;

    // ZMValidatingControl.
    void validate() override;
    std::shared_ptr<ZMModelValidatable> target() const override { return m_target.lock(); }
    void setTarget(const std::shared_ptr<ZMModelValidatable>& target) override;
    const std::string& targetProperty() const override { return m_targetProperty; }
    void setTargetProperty(std::string property) override { m_targetProperty = std::move(property); }
    bool isValid() const override { return m_accessory == AccessoryValid; }
    std::optional<std::string> longValidationMessage() const override;
    std::optional<std::string> shortValidationMessage() const override;

    // Reads the bound property into the text and validates a non-empty text.
    void updateField();
    // Writes the text into the bound property and empties the dependent fields.
    void updateTarget();

    const std::optional<std::string>& message() const { return m_message; }
    void setMessage(std::optional<std::string> message);
    unsigned accessory() const { return m_accessory; }
    void setAccessory(unsigned state) { setAccessoryAnimate(state, false); }
    void setAccessoryAnimate(unsigned state, bool animate);

    // Enabled fields are opaque, disabled ones at alpha 0.5.
    void setEnabled(bool enabled) override;
    void setEnabledAnimated(bool enabled, bool animated);

    // Storyboard attributes and outlets.
    const std::optional<std::string>& keyPathForInitialValue() const { return m_keyPathForInitialValue; }
    void setKeyPathForInitialValue(std::optional<std::string> keyPath) { m_keyPathForInitialValue = std::move(keyPath); }
    bool dontBindInitialValue() const { return m_dontBindInitialValue; }
    void setDontBindInitialValue(bool dont) { m_dontBindInitialValue = dont; }
    bool disableIfPopulated() const { return m_disableIfPopulated; }
    void setDisableIfPopulated(bool disable) { m_disableIfPopulated = disable; }
    std::vector<std::shared_ptr<ZMTextField>> clearFieldsWhenChanged() const;
    void setClearFieldsWhenChanged(std::vector<std::shared_ptr<ZMTextField>> fields);
    std::vector<std::shared_ptr<ZMValidatingControl>> validateFieldsWhenValidated() const;
    void setValidateFieldsWhenValidated(std::vector<std::shared_ptr<ZMValidatingControl>> controls);
    std::shared_ptr<platform::ui::Responder> nextField() const { return m_nextField.lock(); }
    void setNextField(std::shared_ptr<platform::ui::Responder> next) { m_nextField = next; }
    std::shared_ptr<ZMButtonBackground> buttonBackground() const { return m_buttonBackground.lock(); }
    void setButtonBackground(std::shared_ptr<ZMButtonBackground> background);
    bool hidesAccessory() const { return m_hidesAccessory; }
    void setHidesAccessory(bool hides);
    bool hidesInputAccessoryView() const { return m_hidesInputAccessoryView; }
    void setHidesInputAccessoryView(bool hides);
    bool hidesValidationMessage() const { return m_hidesValidationMessage; }
    void setHidesValidationMessage(bool hides) { m_hidesValidationMessage = hides; }
    const std::optional<std::string>& remoteValidationMessage() const { return m_remoteValidationMessage; }
    void setRemoteValidationMessage(std::optional<std::string> message) { m_remoteValidationMessage = std::move(message); }
    unsigned maxChars() const { return m_maxChars; }
    void setMaxChars(unsigned maxChars) { m_maxChars = maxChars; }
    std::optional<platform::graphics::Color> placeholderColor() const { return m_placeholderColor; }
    void setPlaceholderColor(std::optional<platform::graphics::Color> color);

    // True after editing of the field has ended, false again when editing begins.
    bool exitedFromKeyboard() const { return m_exitedFromKeyboard; }

    // The keyboard: a number pad or an input view brings the number-pad bar (unless hidden);
    // the Done return key titles its button "Done" in bold.
    void setKeyboardType(platform::ui::KeyboardType type) override;
    void setInputView(std::shared_ptr<platform::ui::View> view) override;
    void setReturnKeyType(platform::ui::ReturnKeyType type) override;
    void addInputAccessory();

    // Inner parts (tests and the screens' layout).
    std::shared_ptr<platform::ui::View> rightContainer() const { return m_rightContainer; }
    std::shared_ptr<platform::ui::View> currentAccessory() const { return m_currentAccessory; }
    std::shared_ptr<platform::ui::Label> messageLabel() const { return m_messageLabel; }
    std::shared_ptr<platform::ui::TapGestureRecognizer> gesture() const { return m_gesture; }

    // Event handlers.
    void resetExitedFromKeyboard() { m_exitedFromKeyboard = false; }
    void enforceLength();
    void trim();
    void editNextField();
    void backgroundTapped(const std::shared_ptr<platform::ui::Object>& sender);

private:
    std::weak_ptr<ZMModelValidatable> m_target;
    std::string m_targetProperty;
    std::optional<std::string> m_keyPathForInitialValue;
    bool m_dontBindInitialValue { false };
    bool m_disableIfPopulated { false };
    std::vector<std::weak_ptr<ZMTextField>> m_clearFieldsWhenChanged;
    std::vector<std::weak_ptr<ZMValidatingControl>> m_validateFieldsWhenValidated;
    std::weak_ptr<platform::ui::Responder> m_nextField;
    std::weak_ptr<ZMButtonBackground> m_buttonBackground;
    bool m_hidesAccessory { false };
    bool m_hidesInputAccessoryView { false };
    bool m_hidesValidationMessage { false };
    std::optional<std::string> m_remoteValidationMessage;
    unsigned m_maxChars { 0 };
    std::optional<platform::graphics::Color> m_placeholderColor;
    std::optional<std::string> m_message;
    unsigned m_accessory { AccessoryNone };
    bool m_exitedFromKeyboard { false };

    std::shared_ptr<platform::ui::View> m_rightContainer;
    std::shared_ptr<platform::ui::View> m_currentAccessory;
    std::shared_ptr<platform::ui::Label> m_messageLabel;
    std::shared_ptr<platform::ui::TapGestureRecognizer> m_gesture;
    unsigned m_messageGeneration { 0 };
};
