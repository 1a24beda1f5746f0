/*
 * Checks Color::fromCss against one table of accepted texts, each with the lowercase hex string it
 * must produce, and another of texts it must refuse. It then checks that fromRgba clamps its
 * components and that colours compare at eight bits per channel. Each parameterised case feeds one
 * text and puts that text in its failure message.
 */
#include "Platform/graphics/Color.h"

#include <gtest/gtest.h>

using platform::graphics::Color;

namespace {

// One accepted case: the CSS text, and the hexString() the parsed colour must give. Alpha digits
// appear only when alpha is below one: "#fff" gives six digits, while "transparent" gives eight.
struct ParsedColor {
    const char* text;
    const char* hex;
};

class CssColorParses : public ::testing::TestWithParam<ParsedColor> { };

TEST_P(CssColorParses, ToTheExpectedComponents)
{
    auto color = Color::fromCss(GetParam().text);
    // fromCss gives a value that is tested as a bool and then dereferenced with ->; the ASSERT
    // stops the case before that dereference when a text is refused.
    ASSERT_TRUE(color) << GetParam().text;
    EXPECT_EQ(color->hexString(), GetParam().hex) << GetParam().text;
}

// Worked values: "#f008" doubles each digit to ff000088; alpha 0.15 gives 0.15 × 255 = 38.25,
// which rounds to 38 = 0x26; 50% gives 127.5, which rounds up to 128 = 0x80; hue -120 wraps to 240
// and 480 wraps to 120; "hsl(30, 50%, 40%)" has chroma 0.4 and offset 0.2, so its channels are
// 0.6, 0.4 and 0.2, which are 153, 102 and 51, giving #996633.
INSTANTIATE_TEST_SUITE_P(Texts, CssColorParses, ::testing::Values(
    // Hex forms, any case.
    ParsedColor { "#fff", "#ffffff" },
    ParsedColor { "#F0a", "#ff00aa" },
    ParsedColor { "#f008", "#ff000088" },
    ParsedColor { "#1A9FD9", "#1a9fd9" },
    ParsedColor { "#1a9fd980", "#1a9fd980" },
    ParsedColor { "  #000000\n", "#000000" },
    // Named colours, including the grey spellings and the last additions.
    ParsedColor { "red", "#ff0000" },
    ParsedColor { "  CornflowerBlue ", "#6495ed" },
    ParsedColor { "aliceblue", "#f0f8ff" },
    ParsedColor { "yellowgreen", "#9acd32" },
    ParsedColor { "darkslategrey", "#2f4f4f" },
    ParsedColor { "lightgoldenrodyellow", "#fafad2" },
    ParsedColor { "rebeccapurple", "#663399" },
    ParsedColor { "transparent", "#00000000" },
    // rgb() and rgba(): numbers, percentages, clamping, both syntaxes.
    ParsedColor { "rgb(26, 159, 217)", "#1a9fd9" },
    ParsedColor { "RGBA(255,255,255,0.15)", "#ffffff26" },
    ParsedColor { "rgb(100%, 0%, 50%)", "#ff0080" },
    ParsedColor { "rgb(300, -5, 128)", "#ff0080" },
    ParsedColor { "rgba(0, 0, 0, 1.5)", "#000000" },
    ParsedColor { "rgba(0, 0, 0, 50%)", "#00000080" },
    ParsedColor { "rgba(0,0,0,.5)", "#00000080" },
    ParsedColor { "rgb(1 2 3)", "#010203" },
    ParsedColor { "rgb(10 20 30 / 0.5)", "#0a141e80" },
    ParsedColor { "rgb(10 20 30/25%)", "#0a141e40" },
    ParsedColor { "rgb(2.55e2, 0, 0)", "#ff0000" },
    ParsedColor { "rgb(+255, 0, 0)", "#ff0000" },
    // hsl() and hsla(): hue units, wrapping, alpha.
    ParsedColor { "hsl(120, 100%, 50%)", "#00ff00" },
    ParsedColor { "hsl(240deg, 100%, 25%)", "#000080" },
    ParsedColor { "hsl(0.5turn 100% 50%)", "#00ffff" },
    ParsedColor { "hsl(3.14159265rad, 100%, 50%)", "#00ffff" },
    ParsedColor { "hsl(200grad, 100%, 50%)", "#00ffff" },
    ParsedColor { "hsl(-120, 100%, 50%)", "#0000ff" },
    ParsedColor { "hsl(480, 100%, 50%)", "#00ff00" },
    ParsedColor { "hsla(0, 100%, 50%, 0.5)", "#ff000080" },
    ParsedColor { "hsl(0 100% 50% / 50%)", "#ff000080" },
    ParsedColor { "hsl(0, 0%, 100%)", "#ffffff" },
    ParsedColor { "hsl(30, 50%, 40%)", "#996633" }));

class CssColorRejects : public ::testing::TestWithParam<const char*> { };

TEST_P(CssColorRejects, TextsThatAreNoColour)
{
    EXPECT_FALSE(Color::fromCss(GetParam())) << GetParam();
}

// Refused texts include a hex without '#', mixed comma and space separators, a slash in the comma
// syntax, a number with a trailing dot such as "5." (while ".5" is accepted), unit suffixes on rgb
// numbers, exponents out of range, keywords such as "inherit", and any text after the closing
// parenthesis.
INSTANTIATE_TEST_SUITE_P(Texts, CssColorRejects, ::testing::Values(
    "", "   ", "#", "#12", "#12345", "#1234567", "#123456789", "#ggg", "#12 345", "123456", "fff",
    "nosuchcolour", "red blue", "currentcolor", "inherit",
    "rgb(1,2)", "rgb(1,2,3,4,5)", "rgb(1,,3)", "rgb(1, 2, 3", "rgb 1, 2, 3)", "rgb(1 2, 3)",
    "rgb(1, 2, 3 / 0.5)", "rgb(1 / 2 3)", "rgb(1 2 3 /)", "rgb(1 2 3 / 0.5 / 1)", "rgb()", "rgb((1,2,3))",
    "rgb(1e, 2, 3)", "rgb(5., 0, 0)", "rgb(nan, 0, 0)", "rgb(inf, 0, 0)", "rgb(1e999, 0, 0)",
    "rgb(10px, 0, 0)", "rgb(0x10, 0, 0)", "rgb(1, 2, 3, 50deg)", "rgb(-, 0, 0)",
    "hsl(10px, 50%, 50%)", "hsl(10, 50%, 50px)", "hsl(10, 50%)", "cmyk(0, 0, 0, 0)", "rgb(1,2,3)x"));

TEST(ColorTest, ComponentsAreClampedAndCompareAtEightBits)
{
    // Components outside 0..1 are clamped: 1.5 gives 1, -1 gives 0, and alpha 2 gives 1.
    auto color = Color::fromRgba(1.5, -1, 0.5, 2);
    EXPECT_EQ(color.red, 1);
    EXPECT_EQ(color.green, 0);
    EXPECT_EQ(color.alpha, 1);
    // 0.5 equals the eight-bit value 128, since 0.5 × 255 = 127.5 rounds up, while 128 and 129
    // differ; equality therefore follows the eight-bit values.
    EXPECT_EQ(Color::fromRgba(0.5, 0.5, 0.5), Color::fromRgba8(128, 128, 128));
    EXPECT_FALSE(Color::fromRgba8(128, 128, 128) == Color::fromRgba8(129, 128, 128));
    EXPECT_EQ(*Color::fromCss("white"), Color::white());
    EXPECT_EQ(*Color::fromCss("transparent"), Color::clear());
}

}
