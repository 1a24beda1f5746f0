/*
 * Provides ASCII-only case transforms, an e-mail shape check built from local-part, label and
 * domain validators, and a UTF-8 decoder. The decoder walks the bytes one sequence at a time,
 * copying well-formed sequences and substituting U+FFFD for stray bytes.
 */
#include "Classes/Libs/StringHelpers.h"

#include <algorithm>

using platform::foundation::isAsciiDigit;
using platform::foundation::isAsciiLetter;
using platform::foundation::isAsciiUpper;
using platform::foundation::toAsciiLower;
using platform::foundation::toAsciiUpper;

std::string camelCaseToUnderscoreString(std::string_view name)
{
    std::string result;
    result.reserve(name.size() + 4);
    for (char c : name) {
        if (isAsciiUpper(c)) {
            result += '_';
            result += toAsciiLower(c);
        } else {
            result += c;
        }
    }
    return result;
}

std::string unuppercaseString(std::string_view text)
{
    std::string result(text);
    if (!result.empty())
        result[0] = toAsciiLower(result[0]);
    return result;
}

std::string uppercaseFirstCharacter(std::string_view text)
{
    std::string result(text);
    if (!result.empty())
        result[0] = toAsciiUpper(result[0]);
    return result;
}

static bool isValidLocalPart(std::string_view local)
{
    if (local.empty())
        return false;
    return std::ranges::all_of(local, [](char c) {
        return isAsciiLetter(c) || isAsciiDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-';
    });
}

static bool isValidDomainLabel(std::string_view label)
{
    // A hyphen may sit inside a label but not at either end: "my-host" passes, while "-host" and
    // "host-" fail.
    if (label.empty() || label.front() == '-' || label.back() == '-')
        return false;
    return std::ranges::all_of(label, [](char c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == '-'; });
}

static bool isValidDomain(std::string_view domain)
{
    size_t labels = 0;
    std::string_view last;
    // Splits on each dot; an empty piece, as from "a..b" or a trailing dot, fails the label check
    // and rejects the domain.
    while (true) {
        auto dot = domain.find('.');
        auto label = domain.substr(0, dot);
        if (!isValidDomainLabel(label))
            return false;
        ++labels;
        last = label;
        if (dot == std::string_view::npos)
            break;
        domain.remove_prefix(dot + 1);
    }
    // "example.com" passes, while "localhost" (one label) and "host.c1" (a digit in the last
    // label) fail.
    return labels >= 2 && last.size() >= 2 && std::ranges::all_of(last, isAsciiLetter);
}

bool isValidEmailAddress(const std::optional<std::string>& address)
{
    if (!address)
        return false;
    std::string_view text = *address;
    auto at = text.find('@');
    // A second "@" anywhere after the first rejects the address.
    if (at == std::string_view::npos || text.find('@', at + 1) != std::string_view::npos)
        return false;
    return isValidLocalPart(text.substr(0, at)) && isValidDomain(text.substr(at + 1));
}

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when there is none.
static size_t wellFormedSequenceLength(std::span<const std::uint8_t> bytes)
{
    std::uint8_t lead = bytes[0];
    if (lead < 0x80)
        return 1;
    size_t length;
    std::uint8_t low = 0x80, high = 0xBF; // bounds of the second byte (RFC 3629 table)
    // Narrowed second-byte bounds reject overlong forms after E0 and F0, surrogates after ED, and
    // values above U+10FFFF after F4; leads C0, C1 and F5 to FF give 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut short by the end also gives 0: a trailing E2 82 yields two replacements,
    // while E2 82 AC gives 3.
    if (bytes.size() < length || bytes[1] < low || bytes[1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (bytes[i] < 0x80 || bytes[i] > 0xBF)
            return 0;
    }
    return length;
}

std::string stringUsingUTF8(std::span<const std::uint8_t> bytes)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string text;
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        size_t length = wellFormedSequenceLength(bytes);
        // Only the lead byte is skipped; its would-be continuation bytes are then tried as leads,
        // and each becomes its own replacement.
        if (length == 0) {
            text += replacement;
            length = 1;
        } else {
            text.append(reinterpret_cast<const char*>(bytes.data()), length);
        }
        bytes = bytes.subspan(length);
    }
    return text;
}

std::string stringUsingUTF8(std::string_view bytes)
{
    // Views the chars as unsigned bytes so that values of 0x80 and up compare correctly against
    // the bounds.
    return stringUsingUTF8(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}
