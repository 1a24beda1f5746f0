/*
 * Checks text helpers that measure and cut UTF-8 strings in UTF-16 code units without splitting a
 * character, build the ranges a keyboard edits in those units, and trim, lower-case and compare
 * using ASCII rules only. The parameterized suite pairs each text with its unit count and the
 * prefix expected at a cut, and PrintTo gives gtest a readable label for each case.
 */
#include "Platform/foundation/Text.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace platform::foundation;

namespace {

// units is the expected UTF-16 length of text, and prefix is the expected result of cutting text
// at cut units.
struct Utf16Case {
    const char* text;
    size_t units;
    size_t cut;
    const char* prefix;
};

void PrintTo(const Utf16Case& param, std::ostream* out)
{
    *out << '"' << param.text << "\" cut at " << param.cut;
}

class Utf16Test : public ::testing::TestWithParam<Utf16Case> {
};

TEST_P(Utf16Test, CountsAndCutsAsThePlatformCountsCharacters)
{
    auto& param = GetParam();
    EXPECT_EQ(utf16Length(param.text), param.units);
    EXPECT_EQ(utf16Prefix(param.text, param.cut), param.prefix);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf16Test,
    ::testing::Values(Utf16Case { "hello", 5, 3, "hel" }, Utf16Case { "", 0, 2, "" },
        Utf16Case { "héllo", 5, 2, "hé" },                 // two bytes, one unit
        Utf16Case { "a\xF0\x9F\x98\x80" "b", 4, 2, "a" },  // an emoji counts two units and is never halved
        Utf16Case { "a\xF0\x9F\x98\x80" "b", 4, 3, "a\xF0\x9F\x98\x80" },
        Utf16Case { "\xFF" "ab", 3, 1, "\xFF" }));         // a stray byte counts one

TEST(TextTest, ReplacingARangeAndSplittingIntoCharacters)
{
    // Range {1, 3} starts at unit 1 and covers three units, "ell", which "ipp" replaces.
    EXPECT_EQ(replacingUtf16Range("hello", { 1, 3 }, "ipp"), "hippo");
    // Start 5 lies past the two-unit text, so the insert lands at the end.
    EXPECT_EQ(replacingUtf16Range("ab", { 5, 2 }, "c"), "abc") << "a range past the end is clipped";
    EXPECT_EQ(characters("a\xF0\x9F\x98\x80é"), (std::vector<std::string> { "a", "\xF0\x9F\x98\x80", "é" }));
}

TEST(TextTest, TheRangesAKeyboardEdits)
{
    // "a" and the emoji are 3 units together, so the end is {3, 0} and the whole text is {0, 3}.
    EXPECT_EQ(endOfText("a\xF0\x9F\x98\x80"), (TextRange { 3, 0 }));
    EXPECT_EQ(lastCharacterRange("a\xF0\x9F\x98\x80"), (TextRange { 1, 2 })) << "the delete key takes a whole emoji";
    EXPECT_EQ(lastCharacterRange("hé"), (TextRange { 1, 1 }));
    EXPECT_EQ(lastCharacterRange("ab\xFF"), (TextRange { 2, 1 })) << "a stray byte is a character of its own";
    // Empty text gives an empty range at 0.
    EXPECT_EQ(lastCharacterRange(""), (TextRange { 0, 0 }));
    EXPECT_EQ(wholeTextRange("a\xF0\x9F\x98\x80"), (TextRange { 0, 3 }));
}

TEST(TextTest, TrimsWhiteSpaceOfTheCallersChoice)
{
    // The default set covers space, tab, newline, carriage return, vertical tab and form feed at
    // both ends, while the inner space stays.
    EXPECT_EQ(trimmed(" \t\n\r\v\fAda Lovelace \f"), "Ada Lovelace");
    EXPECT_EQ(trimmed(" \t "), "");
    EXPECT_EQ(trimmedView("\vred\v", " \t\n\r\f"), "\vred\v") << "a chosen set leaves other characters alone";
    EXPECT_EQ(trimmed("\xC2\xA0x"), "\xC2\xA0x") << "only ASCII white space";
}

TEST(TextTest, LowerCasesAndComparesAsciiLettersOnly)
{
    // Only A to Z change, so É stays upper case.
    EXPECT_EQ(asciiLowercased("Content-TYPE: ÉA"), "content-type: Éa");
    EXPECT_TRUE(equalsIgnoringAsciiCase("Content-Type", "content-type"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("Content-Type", "Content-Typ"));
    EXPECT_FALSE(equalsIgnoringAsciiCase("É", "é")) << "no letter outside ASCII folds";
}

}
