/*
 * Turns CSS colour text into Color values, and Color values back into hex text. Color::fromCss
 * trims and lowercases the input, then tries each form in turn: a '#' hex form, the keyword
 * "transparent", a binary search of the sorted named-colour table, and finally a colour function.
 * For a function, splitArguments breaks the arguments into three or four tokens, and the per-kind
 * parsers (channel, alpha, percentage, hue) read each token through parseDimension. Each parser
 * clamps or wraps its value, and fromRgba clamps again, so components stay in 0...1. hexString and
 * operator== both go through toByte, the same 8-bit rounding.
 */
#include "Platform/graphics/Color.h"

#include "Platform/foundation/Text.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <numbers>
#include <vector>

namespace platform::graphics {

namespace {

// One entry of the name table, with the colour packed as 0xRRGGBB; fromCss unpacks it into three
// bytes.
struct NamedColor {
    std::string_view name;
    uint32_t rgb;
};

// The CSS named colours, sorted by name.
constexpr NamedColor kNamedColors[] = {
    { "aliceblue", 0xf0f8ff },
    { "antiquewhite", 0xfaebd7 },
    { "aqua", 0x00ffff },
    { "aquamarine", 0x7fffd4 },
    { "azure", 0xf0ffff },
    { "beige", 0xf5f5dc },
    { "bisque", 0xffe4c4 },
    { "black", 0x000000 },
    { "blanchedalmond", 0xffebcd },
    { "blue", 0x0000ff },
    { "blueviolet", 0x8a2be2 },
    { "brown", 0xa52a2a },
    { "burlywood", 0xdeb887 },
    { "cadetblue", 0x5f9ea0 },
    { "chartreuse", 0x7fff00 },
    { "chocolate", 0xd2691e },
    { "coral", 0xff7f50 },
    { "cornflowerblue", 0x6495ed },
    { "cornsilk", 0xfff8dc },
    { "crimson", 0xdc143c },
    { "cyan", 0x00ffff },
    { "darkblue", 0x00008b },
    { "darkcyan", 0x008b8b },
    { "darkgoldenrod", 0xb8860b },
    { "darkgray", 0xa9a9a9 },
    { "darkgreen", 0x006400 },
    { "darkgrey", 0xa9a9a9 },
    { "darkkhaki", 0xbdb76b },
    { "darkmagenta", 0x8b008b },
    { "darkolivegreen", 0x556b2f },
    { "darkorange", 0xff8c00 },
    { "darkorchid", 0x9932cc },
    { "darkred", 0x8b0000 },
    { "darksalmon", 0xe9967a },
    { "darkseagreen", 0x8fbc8f },
    { "darkslateblue", 0x483d8b },
    { "darkslategray", 0x2f4f4f },
    { "darkslategrey", 0x2f4f4f },
    { "darkturquoise", 0x00ced1 },
    { "darkviolet", 0x9400d3 },
    { "deeppink", 0xff1493 },
    { "deepskyblue", 0x00bfff },
    { "dimgray", 0x696969 },
    { "dimgrey", 0x696969 },
    { "dodgerblue", 0x1e90ff },
    { "firebrick", 0xb22222 },
    { "floralwhite", 0xfffaf0 },
    { "forestgreen", 0x228b22 },
    { "fuchsia", 0xff00ff },
    { "gainsboro", 0xdcdcdc },
    { "ghostwhite", 0xf8f8ff },
    { "gold", 0xffd700 },
    { "goldenrod", 0xdaa520 },
    { "gray", 0x808080 },
    { "green", 0x008000 },
    { "greenyellow", 0xadff2f },
    { "grey", 0x808080 },
    { "honeydew", 0xf0fff0 },
    { "hotpink", 0xff69b4 },
    { "indianred", 0xcd5c5c },
    { "indigo", 0x4b0082 },
    { "ivory", 0xfffff0 },
    { "khaki", 0xf0e68c },
    { "lavender", 0xe6e6fa },
    { "lavenderblush", 0xfff0f5 },
    { "lawngreen", 0x7cfc00 },
    { "lemonchiffon", 0xfffacd },
    { "lightblue", 0xadd8e6 },
    { "lightcoral", 0xf08080 },
    { "lightcyan", 0xe0ffff },
    { "lightgoldenrodyellow", 0xfafad2 },
    { "lightgray", 0xd3d3d3 },
    { "lightgreen", 0x90ee90 },
    { "lightgrey", 0xd3d3d3 },
    { "lightpink", 0xffb6c1 },
    { "lightsalmon", 0xffa07a },
    { "lightseagreen", 0x20b2aa },
    { "lightskyblue", 0x87cefa },
    { "lightslategray", 0x778899 },
    { "lightslategrey", 0x778899 },
    { "lightsteelblue", 0xb0c4de },
    { "lightyellow", 0xffffe0 },
    { "lime", 0x00ff00 },
    { "limegreen", 0x32cd32 },
    { "linen", 0xfaf0e6 },
    { "magenta", 0xff00ff },
    { "maroon", 0x800000 },
    { "mediumaquamarine", 0x66cdaa },
    { "mediumblue", 0x0000cd },
    { "mediumorchid", 0xba55d3 },
    { "mediumpurple", 0x9370db },
    { "mediumseagreen", 0x3cb371 },
    { "mediumslateblue", 0x7b68ee },
    { "mediumspringgreen", 0x00fa9a },
    { "mediumturquoise", 0x48d1cc },
    { "mediumvioletred", 0xc71585 },
    { "midnightblue", 0x191970 },
    { "mintcream", 0xf5fffa },
    { "mistyrose", 0xffe4e1 },
    { "moccasin", 0xffe4b5 },
    { "navajowhite", 0xffdead },
    { "navy", 0x000080 },
    { "oldlace", 0xfdf5e6 },
    { "olive", 0x808000 },
    { "olivedrab", 0x6b8e23 },
    { "orange", 0xffa500 },
    { "orangered", 0xff4500 },
    { "orchid", 0xda70d6 },
    { "palegoldenrod", 0xeee8aa },
    { "palegreen", 0x98fb98 },
    { "paleturquoise", 0xafeeee },
    { "palevioletred", 0xdb7093 },
    { "papayawhip", 0xffefd5 },
    { "peachpuff", 0xffdab9 },
    { "peru", 0xcd853f },
    { "pink", 0xffc0cb },
    { "plum", 0xdda0dd },
    { "powderblue", 0xb0e0e6 },
    { "purple", 0x800080 },
    { "rebeccapurple", 0x663399 },
    { "red", 0xff0000 },
    { "rosybrown", 0xbc8f8f },
    { "royalblue", 0x4169e1 },
    { "saddlebrown", 0x8b4513 },
    { "salmon", 0xfa8072 },
    { "sandybrown", 0xf4a460 },
    { "seagreen", 0x2e8b57 },
    { "seashell", 0xfff5ee },
    { "sienna", 0xa0522d },
    { "silver", 0xc0c0c0 },
    { "skyblue", 0x87ceeb },
    { "slateblue", 0x6a5acd },
    { "slategray", 0x708090 },
    { "slategrey", 0x708090 },
    { "snow", 0xfffafa },
    { "springgreen", 0x00ff7f },
    { "steelblue", 0x4682b4 },
    { "tan", 0xd2b48c },
    { "teal", 0x008080 },
    { "thistle", 0xd8bfd8 },
    { "tomato", 0xff6347 },
    { "turquoise", 0x40e0d0 },
    { "violet", 0xee82ee },
    { "wheat", 0xf5deb3 },
    { "white", 0xffffff },
    { "whitesmoke", 0xf5f5f5 },
    { "yellow", 0xffff00 },
    { "yellowgreen", 0x9acd32 },
};

// Used on every parsed component and in fromRgba, so out-of-range input such as rgb(300, -5, 0)
// saturates to 1 and 0 instead of being rejected.
double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

// White space as CSS has it: no vertical tab.
constexpr std::string_view kCssWhiteSpace = " \t\n\r\f";

// Used both to trim function arguments and to split the space syntax, so both places agree on what
// separates tokens.
bool isSpace(char c)
{
    return kCssWhiteSpace.find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view text)
{
    return foundation::trimmedView(text, kCssWhiteSpace);
}

// Only lowercase letters are accepted, which is enough because fromCss lowercases the whole text
// before parseHex sees it; any other character gives -1, and the caller rejects the colour.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reads the text after '#'; any non-hex character rejects it, and so does any length other than 3,
// 4, 6 or 8 digits.
std::optional<Color> parseHex(std::string_view digits)
{
    std::vector<int> values;
    for (char c : digits) {
        int value = hexDigit(c);
        if (value < 0)
            return std::nullopt;
        values.push_back(value);
    }
    switch (values.size()) {
    case 3:
    case 4: {
        // In the short forms each digit is doubled by multiplying by 17: "#f80" gives 15*17=255,
        // 8*17=136, 0, and an absent alpha digit means opaque.
        int alpha = values.size() == 4 ? values[3] * 17 : 255;
        return Color::fromRgba8(values[0] * 17, values[1] * 17, values[2] * 17, alpha);
    }
    case 6:
    case 8: {
        // Combines two digits into a byte: for "#ff8800cc", byte(6) is 12*16+12 = 204.
        auto byte = [&](size_t i) { return values[i] * 16 + values[i + 1]; };
        int alpha = values.size() == 8 ? byte(6) : 255;
        return Color::fromRgba8(byte(0), byte(2), byte(4), alpha);
    }
    default:
        return std::nullopt;
    }
}

// A CSS number ([+-]? digits [. digits] [e [+-] digits], or a leading "."), followed by a unit
// (possibly empty, or "%") that the caller checks.
struct Dimension {
    double value { 0 };
    std::string_view unit;
};

// Splits a token into its leading number and the rest, which becomes the unit. The sign is taken
// off by hand because std::from_chars does not accept a leading '+'. The number must have at least
// one digit, and a '.' must be followed by a digit, so "1." and "." are rejected.
std::optional<Dimension> parseDimension(std::string_view token)
{
    size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    size_t numberStart = i;
    size_t integerDigits = 0;
    while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) {
        ++i;
        ++integerDigits;
    }
    size_t fractionDigits = 0;
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && std::isdigit(static_cast<unsigned char>(token[i]))) {
            ++i;
            ++fractionDigits;
        }
        if (fractionDigits == 0)
            return std::nullopt;
    }
    // Rejects tokens such as "", "-" or "%" that have no digits at all.
    if (integerDigits + fractionDigits == 0)
        return std::nullopt;
    // Only a lowercase 'e' is looked for, which suffices because fromCss lowercases the text
    // first.
    if (i < token.size() && token[i] == 'e') {
        size_t j = i + 1;
        if (j < token.size() && (token[j] == '+' || token[j] == '-'))
            ++j;
        size_t exponentDigits = 0;
        while (j < token.size() && std::isdigit(static_cast<unsigned char>(token[j]))) {
            ++j;
            ++exponentDigits;
        }
        // "1e" alone is a number followed by the unit "e", which no caller accepts.
        if (exponentDigits > 0)
            i = j;
    }
    double value = 0;
    // Parses only the unsigned digits between numberStart and i; requiring that the whole span is
    // used and that the result is finite rejects huge exponents such as "1e999".
    auto [end, error] = std::from_chars(token.data() + numberStart, token.data() + i, value);
    if (error != std::errc() || end != token.data() + i || !std::isfinite(value))
        return std::nullopt;
    return Dimension { negative ? -value : value, token.substr(i) };
}

