/*
 * Runs the same texts through two decoders: percent decoding leaves '+' as it is, while form
 * decoding also turns it into a space. Both keep a malformed escape (too short, or not hex) as
 * literal text, and both decode %00 to a NUL byte. Field parsing splits on '&', skips empty pieces
 * and keeps order and repeated names; a field map keeps either the first or the last value of a
 * repeated name.
 */
#include "FormEncoding.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace servicesim;

namespace {

// The name labels the case in output; the other three fields are the input and what each decoder
// must give for it.
struct DecodeCase {
    const char* name;
    std::string_view text;
    std::string percent;
    std::string form;
};

// GoogleTest shows the case by this rather than by its bytes (a text's unused buffer included).
void PrintTo(const DecodeCase& param, std::ostream* out)
{
    *out << param.name;
}

class FormDecodingTest : public testing::TestWithParam<DecodeCase> { };

}

TEST_P(FormDecodingTest, PlusIsASpaceOnlyInForms)
{
    auto& param = GetParam();
    EXPECT_EQ(percentDecode(param.text), param.percent);
    EXPECT_EQ(formDecode(param.text), param.form);
}

// The lambda names each instantiation after its case, so every name must be unique and made only
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Texts, FormDecodingTest,
    testing::Values(
        DecodeCase { "Plain", "abc", "abc", "abc" },
        DecodeCase { "Escapes", "a%20b%2Fc%41%e2%82%AC", "a b/cA\xe2\x82\xac", "a b/cA\xe2\x82\xac" },
        DecodeCase { "Plus", "a+b%2B", "a+b+", "a b+" },
        DecodeCase { "EscapeAtTheEnd", "x%41", "xA", "xA" },
        DecodeCase { "ShortEscape", "x%4", "x%4", "x%4" },
        DecodeCase { "NotHex", "%zz%+1", "%zz%+1", "%zz% 1" },
        DecodeCase { "NulByte", "a%00b", std::string("a\0b", 3), std::string("a\0b", 3) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormFields, KeepOrderAndRepeatsAndSkipEmptyPieces)
{
    // Traced: "b=2" gives (b,2), the empty piece between "&&" is skipped, "a=x+y" gives "x y",
    // "flag" with no '=' gets an empty value, "%33" decodes to "3", "=v" gives an empty name, and
    // the trailing '&' gives nothing.
    EXPECT_EQ(parseFormFields("b=2&&a=x+y&flag&b=%33&=v&"),
        (FormFields { { "b", "2" }, { "a", "x y" }, { "flag", "" }, { "b", "3" }, { "", "v" } }));
    EXPECT_TRUE(parseFormFields("").empty());
    // Only the first '=' splits, so the value keeps any later ones.
    EXPECT_EQ(parseFormFields("a=b=c"), (FormFields { { "a", "b=c" } }));
    // Names are decoded as well as values.
    EXPECT_EQ(parseFormFields("card%5Bnumber%5D=4242"), (FormFields { { "card[number]", "4242" } }));
}

TEST(FormFields, AMapKeepsTheFirstOrTheLastOfARepeatedName)
{
    using Map = std::map<std::string, std::string>;
    EXPECT_EQ(formFieldMap("a=1&b=2&a=3", RepeatedField::KeepFirst), (Map { { "a", "1" }, { "b", "2" } }));
    EXPECT_EQ(formFieldMap("a=1&b=2&a=3", RepeatedField::KeepLast), (Map { { "a", "3" }, { "b", "2" } }));
}
