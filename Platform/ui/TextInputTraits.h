#pragma once

#include "Platform/foundation/Text.h"

#include <optional>
#include <string>

namespace platform::ui {

class StoryboardDecoder;

// Edited ranges count UTF-16 units, as the platform counts characters.
using foundation::TextRange;

// Keyboard types, as the platform numbers them.
enum class KeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7,
    DecimalPad = 8,
    Twitter = 9,
    WebSearch = 10,
};

// Return-key types, as the platform numbers them.
enum class ReturnKeyType {
    Default = 0,
    Go = 1,
    Google = 2,
    Join = 3,
    Next = 4,
    Route = 5,
    Search = 6,
    Send = 7,
    Yahoo = 8,
    Done = 9,
    EmergencyCall = 10,
    Continue = 11,
};

// What a field holds, as the platform names it (the subset the kit uses). A field that holds card
// data keeps it out of what it shows in a snapshot.
enum class TextContentType {
    Unspecified,
    CreditCardNumber,
    CreditCardSecurityCode,
};

std::optional<KeyboardType> decodeKeyboardType(StoryboardDecoder&, const std::string& key);
std::optional<ReturnKeyType> decodeReturnKeyType(StoryboardDecoder&, const std::string& key);
std::optional<TextContentType> decodeTextContentType(StoryboardDecoder&, const std::string& key);

// Whether a keyboard of that type has a return key (the number pads have none).
bool keyboardHasReturnKey(KeyboardType type);

}
