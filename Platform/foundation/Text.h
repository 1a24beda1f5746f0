#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Text helpers shared by every layer: ASCII case and white space (for protocol words, header
// names, colour names, country codes) and UTF-16 counting (the platform counts characters in
// UTF-16 units). Texts are UTF-8; none of these look at a locale.
namespace platform::foundation {

// Blank, tab, line feed, carriage return, vertical tab and form feed: what std::isspace takes in
// the C locale.
inline constexpr std::string_view asciiWhiteSpace = " \t\n\r\v\f";

// The text without the leading and trailing characters of `whiteSpace`.
std::string_view trimmedView(std::string_view text, std::string_view whiteSpace = asciiWhiteSpace);
std::string trimmed(std::string_view text, std::string_view whiteSpace = asciiWhiteSpace);

constexpr bool isAsciiUpper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isAsciiLower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool isAsciiLetter(char c) { return isAsciiUpper(c) || isAsciiLower(c); }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr char toAsciiLower(char c) { return isAsciiUpper(c) ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char toAsciiUpper(char c) { return isAsciiLower(c) ? static_cast<char>(c - 'a' + 'A') : c; }

// The text with A-Z lower-cased; every other byte stays.
std::string asciiLowercased(std::string_view text);
// Equal when the texts differ at most in the case of A-Z.
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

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

// The ranges a keyboard edits: the empty range at the end (where typing goes), the last character
// (what the delete key takes; empty for an empty text) and the whole text.
TextRange endOfText(std::string_view text);
TextRange lastCharacterRange(std::string_view text);
TextRange wholeTextRange(std::string_view text);

}
