/*
 * Declares TextView, an editable text view of several lines, and TextViewDelegate, whose hooks it
 * consults at each editing step. The delegate is held weakly, so the view never keeps it alive,
 * and each hook defaults to allowing or doing nothing. insertText, deleteBackward and
 * returnKeyPressed all feed a private replace, which works only while m_editing is true, that is
 * between didBecomeFirstResponder and didResignFirstResponder. Appearance and input-trait fields
 * are stored values, read by the snapshot and set by storyboard decoding.
 */
#pragma once

#include "Platform/graphics/Font.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/TextInputTraits.h"
#include "Platform/ui/View.h"

namespace platform::ui {

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    // Returning false keeps the view from becoming first responder.
    virtual bool textViewShouldBeginEditing(TextView&) { return true; }
    virtual void textViewDidBeginEditing(TextView&) { }
    // Returning false makes canResignFirstResponder false, so the view keeps focus unless forced.
    virtual bool textViewShouldEndEditing(TextView&) { return true; }
    virtual void textViewDidEndEditing(TextView&) { }
    // A keystroke replaces `range` (UTF-16 units) with `text`; the return key types "\n".
    virtual bool textViewShouldChangeTextInRangeReplacementText(TextView&, TextRange /*range*/, const std::string& /*text*/) { return true; }
    virtual void textViewDidChange(TextView&) { }
};

// A text of several lines that the user can edit while it is the first responder.
class TextView : public View {
    ZUMI_UI_OBJECT(TextView, View)
public:
    TextView() = default;
    explicit TextView(Rect frame);

    const std::string& text() const { return m_text; }
    // Sets the text directly, asks no delegate and sends no textViewDidChange, whether or not the
    // view is editing.
    virtual void setText(std::string text) { m_text = std::move(text); }
    const graphics::Font& font() const { return m_font; }
    void setFont(graphics::Font font) { m_font = std::move(font); }
    std::optional<graphics::Color> textColor() const { return m_textColor; }
    void setTextColor(std::optional<graphics::Color> color) { m_textColor = color; }
    TextAlignment textAlignment() const { return m_alignment; }
    void setTextAlignment(TextAlignment alignment) { m_alignment = alignment; }
    bool isEditable() const { return m_editable; }
    // Checked only when focus is sought; a view already editing keeps accepting keystrokes after
    // setEditable(false).
    void setEditable(bool editable) { m_editable = editable; }

    KeyboardType keyboardType() const { return m_keyboardType; }
    void setKeyboardType(KeyboardType type) { m_keyboardType = type; }
    ReturnKeyType returnKeyType() const { return m_returnKeyType; }
    void setReturnKeyType(ReturnKeyType type) { m_returnKeyType = type; }
    // Handed back as stored; either may be null.
    std::shared_ptr<View> inputView() const override { return m_inputView; }
    void setInputView(std::shared_ptr<View> view) { m_inputView = std::move(view); }
    std::shared_ptr<View> inputAccessoryView() const override { return m_inputAccessoryView; }
    void setInputAccessoryView(std::shared_ptr<View> view) { m_inputAccessoryView = std::move(view); }

    // Null once the delegate has been destroyed, since only a weak reference is kept.
    std::shared_ptr<TextViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<TextViewDelegate>& delegate) { m_delegate = delegate; }

    // True from didBecomeFirstResponder until didResignFirstResponder; replace refuses edits at
    // other times.
    bool isEditing() const { return m_editing; }

    // The user's keyboard, while the view is the first responder; the delegate may refuse a
    // keystroke. The return key types "\n".
    bool insertText(const std::string& text);
    // False on empty text, when not editing, or when the delegate refuses.
    bool deleteBackward();
    // Ignores whether the insert was refused.
    void returnKeyPressed() { insertText("\n"); }

    bool canBecomeFirstResponder() const override;
    bool canResignFirstResponder() const override;
    bool becomeFirstResponder() override;
    bool isTextInput() const override { return true; }

    std::optional<std::string> snapshotText() const override;
    void decodeStoryboardProperties(StoryboardDecoder&) override;

protected:
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

private:
    // Shared by every keystroke; false when not editing or vetoed, true once m_text is changed.
    bool replace(TextRange range, const std::string& text);

    std::string m_text;
    // Twelve-point system font until set.
    graphics::Font m_font = graphics::Font::systemFont(12);
    // Black by default; an empty optional is allowed.
    std::optional<graphics::Color> m_textColor = graphics::Color::black();
    TextAlignment m_alignment { TextAlignment::Natural };
    bool m_editable { true };
    KeyboardType m_keyboardType { KeyboardType::Default };
    ReturnKeyType m_returnKeyType { ReturnKeyType::Default };
    std::shared_ptr<View> m_inputView;
    std::shared_ptr<View> m_inputAccessoryView;
    std::weak_ptr<TextViewDelegate> m_delegate;
    bool m_editing { false };
};

}
