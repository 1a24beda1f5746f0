/*
 * Walks UTF-8 texts one sequence at a time through stepAt, which UTF-16 counting, prefixes, range
 * replacement and character splitting share, so they all agree on where a character starts;
 * trimming and ASCII case work on bytes alone.
 */
#include "Platform/foundation/Text.h"

namespace platform::foundation {

namespace {

// The byte length of the UTF-8 sequence that starts at `i` and the UTF-16 units it stands for.
struct Step {
    size_t bytes;
    size_t units;
};

// Malformed input never stops a walk: a stray continuation byte, lead 0xC0 or 0xC1, a lead above
// 0xF4, a sequence cut off by the end or a bad continuation byte each advance one byte and count
// one unit.
Step stepAt(std::string_view text, size_t i)
{
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    if (lead >= 0xF5 || (lead >= 0x80 && lead < 0xC2))
        return { 1, 1 };
    if (i + length > text.size())
        return { 1, 1 };
    for (size_t k = 1; k < length; ++k) {
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
            return { 1, 1 };
    }
    // Only four-byte sequences need a surrogate pair; for example the bytes F0 9F 98 80 give {4,
    // 2}.
    return { length, length == 4 ? 2u : 1u };
}

// The byte offset at which `units` UTF-16 units have been passed (never inside a character).
size_t byteOffsetForUnits(std::string_view text, size_t units)
{
    size_t i = 0;
    size_t counted = 0;
    while (i < text.size()) {
        auto step = stepAt(text, i);
        // Stops before a character that would pass the limit: for "a" then a four-byte character
        // with units 2, "a" counts 1, then 1 + 2 > 2, so the offset is 1.
        if (counted + step.units > units)
            break;
        counted += step.units;
        i += step.bytes;
    }
    return i;
}

}

std::string_view trimmedView(std::string_view text, std::string_view whiteSpace)
{
    auto first = text.find_first_not_of(whiteSpace);
    // An empty text, or one made only of white space, gives an empty view.
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(whiteSpace);
    return text.substr(first, last - first + 1);
}

std::string trimmed(std::string_view text, std::string_view whiteSpace)
{
    return std::string(trimmedView(text, whiteSpace));
}

std::string asciiLowercased(std::string_view text)
{
    std::string result(text);
    for (auto& c : result)
        c = toAsciiLower(c);
    return result;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (toAsciiLower(a[i]) != toAsciiLower(b[i]))
            return false;
    }
    return true;
}

size_t utf16Length(std::string_view text)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size();) {
        auto step = stepAt(text, i);
        units += step.units;
        i += step.bytes;
    }
    return units;
}

std::string utf16Prefix(std::string_view text, size_t units)
{
    return std::string(text.substr(0, byteOffsetForUnits(text, units)));
}

std::string replacingUtf16Range(std::string_view text, TextRange range, std::string_view replacement)
{
    // A location past the end makes byteOffsetForUnits return text.size(), which clips the range;
    // both ends round down to a character start.
    auto start = byteOffsetForUnits(text, range.location);
    auto end = byteOffsetForUnits(text, range.location + range.length);
    std::string result(text.substr(0, start));
    result += replacement;
    result += text.substr(end);
    return result;
}

std::vector<std::string> characters(std::string_view text)
{
    std::vector<std::string> result;
    for (size_t i = 0; i < text.size();) {
        auto step = stepAt(text, i);
        result.emplace_back(text.substr(i, step.bytes));
        i += step.bytes;
    }
    return result;
}

TextRange endOfText(std::string_view text)
{
    return { utf16Length(text), 0 };
}

TextRange lastCharacterRange(std::string_view text)
{
    if (text.empty())
        return {};
    size_t lastStart = 0;
    // Every offset this loop visits is a character start, so the last one kept is where the final
    // character begins.
    for (size_t i = 0; i < text.size(); i += stepAt(text, i).bytes)
        lastStart = i;
    auto units = stepAt(text, lastStart).units;
    // A trailing invalid byte is its own one-unit character, so it forms the whole range.
    return { utf16Length(text) - units, units };
}

TextRange wholeTextRange(std::string_view text)
{
    return { 0, utf16Length(text) };
}

}
