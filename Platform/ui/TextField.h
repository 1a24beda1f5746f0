#pragma once

#include "Platform/graphics/Font.h"
#include "Platform/ui/Control.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/TextInputTraits.h"

namespace platform::ui {

class TextField;

// What a text field asks and tells its delegate. Every member has the platform's default.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
    virtual void textFieldDidBeginEditing(TextField&) { }
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    virtual void textFieldDidEndEditing(TextField&) { }
    // A keystroke (or paste) replaces `range` (UTF-16 units) with `replacement`; false refuses it.
    virtual bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange /*range*/, const std::string& /*replacement*/) { return true; }
    virtual bool textFieldShouldClear(TextField&) { return true; }
    virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// A text with a placeholder in one colour and font.
struct AttributedPlaceholder {
    std::string text;
    std::optional<graphics::Color> color;
    std::optional<graphics::Font> font;
};

enum class TextFieldViewMode {
    Never,
    WhileEditing,
    UnlessEditing,
    Always,
};

// A one-line text input. Setting its text in code sends no event; the user's editing sends
// editing began, changed (each keystroke), ended on exit (the return key) and ended. Its
// keyboard comes up while it is the first responder.
class TextField : public Control {
    ZUMI_UI_OBJECT(TextField, Control)
public:
    TextField() = default;
    explicit TextField(Rect frame);

    const std::string& text() const { return m_text; }
    virtual void setText(std::string text)
    {
        m_text = std::move(text);
        m_textUnits.reset();
    }
    const std::string& placeholder() const { return m_placeholder; }
    virtual void setPlaceholder(std::string placeholder);
    const std::optional<AttributedPlaceholder>& attributedPlaceholder() const { return m_attributedPlaceholder; }
    virtual void setAttributedPlaceholder(std::optional<AttributedPlaceholder> placeholder);

    const graphics::Font& font() const { return m_font; }
    virtual void setFont(graphics::Font font) { m_font = std::move(font); }
    std::optional<graphics::Color> textColor() const { return m_textColor; }
    virtual void setTextColor(std::optional<graphics::Color> color) { m_textColor = color; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    bool isSecureTextEntry() const { return m_secure; }
    void setSecureTextEntry(bool secure) { m_secure = secure; }
    TextContentType textContentType() const { return m_contentType; }
    void setTextContentType(TextContentType type) { m_contentType = type; }

    // The text as a snapshot of the field shows it; a snapshot is text that ends up in logs, so it
    // holds no card data: a secure field or a card's security code shows a star for each
    // character, a card number only its last four digits. text() gives the whole text to whoever
    // asks the field itself.
    std::string displayedText() const { return masked(m_text); }
    // Any text as this field would show it (what is typed into it, say).
    std::string masked(const std::string& text) const;

    KeyboardType keyboardType() const { return m_keyboardType; }
    virtual void setKeyboardType(KeyboardType type) { m_keyboardType = type; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    virtual void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    std::shared_ptr<View> inputView() const override { return m_inputView; }
    virtual void setInputView(std::shared_ptr<View> view) { m_inputView = std::move(view); }
    std::shared_ptr<View> inputAccessoryView() const override { return m_inputAccessoryView; }
    virtual void setInputAccessoryView(std::shared_ptr<View> view) { m_inputAccessoryView = std::move(view); }

    std::shared_ptr<View> rightView() const { return m_rightView; }
    virtual void setRightView(std::shared_ptr<View> view);
    TextFieldViewMode rightViewMode() const { return m_rightViewMode; }
    void setRightViewMode(TextFieldViewMode mode) { m_rightViewMode = mode; }
    std::shared_ptr<View> leftView() const { return m_leftView; }
    virtual void setLeftView(std::shared_ptr<View> view);

    std::shared_ptr<TextFieldDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { m_delegate = delegate; }

    bool isEditing() const { return m_editing; }

    // The user's keyboard, while the field is the first responder. Each call is one keystroke
    // (or paste); the delegate may refuse it. Returns whether the text changed.
    bool insertText(const std::string& text);
    bool deleteBackward();
    // The user selects everything and deletes it.
    bool clearText();
    // The return key: the delegate's textFieldShouldReturn, then the editing-ended-on-exit
    // actions; when the field has any, it then resigns (and its editing ends).
    void returnKeyPressed();

    bool canBecomeFirstResponder() const override;
    bool canResignFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool isTextInput() const override { return true; }
    void userTap() override;

    std::optional<std::string> snapshotText() const override;
    void decodeStoryboardProperties(StoryboardDecoder&) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    bool replace(TextRange range, const std::string& replacement);
    // The text's length in UTF-16 units, counted once and kept while keystrokes add to the end.
    size_t textUnits() const;

    std::string m_text;
    mutable std::optional<size_t> m_textUnits;
    std::string m_placeholder;
    std::optional<AttributedPlaceholder> m_attributedPlaceholder;
    graphics::Font m_font = graphics::Font::systemFont(17);
    std::optional<graphics::Color> m_textColor = graphics::Color::black();
    TextAlignment m_alignment { TextAlignment::Natural };
    bool m_secure { false };
    TextContentType m_contentType { TextContentType::Unspecified };
    KeyboardType m_keyboardType { KeyboardType::Default };
    ReturnKeyType m_returnKeyType { ReturnKeyType::Default };
    std::shared_ptr<View> m_inputView;
    std::shared_ptr<View> m_inputAccessoryView;
    std::shared_ptr<View> m_rightView;
    TextFieldViewMode m_rightViewMode { TextFieldViewMode::Never };
    std::shared_ptr<View> m_leftView;
    std::weak_ptr<TextFieldDelegate> m_delegate;
    bool m_editing { false };
};

}