// An rgb() channel: 0...255 or a percentage.
std::optional<double> parseChannel(std::string_view token)
{
    auto dimension = parseDimension(token);
    if (!dimension)
        return std::nullopt;
    // A bare number is on the 0...255 scale and a percentage on 0...100: "128" and "50%" both give
    // about 0.502 and 0.5.
    if (dimension->unit.empty())
        return clamp01(dimension->value / 255);
    if (dimension->unit == "%")
        return clamp01(dimension->value / 100);
    return std::nullopt;
}

// Alpha: 0...1 or a percentage.
std::optional<double> parseAlpha(std::string_view token)
{
    auto dimension = parseDimension(token);
    if (!dimension)
        return std::nullopt;
    if (dimension->unit.empty())
        return clamp01(dimension->value);
    if (dimension->unit == "%")
        return clamp01(dimension->value / 100);
    return std::nullopt;
}

// Saturation and lightness: a percentage (a bare number counts as one).
std::optional<double> parsePercentage(std::string_view token)
{
    auto dimension = parseDimension(token);
    // Unlike parseChannel, a bare number here is read as a percentage, so hsl(0, 50, 50) equals
    // hsl(0, 50%, 50%).
    if (!dimension || !(dimension->unit.empty() || dimension->unit == "%"))
        return std::nullopt;
    return clamp01(dimension->value / 100);
}

