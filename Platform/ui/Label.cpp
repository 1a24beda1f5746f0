/*
 * Label behaviour: touches off in both constructors, a snapshot line for non-empty text, and
 * storyboard decoding of text style, alignment names and line count on top of View's own keys.
 */
#include "Platform/ui/Label.h"

#include "Platform/ui/TextDecoding.h"

#include <limits>

namespace platform::ui {

Label::Label()
{
    setUserInteractionEnabled(false);
}

Label::Label(Rect frame)
    : View(frame)
{
    setUserInteractionEnabled(false);
}

std::optional<std::string> Label::snapshotText() const
{
    // An empty label gives no snapshot line at all.
    if (m_text.empty())
        return std::nullopt;
    return "label \"" + m_text + "\"";
}

std::optional<TextAlignment> decodeTextAlignment(StoryboardDecoder& decoder, const std::string& key)
{
    // Maps the five storyboard names onto TextAlignment.
    return decoder.enumeration<TextAlignment>(key,
        { { "left", TextAlignment::Left }, { "center", TextAlignment::Center }, { "right", TextAlignment::Right },
            { "justified", TextAlignment::Justified }, { "natural", TextAlignment::Natural } });
}

void Label::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    View::decodeStoryboardProperties(decoder);
    decodeTextStyle(decoder, *this);
    // The line count is taken from 0 to the largest int and stored as a long.
    if (auto lines = decoder.integer("numberOfLines", 0, std::numeric_limits<int>::max()))
        setNumberOfLines(static_cast<long>(*lines));
}

}
