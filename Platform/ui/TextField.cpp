/*
 * Drives a one-line field's editing. Becoming first responder, with the delegate's consent, turns
 * on m_editing, and only while it is on does replace accept keystrokes, ask the delegate and send
 * the editing-changed event. The text's UTF-16 length is cached in m_textUnits: appends update it,
 * while other edits and setText drop it so that it is counted again. The plain and attributed
 * placeholders are kept in step, and masked hides secure and card text for snapshots. Storyboard
 * decoding reads the control's keys first, then the text, placeholder, security and keyboard keys.
 */
#include "Platform/ui/TextField.h"

#include "Platform/ui/TextDecoding.h"

#include <algorithm>

namespace platform::ui {

TextField::TextField(Rect frame)
{
    setFrame(frame);
}

void TextField::setPlaceholder(std::string placeholder)
{
    m_placeholder = std::move(placeholder);
    // An empty placeholder also clears the attributed one. Otherwise the attributed placeholder
    // gets the text with no colour or font.
    if (m_placeholder.empty())
        m_attributedPlaceholder.reset();
    else
        m_attributedPlaceholder = AttributedPlaceholder { m_placeholder, std::nullopt, std::nullopt };
}

void TextField::setAttributedPlaceholder(std::optional<AttributedPlaceholder> placeholder)
{
    m_attributedPlaceholder = std::move(placeholder);
    // Keeps the plain placeholder equal to the attributed text; none gives an empty placeholder.
    m_placeholder = m_attributedPlaceholder ? m_attributedPlaceholder->text : std::string {};
}

void TextField::setRightView(std::shared_ptr<View> view)
{
    // Setting the same view again returns early, so it is not removed and added back.
    if (m_rightView == view)
        return;
    // The old view is removed only while this field is still its superview; a view already moved
    // elsewhere stays where it is.
    if (m_rightView && m_rightView->superview().get() == this)
        m_rightView->removeFromSuperview();
    m_rightView = std::move(view);
    if (m_rightView)
        addSubview(m_rightView);
}

void TextField::setLeftView(std::shared_ptr<View> view)
{
    if (m_leftView == view)
        return;
    if (m_leftView && m_leftView->superview().get() == this)
        m_leftView->removeFromSuperview();
    m_leftView = std::move(view);
    if (m_leftView)
        addSubview(m_leftView);
}

bool TextField::canBecomeFirstResponder() const
{
    return isEnabled() && window() != nullptr;
}

bool TextField::canResignFirstResponder() const
{
    auto delegate = m_delegate.lock();
    // With no delegate, resigning is always allowed. The const_cast is there because the delegate
    // takes a non-const field.
    return !delegate || delegate->textFieldShouldEndEditing(const_cast<TextField&>(*this));
}

bool TextField::becomeFirstResponder()
{
    // A field that is already first responder returns true without asking the delegate again.
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textFieldShouldBeginEditing(*this))
        return false;
    return Control::becomeFirstResponder();
}

void TextField::didBecomeFirstResponder()
{
    auto self = sharedAs<TextField>();
    // The flag is set before the delegate call and the actions, so they see isEditing() as true.
    // In didResignFirstResponder they see it as false.
    m_editing = true;
    if (auto delegate = m_delegate.lock())
        delegate->textFieldDidBeginEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidBegin);
}

void TextField::didResignFirstResponder()
{
    auto self = sharedAs<TextField>();
    m_editing = false;
    if (auto delegate = m_delegate.lock())
        delegate->textFieldDidEndEditing(*this);
    sendActionsForControlEvents(ControlEventEditingDidEnd);
}

