/*
 * Runs TextView's editing cycle. Focus comes through becomeFirstResponder, which needs
 * canBecomeFirstResponder and the delegate's consent. The responder hooks then set m_editing and
 * tell the delegate. Every keystroke ends in replace, which acts only while editing and lets the
 * delegate veto before the UTF-16 range is spliced. So typing, deletion and the return key all
 * reach the delegate the same way.
 */
#include "Platform/ui/TextView.h"

#include "Platform/ui/TextDecoding.h"

namespace platform::ui {

TextView::TextView(Rect frame)
    : View(frame)
{
}

bool TextView::canBecomeFirstResponder() const
{
    // An editable view that is outside any window cannot take focus.
    return m_editable && window() != nullptr;
}

bool TextView::canResignFirstResponder() const
{
    auto delegate = m_delegate.lock();
    // A missing or expired delegate never blocks resigning.
    return !delegate || delegate->textViewShouldEndEditing(const_cast<TextView&>(*this));
}

bool TextView::becomeFirstResponder()
{
    // Already focused: succeed without asking the delegate again.
    if (isFirstResponder())
        return true;
    if (!canBecomeFirstResponder())
        return false;
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textViewShouldBeginEditing(*this))
        return false;
    return View::becomeFirstResponder();
}

void TextView::didBecomeFirstResponder()
{
    // A strong reference held for the call, so the view outlives a delegate that drops its own
    // references to it.
    auto self = sharedAs<TextView>();
    m_editing = true;
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidBeginEditing(*this);
}

void TextView::didResignFirstResponder()
{
    auto self = sharedAs<TextView>();
    m_editing = false;
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidEndEditing(*this);
}

bool TextView::replace(TextRange range, const std::string& text)
{
    // Outside editing, every keystroke is refused before the delegate is asked.
    if (!m_editing)
        return false;
    auto self = sharedAs<TextView>();
    if (auto delegate = m_delegate.lock(); delegate && !delegate->textViewShouldChangeTextInRangeReplacementText(*this, range, text))
        return false;
    // Example: "abc" with the range over its second character and "X" gives "aXc"; the range
    // counts UTF-16 units.
    m_text = foundation::replacingUtf16Range(m_text, range, text);
    if (auto delegate = m_delegate.lock())
        delegate->textViewDidChange(*this);
    return true;
}

bool TextView::insertText(const std::string& text)
{
    // The range sits at the end of m_text, so typed text is appended.
    return replace(foundation::endOfText(m_text), text);
}

bool TextView::deleteBackward()
{
    // Nothing to delete: false, and the delegate is not asked.
    if (m_text.empty())
        return false;
    // Replacing the last character's range with an empty string deletes it; the delegate sees an
    // empty replacement.
    return replace(foundation::lastCharacterRange(m_text), "");
}

std::optional<std::string> TextView::snapshotText() const
{
    std::string line = "text \"" + m_text + "\"";
    if (m_editing)
        line += " (editing)";
    return line;
}

void TextView::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    // Base view properties first, then text style, editability and input traits.
    View::decodeStoryboardProperties(decoder);
    decodeTextStyle(decoder, *this);
    if (auto editable = decoder.boolean("editable"))
        setEditable(*editable);
    decodeTextInputTraits(decoder, *this);
}

}
