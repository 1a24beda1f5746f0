/*
 * Tests font lookup by name and size, registration of font data and files in the shared
 * FontRegistry, and readFontNames, which takes the family, full and PostScript names from a 'name'
 * table. Font bytes are built in memory with the sfnt, nameTable and fontNamed helpers, then
 * patched at fixed offsets to make malformed files. A registration call returns an error when it
 * refuses and nothing on success, which is why success reads as EXPECT_FALSE. The fixture's
 * environment puts the registered fonts back after each test, so registrations do not carry
 * between tests.
 */
#include "SettingsTest.h"

#include "Platform/foundation/Files.h"
#include "Platform/graphics/Font.h"

#include <cctype>
#include <limits>
#include <memory>
#include <random>
#include <ostream>

using namespace platform::graphics;
using platform::foundation::Error;

namespace {

class FontTest : public SettingsTest {
protected:
    FontRegistry& registry() { return FontRegistry::shared(); }
};

// Unwraps readFontNames for cases that expect success. An error is recorded as a non-fatal failure
// with its description, and default names are returned so the test can go on.
FontNames namesOf(std::string_view bytes)
{
    auto result = readFontNames(bytes);
    if (auto* error = std::get_if<Error>(&result)) {
        ADD_FAILURE() << error->localizedDescription();
        return {};
    }
    return std::get<FontNames>(result);
}

// Reads the names from an exact-size heap copy, so that a read past the end is caught.
std::variant<FontNames, Error> readExactCopy(std::string_view bytes)
{
    // An empty input still allocates one byte, but the view passed on keeps size zero, so the
    // reader is given no bytes.
    std::unique_ptr<char[]> copy(new char[bytes.size() ? bytes.size() : 1]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return readFontNames(std::string_view(copy.get(), bytes.size()));
}

TEST_F(FontTest, SystemFontsAreKnownAndUnknownNamesGiveNothing)
{
    // Lookup is by the exact name with its case: "helveticaneue" below finds nothing.
    auto font = Font::named("HelveticaNeue", 17);
    ASSERT_TRUE(font);
    EXPECT_EQ(font->name(), "HelveticaNeue");
    EXPECT_EQ(font->pointSize(), 17);
    EXPECT_EQ(Font::systemFont(14).name(), FontRegistry::systemFontName());
    EXPECT_TRUE(Font::named(Font::boldSystemFont(9).name(), 9));
    EXPECT_FALSE(Font::named("FontAwesome", 12));
    EXPECT_FALSE(Font::named("helveticaneue", 12));
    EXPECT_FALSE(Font::named("", 12));
}

TEST_F(FontTest, SizeMustBeAPositiveNumber)
{
    // Zero, negative, NaN and infinite sizes are refused, while a fractional size such as 0.5 is
    // accepted.
    EXPECT_FALSE(Font::named("Helvetica", 0));
    EXPECT_FALSE(Font::named("Helvetica", -3));
    EXPECT_FALSE(Font::named("Helvetica", std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(Font::named("Helvetica", std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(Font::named("Helvetica", 0.5));
}

TEST_F(FontTest, RegisteredFontAnswersToItsNames)
{
    // The registered font is found by each of its PostScript, full and family names, and name()
    // gives the PostScript name for all three.
    EXPECT_FALSE(registry().registerFontData(fontNamed("Gotham", "Gotham Book", "Gotham-Book")));
    for (auto name : { "Gotham-Book", "Gotham Book", "Gotham" }) {
        auto font = Font::named(name, 14);
        ASSERT_TRUE(font) << name;
        EXPECT_EQ(font->name(), "Gotham-Book") << name;
    }
    ASSERT_EQ(registry().registeredFonts().size(), 1u);
    EXPECT_EQ(registry().registeredFonts()[0].familyName, "Gotham");
}

TEST_F(FontTest, RegisteringFromAFileAndTwice)
{
    auto file = dataDirectory() / "FontAwesome.ttf";
    // The font is first written to the test's data folder, so that registerFontFile reads it from
    // disk.
    ASSERT_TRUE(platform::foundation::writeFileAtomically(file, fontNamed("FontAwesome", "FontAwesome", "FontAwesome")));
    EXPECT_FALSE(registry().registerFontFile(file));
    EXPECT_TRUE(Font::named("FontAwesome", 12));

    // Registering the same file a second time gives FontAlreadyRegistered in
    // FontManagerErrorDomain and leaves the count at one.
    auto again = registry().registerFontFile(file);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->domain, FontManagerErrorDomain);
    EXPECT_EQ(again->code, FontAlreadyRegistered);
    EXPECT_EQ(registry().registeredFonts().size(), 1u);

    // A file may not take a system font's name either.
    auto clash = registry().registerFontData(fontNamed("Helvetica", "Helvetica", "Helvetica"));
    ASSERT_TRUE(clash);
    EXPECT_EQ(clash->code, FontAlreadyRegistered);

    // A path with no file behind it gives FontFileNotFound.
    auto missing = registry().registerFontFile(dataDirectory() / "missing.ttf");
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->code, FontFileNotFound);
}

TEST_F(FontTest, TwoFontsOfOneFamilyBothRegister)
{
    // Two fonts that share the family "Gotham" but have different full and PostScript names both
    // register; the full or PostScript name then picks between them.
    EXPECT_FALSE(registry().registerFontData(fontNamed("Gotham", "Gotham Book", "Gotham-Book")));
    EXPECT_FALSE(registry().registerFontData(fontNamed("Gotham", "Gotham Bold", "Gotham-Bold")));
    EXPECT_EQ(Font::named("Gotham-Bold", 12)->name(), "Gotham-Bold");
    EXPECT_EQ(Font::named("Gotham Book", 12)->name(), "Gotham-Book");
}

TEST_F(FontTest, NamePreferenceAndDecoding)
{
    // Windows English records win over Macintosh ones and over other languages; UTF-16 surrogate
    // pairs decode to UTF-8; an unusable record gives way to the next best one.
    auto font = sfnt({ { "name", nameTable({
        { 1, 0, 0, 1, "Mac Family" },
        { 3, 1, 0x0407, 1, utf16be(u"Familie") },
        { 3, 1, 0x0409, 1, utf16be(u"Fam\U0001F600ly") },
        { 3, 1, 0x0409, 4, std::string("\x00\x41\x00", 3) },
        { 1, 0, 0, 4, "Mac Full" },
        { 3, 1, 0x0409, 6, utf16be(u"Bad Name With Spaces") },
        { 0, 3, 0, 6, utf16be(u"Good-Name") },
    }) } });
    // The family comes from the Windows record with language 0x0409, chosen over both the
    // Macintosh record and the 0x0407 one. Its character beyond the 16-bit range, written as a
    // surrogate pair, becomes four UTF-8 bytes.
    auto names = namesOf(font);
    EXPECT_EQ(names.familyName, "Fam\xF0\x9F\x98\x80ly");
    // The Windows full-name record holds three bytes, which is not a whole number of UTF-16 units,
    // so the Macintosh full name is used instead.
    EXPECT_EQ(names.fullName, "Mac Full");
    // The Windows PostScript name contains spaces, so it is passed over for the platform 0 record.
    EXPECT_EQ(names.postScriptName, "Good-Name");

    // Without a PostScript name the full name, then the family name, is the font's own name.
    EXPECT_EQ(namesOf(fontNamed("Fam", "Fam Regular", "")).primaryName(), "Fam Regular");
    EXPECT_EQ(namesOf(fontNamed("Fam", "", "")).primaryName(), "Fam");
    // An OpenType (CFF) font and a format 1 name table read the same way.
    EXPECT_EQ(namesOf(sfnt({ { "name", nameTable({ { 3, 1, 0x0409, 6, utf16be(u"Cff-Font") } }, 1) } }, 0x4F54544F)).postScriptName, "Cff-Font");
}

// One malformed input: a label that also becomes the test name, the bytes, and the error code that
// readFontNames must give.
struct MalformedFont {
    const char* what;
    std::string bytes;
    long code;
};

// GoogleTest shows the case by this rather than by its bytes (a text's unused buffer included).
void PrintTo(const MalformedFont& param, std::ostream* out)
{
    *out << param.what;
}

class FontFileRejects : public FontTest, public ::testing::WithParamInterface<MalformedFont> { };

TEST_P(FontFileRejects, WithAClearError)
{
    auto& bad = GetParam();
    auto result = readExactCopy(bad.bytes);
    auto* error = std::get_if<Error>(&result);
    ASSERT_TRUE(error) << bad.what;
    EXPECT_EQ(error->domain, FontManagerErrorDomain);
    EXPECT_EQ(error->code, bad.code) << bad.what << ": " << error->localizedDescription();
    EXPECT_FALSE(error->localizedDescription().empty());
    // Every input that readFontNames rejects must also be refused by registerFontData and must
    // leave the registry empty.
    EXPECT_TRUE(registry().registerFontData(bad.bytes)) << bad.what;
    EXPECT_TRUE(registry().registeredFonts().empty());
}

// Returns a copy of bytes with a big-endian 32-bit value written over the four bytes at offset.
// The length is unchanged, and replace throws std::out_of_range when offset is past the end.
std::string withU32At(std::string bytes, size_t offset, uint32_t value)
{
    std::string patch;
    putU32(patch, value);
    return bytes.replace(offset, 4, patch);
}

// The 16-bit counterpart, writing over two bytes.
std::string withU16At(std::string bytes, size_t offset, uint16_t value)
{
    std::string patch;
    putU16(patch, value);
    return bytes.replace(offset, 2, patch);
}

const std::string kGood = sfnt({ { "name", nameTable({ { 3, 1, 0x0409, 6, utf16be(u"Good-Font") } }) } });
// The one table record of kGood starts at 12; its 'name' table at 28.
constexpr size_t kRecord = 12;
// In sfnt's table record, the tag is at +0, the checksum at +4, the offset at +8 and the length at
// +12. The name table has its format at +0, count at +2, storage offset at +4, and 12-byte records
// from +6, each with the string length at +8 and the string offset at +10. So kName + 6 + 8 is the
// first string's length.
constexpr size_t kName = 28;

// In the wrap-around case, offset 0xFFFFFFF0 plus length 0x20 comes to 0x10 in 32-bit arithmetic,
// which lies inside the file, yet the case must still be refused. The truncated case gives a
// length of 4, shorter than the 6-byte name table header.
INSTANTIATE_TEST_SUITE_P(Files, FontFileRejects, ::testing::Values(
    MalformedFont { "empty", "", FontInvalidData },
    MalformedFont { "shorter than the offset table", kGood.substr(0, 11), FontInvalidData },
    MalformedFont { "not a font", std::string("GIF89a\0\0\0\0\0\0\0\0\0\0", 16), FontUnrecognizedFormat },
    MalformedFont { "font collection", withU32At(kGood, 0, 0x74746366), FontUnrecognizedFormat },
    MalformedFont { "no tables", withU16At(kGood, 4, 0), FontInvalidData },
    MalformedFont { "table directory past the end", withU16At(kGood, 4, 4000), FontInvalidData },
    MalformedFont { "no name table", sfnt({ { "head", std::string(54, '\0') } }), FontInvalidData },
    MalformedFont { "name table past the end", withU32At(kGood, kRecord + 12, 4096), FontInvalidData },
    MalformedFont { "name table offset wraps around", withU32At(withU32At(kGood, kRecord + 8, 0xFFFFFFF0u), kRecord + 12, 0x20), FontInvalidData },
    MalformedFont { "name table truncated", withU32At(kGood, kRecord + 12, 4), FontInvalidData },
    MalformedFont { "unknown name table format", withU16At(kGood, kName, 7), FontInvalidData },
    MalformedFont { "name records past the table", withU16At(kGood, kName + 2, 500), FontInvalidData },
    MalformedFont { "string storage past the table", withU16At(kGood, kName + 4, 60000), FontInvalidData },
    MalformedFont { "name string past the table", withU16At(kGood, kName + 6 + 8, 300), FontInvalidData },
    MalformedFont { "name string offset past the table", withU16At(kGood, kName + 6 + 10, 65000), FontInvalidData },
    MalformedFont { "no usable name", sfnt({ { "name", nameTable({ { 3, 1, 0x0409, 2, utf16be(u"Regular") }, { 3, 1, 0x0409, 6, utf16be(u"Has Spaces") }, { 3, 1, 0x0409, 1, utf16be(u"\x01") } }) } }), FontInvalidData }),
    [](const auto& info) {
        // GoogleTest names allow only letters, digits and underscores, so every other character
        // becomes '_': "not a font" becomes not_a_font.
        std::string name;
        for (char c : std::string(info.param.what))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST_F(FontTest, DamagedFilesNeverReadOutsideTheirBytes)
{
    // Every prefix of a valid font, and the font with bytes flipped at random: each read gives
    // names or an error (the sanitizers catch any read past the copy).
    auto good = fontNamed("Some Family", "Some Family Regular", "SomeFamily-Regular");
    for (size_t length = 0; length < good.size(); ++length)
        EXPECT_TRUE(std::holds_alternative<Error>(readExactCopy(good.substr(0, length))) || length >= good.size() - 3) << length;
    // A fixed seed makes the damaged inputs the same on every run.
    std::mt19937 random(1234);
    for (int round = 0; round < 2000; ++round) {
        auto damaged = good;
        for (int flips = 0; flips < 4; ++flips)
            damaged[random() % damaged.size()] = static_cast<char>(random());
        auto result = readExactCopy(damaged);
        // Damage can leave a readable font; when it does, the names that come back must still
        // yield a primary name.
        if (auto* names = std::get_if<FontNames>(&result)) {
            EXPECT_FALSE(names->primaryName().empty());
        }
    }
}

}