bool TextField::replace(TextRange range, const std::string& replacement)
{
    // A field that is not editing refuses every edit without asking the delegate, and sends no
    // event.
    if (!m_editing)
        return false;
    auto self = sharedAs<TextField>();
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textFieldShouldChangeCharactersInRangeReplacementString(*this, range, replacement))
        return false;
    // Typing and pasting add at the end: the text grows in place, so that a long paste typed in
    // keystroke by keystroke takes time in proportion to its length. Bytes that continue a
    // character could join a broken one at the end and change the count: they take the long way.
    auto units = textUnits();
    // A byte b continues a UTF-8 character when b & 0xC0 == 0x80. For example, 0xA9 & 0xC0 gives
    // 0x80, so such a replacement takes the general path.
    bool joinsNothing = replacement.empty() || (static_cast<unsigned char>(replacement.front()) & 0xC0) != 0x80;
    // For example, with text "ab" (2 units), insertText("c") gives the range {2, 0}: the text is
    // appended and the count becomes 3 without recounting.
    if (range.location == units && range.length == 0 && joinsNothing) {
        m_text += replacement;
        m_textUnits = units + foundation::utf16Length(replacement);
    } else {
        m_text = foundation::replacingUtf16Range(m_text, range, replacement);
        // The count is dropped here and counted again the next time textUnits is called.
        m_textUnits.reset();
    }
    // The event follows only an accepted change; a refusal by the delegate returns false before
    // this.
    sendActionsForControlEvents(ControlEventEditingChanged);
    return true;
}

size_t TextField::textUnits() const
{
    if (!m_textUnits)
        m_textUnits = foundation::utf16Length(m_text);
    return *m_textUnits;
}

bool TextField::insertText(const std::string& text)
{
    return replace({ textUnits(), 0 }, text);
}

bool TextField::deleteBackward()
{
    // Empty text returns false before replace, so the delegate is not asked and no event is sent.
    if (m_text.empty())
        return false;
    return replace(foundation::lastCharacterRange(m_text), "");
}

bool TextField::clearText()
{
    if (m_text.empty())
        return false;
    return replace(foundation::wholeTextRange(m_text), "");
}

void TextField::returnKeyPressed()
{
    if (!m_editing)
        return;
    auto self = sharedAs<TextField>();
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textFieldShouldReturn(*this))
        return;
    // The count is taken before the actions run, so the choice to resign rests on the actions
    // present at the keypress. With none, editing goes on.
    bool hasExitActions = actionCount(ControlEventEditingDidEndOnExit) > 0;
    sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    if (hasExitActions)
        resignFirstResponder();
}

void TextField::userTap()
{
    if (!isEnabled())
        return;
    becomeFirstResponder();
}

std::string TextField::masked(const std::string& text) const
{
    // One star for each UTF-16 unit, so "abc" gives "***" and a character outside the Basic
    // Multilingual Plane gives two stars.
    if (m_secure || m_contentType == TextContentType::CreditCardSecurityCode)
        return std::string(foundation::utf16Length(text), '*');
    if (m_contentType != TextContentType::CreditCardNumber)
        return text;
    auto digits = std::count_if(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
    std::string shown = text;
    for (auto& c : shown) {
        // The counter drops only on digits, because && short-circuits, so all but the last four
        // digits become stars: "4111 1111 1111 1234" has 16 digits and gives "**** **** ****
        // 1234", with the spaces kept.
        if (c >= '0' && c <= '9' && digits-- > 4)
            c = '*';
    }
    return shown;
}

std::optional<std::string> TextField::snapshotText() const
{
    std::string line;
    // The snapshot uses the masked text. The placeholder appears only when the text is empty.
    if (!m_text.empty())
        line = "field \"" + displayedText() + "\"";
    else if (!m_placeholder.empty())
        line = "field (placeholder \"" + m_placeholder + "\")";
    else
        line = "field \"\"";
    if (m_editing)
        line += " (editing)";
    if (!isEnabled())
        line += " (disabled)";
    return line;
}

void TextField::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    // Each step takes the keys it knows, so the decoder's finish can later reject any key that
    // none of them took.
    Control::decodeStoryboardProperties(decoder);
    decodeTextStyle(decoder, *this);
    if (auto placeholder = decoder.string("placeholder"))
        setPlaceholder(*placeholder);
    if (auto secure = decoder.boolean("secureTextEntry"))
        setSecureTextEntry(*secure);
    if (auto type = decodeTextContentType(decoder, "textContentType"))
        setTextContentType(*type);
    decodeTextInputTraits(decoder, *this);
}

}