// Hue in degrees.
std::optional<double> parseHue(std::string_view token)
{
    auto dimension = parseDimension(token);
    if (!dimension)
        return std::nullopt;
    double degrees = 0;
    if (dimension->unit.empty() || dimension->unit == "deg")
        degrees = dimension->value;
    else if (dimension->unit == "rad")
        degrees = dimension->value * 180 / std::numbers::pi;
    else if (dimension->unit == "grad")
        degrees = dimension->value * 0.9;
    else if (dimension->unit == "turn")
        degrees = dimension->value * 360;
    else
        return std::nullopt;
    // Wraps the hue into 0...360: -90deg gives fmod -90, then 270; "1turn" gives 360, then 0.
    // fromHsl relies on this non-negative range.
    degrees = std::fmod(degrees, 360.0);
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

// The arguments of a colour function: "a, b, c[, d]" or "a b c[ / d]". Nothing when the
// arguments are not of one of these forms.
std::optional<std::vector<std::string_view>> splitArguments(std::string_view inner)
{
    std::vector<std::string_view> arguments;
    // Any comma selects the comma syntax, in which '/' is not allowed. Each argument is trimmed
    // and must be non-empty and free of inner white space, so "1 2, 3, 4" is rejected.
    if (inner.find(',') != std::string_view::npos) {
        if (inner.find('/') != std::string_view::npos)
            return std::nullopt;
        size_t start = 0;
        for (;;) {
            size_t comma = inner.find(',', start);
            auto argument = trim(inner.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
            if (argument.empty())
                return std::nullopt;
            for (char c : argument)
                if (isSpace(c))
                    return std::nullopt;
            arguments.push_back(argument);
            if (comma == std::string_view::npos)
                break;
            start = comma + 1;
        }
        if (arguments.size() != 3 && arguments.size() != 4)
            return std::nullopt;
        return arguments;
    }

    // Space syntax: three tokens, then optionally "/" and an alpha token.
    std::vector<std::string_view> tokens;
    size_t i = 0;
    // The space syntax tokenizer: runs of white space separate tokens, and each '/' becomes a
    // token of its own even when it touches its neighbours, so "10 20 30/0.5" gives five tokens.
    while (i < inner.size()) {
        if (isSpace(inner[i])) {
            ++i;
            continue;
        }
        if (inner[i] == '/') {
            tokens.push_back(inner.substr(i, 1));
            ++i;
            continue;
        }
        size_t start = i;
        while (i < inner.size() && !isSpace(inner[i]) && inner[i] != '/')
            ++i;
        tokens.push_back(inner.substr(start, i - start));
    }
    if (tokens.size() == 3) {
        for (auto token : tokens)
            if (token == "/")
                return std::nullopt;
        return tokens;
    }
    // A '/' is accepted only as the fourth of five tokens, and it is dropped so that callers see
    // the alpha as the fourth argument, as in the comma syntax.
    if (tokens.size() == 5 && tokens[3] == "/") {
        for (size_t k : { 0, 1, 2, 4 })
            if (tokens[k] == "/")
                return std::nullopt;
        return std::vector<std::string_view> { tokens[0], tokens[1], tokens[2], tokens[4] };
    }
    return std::nullopt;
}

// Converts HSL to RGB with hue in 0...360 and saturation and lightness in 0...1. For each channel,
// n (0 for red, 8 for green, 4 for blue) is shifted by the hue in 30-degree steps. Example, hue
// 120, s 1, l 0.5: a = 0.5; red k=4 gives 0.5-0.5=0; green k=0 gives 0.5+0.5=1; blue k=8 gives 0,
// so the result is pure green.
Color fromHsl(double hue, double saturation, double lightness, double alpha)
{
    auto channel = [&](double n) {
        double k = std::fmod(n + hue / 30, 12.0);
        double a = saturation * std::min(lightness, 1 - lightness);
        return lightness - a * std::max(-1.0, std::min({ k - 3, 9 - k, 1.0 }));
    };
    return Color::fromRgba(channel(0), channel(8), channel(4), alpha);
}

std::optional<Color> parseFunction(std::string_view text)
{
    size_t open = text.find('(');
    // text is never empty here, because fromCss rejects empty input before calling this, so back()
    // is valid.
    if (open == std::string_view::npos || text.back() != ')')
        return std::nullopt;
    auto name = text.substr(0, open);
    // The text between the first '(' and the final ')'. The name before '(' is not trimmed, so
    // "rgb (1,2,3)" fails the name check below.
    auto inner = text.substr(open + 1, text.size() - open - 2);
    // Rejects any nested or extra parentheses, so the inner text is a flat argument list.
    if (inner.find_first_of("()") != std::string_view::npos)
        return std::nullopt;
    auto arguments = splitArguments(inner);
    if (!arguments)
        return std::nullopt;
    auto& args = *arguments;

    // The alpha is read before the function name is checked; a missing fourth argument means
    // opaque.
    double alpha = 1;
    if (args.size() == 4) {
        auto value = parseAlpha(args[3]);
        if (!value)
            return std::nullopt;
        alpha = *value;
    }
    // The rgba and hsla names accept exactly the same arguments as rgb and hsl; both three and
    // four arguments are allowed for each.
    if (name == "rgb" || name == "rgba") {
        auto red = parseChannel(args[0]);
        auto green = parseChannel(args[1]);
        auto blue = parseChannel(args[2]);
        if (!red || !green || !blue)
            return std::nullopt;
        return Color::fromRgba(*red, *green, *blue, alpha);
    }
    if (name == "hsl" || name == "hsla") {
        auto hue = parseHue(args[0]);
        auto saturation = parsePercentage(args[1]);
        auto lightness = parsePercentage(args[2]);
        if (!hue || !saturation || !lightness)
            return std::nullopt;
        return fromHsl(*hue, *saturation, *lightness, alpha);
    }
    return std::nullopt;
}

// Rounds to the nearest byte, with halves rounded away from zero: 0.5*255 = 127.5 gives 128.
int toByte(double component)
{
    return static_cast<int>(std::lround(clamp01(component) * 255));
}

}

// Every Color made by the factory functions passes through here, so its components end up clamped
// to 0...1.
Color Color::fromRgba(double red, double green, double blue, double alpha)
{
    return Color { clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha) };
}

