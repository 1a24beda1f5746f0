/*
 * Maps the storyboard spellings of three text-input traits onto their enum values through the
 * decoder's enumeration lookup, each result an optional, and tells which keyboard types show a
 * return key.
 */
#include "Platform/ui/TextInputTraits.h"

#include "Platform/ui/StoryboardDecoder.h"

namespace platform::ui {

// Eleven spellings, one per KeyboardType, read from the attribute named by key.
std::optional<KeyboardType> decodeKeyboardType(StoryboardDecoder& decoder, const std::string& key)
{
    return decoder.enumeration<KeyboardType>(key,
        { { "default", KeyboardType::Default }, { "asciiCapable", KeyboardType::ASCIICapable },
            { "numbersAndPunctuation", KeyboardType::NumbersAndPunctuation }, { "URL", KeyboardType::URL },
            { "numberPad", KeyboardType::NumberPad }, { "phonePad", KeyboardType::PhonePad },
            { "namePhonePad", KeyboardType::NamePhonePad }, { "emailAddress", KeyboardType::EmailAddress },
            { "decimalPad", KeyboardType::DecimalPad }, { "twitter", KeyboardType::Twitter },
            { "webSearch", KeyboardType::WebSearch } });
}

// Twelve spellings, one per ReturnKeyType.
std::optional<ReturnKeyType> decodeReturnKeyType(StoryboardDecoder& decoder, const std::string& key)
{
    return decoder.enumeration<ReturnKeyType>(key,
        { { "default", ReturnKeyType::Default }, { "go", ReturnKeyType::Go }, { "google", ReturnKeyType::Google },
            { "join", ReturnKeyType::Join }, { "next", ReturnKeyType::Next }, { "route", ReturnKeyType::Route },
            { "search", ReturnKeyType::Search }, { "send", ReturnKeyType::Send }, { "yahoo", ReturnKeyType::Yahoo },
            { "done", ReturnKeyType::Done }, { "emergencyCall", ReturnKeyType::EmergencyCall },
            { "continue", ReturnKeyType::Continue } });
}

// Only three spellings, matching the three content types the kit knows.
std::optional<TextContentType> decodeTextContentType(StoryboardDecoder& decoder, const std::string& key)
{
    return decoder.enumeration<TextContentType>(key,
        { { "unspecified", TextContentType::Unspecified }, { "creditCardNumber", TextContentType::CreditCardNumber },
            { "creditCardSecurityCode", TextContentType::CreditCardSecurityCode } });
}

// Only NumberPad, PhonePad and DecimalPad give false; NamePhonePad gives true, as does every other
// type.
bool keyboardHasReturnKey(KeyboardType type)
{
    return type != KeyboardType::NumberPad && type != KeyboardType::PhonePad && type != KeyboardType::DecimalPad;
}

}
