#pragma once

#include "Platform/ui/Label.h"
#include "Platform/ui/StoryboardDecoder.h"
#include "Platform/ui/TextInputTraits.h"

namespace platform::ui {

// The text attributes a storyboard gives a label, a text field or a text view: "text", "font",
// "textColor" and "textAlignment".
template<typename TextHolder>
void decodeTextStyle(StoryboardDecoder& decoder, TextHolder& holder)
{
    if (auto text = decoder.string("text"))
        holder.setText(*text);
    if (auto font = decoder.font("font"))
        holder.setFont(*font);
    if (auto color = decoder.color("textColor"))
        holder.setTextColor(*color);
    if (auto alignment = decodeTextAlignment(decoder, "textAlignment"))
        holder.setTextAlignment(*alignment);
}

// The keyboard a storyboard gives a text field or a text view: "keyboardType" and "returnKeyType".
template<typename TextInput>
void decodeTextInputTraits(StoryboardDecoder& decoder, TextInput& input)
{
    if (auto type = decodeKeyboardType(decoder, "keyboardType"))
        input.setKeyboardType(*type);
    if (auto type = decodeReturnKeyType(decoder, "returnKeyType"))
        input.setReturnKeyType(*type);
}

}