// Scales bytes to 0...1; values outside 0...255 are clamped by fromRgba rather than rejected.
Color Color::fromRgba8(int red, int green, int blue, int alpha)
{
    return fromRgba(red / 255.0, green / 255.0, blue / 255.0, alpha / 255.0);
}

std::optional<Color> Color::fromCss(std::string_view input)
{
    // Trims with the CSS white-space set; a text holding only white space gives nothing.
    auto trimmed = trim(input);
    if (trimmed.empty())
        return std::nullopt;
    // Lowercasing here is what lets hexDigit, parseDimension and the named-colour search handle
    // only lowercase letters.
    auto text = foundation::asciiLowercased(trimmed);

    // A leading '#' is always hex; parseHex rejects anything after it that is not 3, 4, 6 or 8 hex
    // digits, and no other form is tried.
    if (text.front() == '#')
        return parseHex(std::string_view(text).substr(1));
    // "transparent" is checked before the table search because it is not in kNamedColors.
    if (text == "transparent")
        return clear();
    // The binary search is correct only while kNamedColors stays sorted by name; a new entry out
    // of order may make lookups fail.
    auto named = std::lower_bound(std::begin(kNamedColors), std::end(kNamedColors), std::string_view(text),
        [](const NamedColor& entry, std::string_view name) { return entry.name < name; });
    if (named != std::end(kNamedColors) && named->name == text)
        return fromRgba8((named->rgb >> 16) & 0xff, (named->rgb >> 8) & 0xff, named->rgb & 0xff);
    return parseFunction(text);
}

// Writes each component as two lowercase hex digits after '#', using the rounding of toByte.
std::string Color::hexString() const
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "#";
    auto append = [&](double component) {
        int byte = toByte(component);
        out += kDigits[byte >> 4];
        out += kDigits[byte & 0xf];
    };
    append(red);
    append(green);
    append(blue);
    // The alpha pair is written only when it does not round to 255, so an alpha of 0.999 prints as
    // "#rrggbb".
    if (toByte(alpha) != 255)
        append(alpha);
    return out;
}

// Compares through toByte, so two colours whose components differ by less than half of 1/255
// compare equal.
bool Color::operator==(const Color& other) const
{
    return toByte(red) == toByte(other.red) && toByte(green) == toByte(other.green)
        && toByte(blue) == toByte(other.blue) && toByte(alpha) == toByte(other.alpha);
}

}
