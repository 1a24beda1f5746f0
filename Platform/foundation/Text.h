#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ui {

// A range of a text in UTF-16 units, as the platform counts characters.
struct TextRange {
    size_t location { 0 };
    size_t length { 0 };
    bool operator==(const TextRange&) const = default;
};

// The length of a UTF-8 text in UTF-16 units (a character outside the basic plane counts two).
// Invalid bytes count one unit each.
size_t utf16Length(std::string_view text);

// The longest beginning of the text that holds at most `units` UTF-16 units; a character is never
// cut in half.
std::string utf16Prefix(std::string_view text, size_t units);

// The text with the range (in UTF-16 units) replaced; a range past the end is clipped.
std::string replacingUtf16Range(std::string_view text, TextRange range, std::string_view replacement);

// The text split into its characters (code points), as a keyboard types them one by one.
std::vector<std::string> characters(std::string_view text);

}
