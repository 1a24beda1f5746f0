/*
 * Reads the names that a TrueType or OpenType file gives itself, and keeps a process-wide registry
 * of fonts under those names. readFontNames walks the file's table directory to the 'name' table.
 * Through the bounds-checked Reader it picks, for each of the family, full and PostScript names,
 * the best-ranked record that decodes. FontRegistry::registerFontData stores the result unless its
 * primary name clashes with a system font or an earlier registration. fontNameMatching later
 * resolves a requested name against the fixed system list and then the registered fonts, and
 * Font::named builds a Font from the name it returns. One mutex guards the registered list.
 */
#include "Platform/graphics/Font.h"

#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Files.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace platform::graphics {

using foundation::Error;
using foundation::OptionalError;

namespace {

// Builds an error in FontManagerErrorDomain with a localized description, as returned by
// readFontNames and the registry.
Error fontError(long code, const std::string& description)
{
    return Error { FontManagerErrorDomain, code, { { foundation::LocalizedDescriptionKey, description } } };
}

// Big-endian reads that check the bounds of the bytes they are given.
class Reader {
public:
    explicit Reader(std::string_view bytes)
        : m_bytes(bytes)
    {
    }

    size_t size() const { return m_bytes.size(); }

    // Written so that offset + length is never computed: offset is first checked to be within the
    // bytes, then length against what remains, so 64-bit values taken from the file cannot
    // overflow.
    bool contains(uint64_t offset, uint64_t length) const
    {
        return offset <= m_bytes.size() && length <= m_bytes.size() - offset;
    }

    // Gives nothing instead of reading past the end; callers that have already checked the range
    // with contains dereference the result directly.
    std::optional<uint16_t> u16(uint64_t offset) const
    {
        if (!contains(offset, 2))
            return std::nullopt;
        return static_cast<uint16_t>((byte(offset) << 8) | byte(offset + 1));
    }

    std::optional<uint32_t> u32(uint64_t offset) const
    {
        if (!contains(offset, 4))
            return std::nullopt;
        return (static_cast<uint32_t>(byte(offset)) << 24) | (static_cast<uint32_t>(byte(offset + 1)) << 16)
            | (static_cast<uint32_t>(byte(offset + 2)) << 8) | byte(offset + 3);
    }

    // Does not check the range itself; each caller first checks it with contains.
    std::string_view slice(uint64_t offset, uint64_t length) const
    {
        return m_bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(length));
    }

private:
    // Unchecked, so it is private and reached only through u16 and u32 after their bounds checks.
    uint32_t byte(uint64_t offset) const { return static_cast<unsigned char>(m_bytes[static_cast<size_t>(offset)]); }

    std::string_view m_bytes;
};

// Packs four characters big-endian, exactly as u32 reads a table tag from the file, so tag("name")
// can be compared with a directory entry.
constexpr uint32_t tag(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 24) | (static_cast<uint32_t>(static_cast<unsigned char>(text[1])) << 16)
        | (static_cast<uint32_t>(static_cast<unsigned char>(text[2])) << 8) | static_cast<unsigned char>(text[3]);
}

// Standard UTF-8 encoding of one code point: for example, 0xE9 becomes 0xC3 0xA9. decodeUtf16
// passes only values up to 0x10FFFF.
void appendUtf8(std::string& out, uint32_t codePoint)
{
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xc0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xe0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (codePoint >> 18));
        out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (codePoint & 0x3f));
    }
}

// UTF-16BE text, or nothing when it is not valid UTF-16 or holds control characters.
std::optional<std::string> decodeUtf16(std::string_view bytes)
{
    // An odd byte count cannot be UTF-16 and is rejected up front, which also makes each u16(i) in
    // the loop in range.
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    Reader reader(bytes);
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 2) {
        // A low surrogate with no high surrogate before it is rejected.
        uint32_t unit = *reader.u16(i);
        if (unit >= 0xdc00 && unit <= 0xdfff)
            return std::nullopt;
        // A high surrogate must be followed by a low one, which is consumed too: D83D DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (unit >= 0xd800 && unit <= 0xdbff) {
            auto low = reader.u16(i + 2);
            if (!low || *low < 0xdc00 || *low > 0xdfff)
                return std::nullopt;
            unit = 0x10000 + ((unit - 0xd800) << 10) + (*low - 0xdc00);
            i += 2;
        }
        // Rejects C0 controls and DEL, so a name with embedded NULs or line breaks is skipped in
        // favour of another record.
        if (unit < 0x20 || unit == 0x7f)
            return std::nullopt;
        appendUtf8(out, unit);
    }
    return out;
}

// Mac Roman text; only its ASCII part is read, other records are left to the Unicode ones.
std::optional<std::string> decodeMacRoman(std::string_view bytes)
{
    // Printable ASCII is the same in Mac Roman and UTF-8, so the bytes can be returned unchanged;
    // any other byte rejects the record.
    for (char c : bytes) {
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            return std::nullopt;
    }
    return std::string(bytes);
}

// A PostScript name is at most 63 printable ASCII characters without PostScript delimiters.
bool isValidPostScriptName(std::string_view name)
{
    if (name.empty() || name.size() > 63)
        return false;
    for (char c : name) {
        // Non-ASCII bytes fail the range test whether char is signed (they are negative) or
        // unsigned (they are above 126).
        if (c < 33 || c > 126 || std::string_view("[](){}<>/%").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

// How much a name record is preferred (lower is better), or nothing when it cannot be read.
std::optional<int> recordRank(uint16_t platform, uint16_t encoding, uint16_t language)
{
    // The ranks, best first: Windows US English (0x0409), other Windows languages, the Unicode
    // platform with any encoding, Mac Roman English, then other Mac Roman languages.
    switch (platform) {
    case 3: // Windows: Unicode BMP or full repertoire, UTF-16BE
        if (encoding != 1 && encoding != 10 && encoding != 0)
            return std::nullopt;
        return language == 0x0409 ? 0 : 1;
    case 0: // Unicode, UTF-16BE
        return 2;
    case 1: // Macintosh, Roman
        if (encoding != 0)
            return std::nullopt;
        return language == 0 ? 3 : 4;
    default:
        return std::nullopt;
    }
}

constexpr uint16_t kFamilyNameId = 1;
constexpr uint16_t kFullNameId = 4;
constexpr uint16_t kPostScriptNameId = 6;

}

// Returns a reference into the object; it is empty only when all three names are empty, which
// readFontNames never returns.
const std::string& FontNames::primaryName() const
{
    if (!postScriptName.empty())
        return postScriptName;
    if (!fullName.empty())
        return fullName;
    return familyName;
}

std::variant<FontNames, Error> readFontNames(std::string_view bytes)
{
    Reader file(bytes);
    auto version = file.u32(0);
    auto tableCount = file.u16(4);
    // The 12-byte header must be present, which also covers the version and table-count reads
    // above.
    if (!version || !tableCount || file.size() < 12)
        return fontError(FontInvalidData, "The font file is too short to hold a font.");
    if (*version == tag("ttcf"))
        return fontError(FontUnrecognizedFormat, "Font collections are not supported.");
    // Accepts the three sfnt versions compared here; any other value is reported as an
    // unrecognized format.
    if (*version != 0x00010000 && *version != tag("OTTO") && *version != tag("true"))
        return fontError(FontUnrecognizedFormat, "The file is not a TrueType or OpenType font.");
    if (*tableCount == 0)
        return fontError(FontInvalidData, "The font has no tables.");
    // Checks the whole directory of 16-byte records at once, so the unchecked reads in the loop
    // below stay in range.
    if (!file.contains(12, uint64_t(*tableCount) * 16))
        return fontError(FontInvalidData, "The font's table directory runs past the end of the file.");

    std::optional<std::pair<uint32_t, uint32_t>> nameTable;
    // Takes the first directory entry tagged 'name'; its offset and length are at bytes 8 and 12
    // of the record.
    for (uint32_t i = 0; i < *tableCount; ++i) {
        uint64_t record = 12 + uint64_t(i) * 16;
        if (*file.u32(record) != tag("name"))
            continue;
        nameTable = { *file.u32(record + 8), *file.u32(record + 12) };
        break;
    }
    if (!nameTable)
        return fontError(FontInvalidData, "The font has no 'name' table.");
    if (!file.contains(nameTable->first, nameTable->second))
        return fontError(FontInvalidData, "The font's 'name' table lies outside the file.");

    // From here on, every offset is relative to the 'name' table, and reads cannot go past its end
    // even when the file has more bytes.
    Reader table(file.slice(nameTable->first, nameTable->second));
    auto format = table.u16(0);
    auto count = table.u16(2);
    auto storageOffset = table.u16(4);
    if (!format || !count || !storageOffset)
        return fontError(FontInvalidData, "The font's 'name' table is truncated.");
    if (*format > 1)
        return fontError(FontInvalidData, "The font's 'name' table has the unknown format " + std::to_string(*format) + ".");
    // The 6-byte header is followed by 12-byte records; checking them all here makes the six
    // dereferenced reads in the loop in range.
    if (!table.contains(6, uint64_t(*count) * 12))
        return fontError(FontInvalidData, "The font's name records run past the end of the 'name' table.");
    // A zero length still checks that the string storage starts within the table.
    if (!table.contains(*storageOffset, 0))
        return fontError(FontInvalidData, "The font's name strings lie outside the 'name' table.");

    struct Best {
        // Starts above every real rank, so the first readable record for a slot always wins.
        int rank { 1 << 30 };
        std::string text;
    };
    std::array<Best, 3> best; // family, full, PostScript
    for (uint32_t i = 0; i < *count; ++i) {
        uint64_t record = 6 + uint64_t(i) * 12;
        uint16_t platform = *table.u16(record);
        uint16_t encoding = *table.u16(record + 2);
        uint16_t language = *table.u16(record + 4);
        uint16_t nameId = *table.u16(record + 6);
        uint16_t length = *table.u16(record + 8);
        uint16_t offset = *table.u16(record + 10);
        // Every record is bounds-checked, even one with a name ID that is not used below, and any
        // out-of-range record fails the whole file.
        if (!table.contains(uint64_t(*storageOffset) + offset, length))
            return fontError(FontInvalidData, "The font's name record " + std::to_string(i) + " lies outside the 'name' table.");

        size_t slot;
        if (nameId == kFamilyNameId)
            slot = 0;
        else if (nameId == kFullNameId)
            slot = 1;
        else if (nameId == kPostScriptNameId)
            slot = 2;
        else
            continue;
        auto rank = recordRank(platform, encoding, language);
        // A record replaces the current one only with a strictly better rank, so among records of
        // equal rank the first that decodes is kept.
        if (!rank || *rank >= best[slot].rank)
            continue;
        auto raw = table.slice(uint64_t(*storageOffset) + offset, length);
        // A record that does not decode, or decodes to an empty string, is skipped, which lets a
        // record of a worse rank fill the slot.
        auto text = platform == 1 ? decodeMacRoman(raw) : decodeUtf16(raw);
        if (!text || text->empty())
            continue;
        if (slot == 2 && !isValidPostScriptName(*text))
            continue;
        // A PostScript name that fails the name rules is skipped like an undecodable one, so
        // primaryName can fall back to the full or family name.
        best[slot] = { *rank, std::move(*text) };
    }

    FontNames names { best[0].text, best[1].text, best[2].text };
    // Fails only when no slot was filled, because primaryName is empty only when all three names
    // are.
    if (names.primaryName().empty())
        return fontError(FontInvalidData, "The font's 'name' table holds no usable font name.");
    return names;
}

FontRegistry& FontRegistry::shared()
{
    // The lambda runs once, under the thread-safe initialization of function statics; the registry
    // is never deleted. The reset hook calls shared() only when it runs, after this initialization
    // has finished.
    static auto* registry = [] {
        dispatch::registerSharedStateReset("FontRegistry", [] { shared().resetForTesting(); });
        return new FontRegistry;
    }();
    return *registry;
}

const std::vector<std::string>& FontRegistry::systemFontNames()
{
    // Order matters: the first entry is the system font and the second the bold system font.
    static const std::vector<std::string> names {
        ".SFUIText",
        ".SFUIText-Bold",
        "Arial-BoldMT",
        "ArialMT",
        "Avenir-Book",
        "Avenir-Heavy",
        "Avenir-Medium",
        "Courier",
        "Georgia",
        "Helvetica",
        "Helvetica-Bold",
        "HelveticaNeue",
        "HelveticaNeue-Bold",
        "HelveticaNeue-Light",
        "HelveticaNeue-Medium",
        "Menlo-Regular",
        "TimesNewRomanPSMT",
    };
    return names;
}

const std::string& FontRegistry::systemFontName()
{
    // Index 0 of systemFontNames, so changing the list's order changes the system font.
    return systemFontNames()[0];
}

const std::string& FontRegistry::boldSystemFontName()
{
    return systemFontNames()[1];
}

std::optional<std::string> FontRegistry::fontNameMatching(std::string_view name) const
{
    if (name.empty())
        return std::nullopt;
    auto& system = systemFontNames();
    // The system list is a const static, so it is searched before taking the lock; a match is
    // returned as given.
    if (std::find(system.begin(), system.end(), name) != system.end())
        return std::string(name);
    // All comparisons are exact and case-sensitive.
    std::lock_guard lock(m_mutex);
    // Own names first, so that a family name shared by two registered fonts never hides either.
    for (auto& font : m_registered)
        if (font.postScriptName == name || font.fullName == name)
            return font.primaryName();
    // The second pass also accepts family names; the first match in registration order wins, and
    // its own name is returned.
    for (auto& font : m_registered)
        if (font.primaryName() == name || font.familyName == name)
            return font.primaryName();
    return std::nullopt;
}

OptionalError FontRegistry::registerFontFile(const std::filesystem::path& file)
{
    auto bytes = foundation::readFile(file);
    if (!bytes)
        return fontError(FontFileNotFound, "No font file could be read at " + file.string() + ".");
    return registerFontData(*bytes);
}

OptionalError FontRegistry::registerFontData(std::string_view bytes)
{
    // The file is parsed before the lock is taken, so a slow or failing parse does not block other
    // threads.
    auto result = readFontNames(bytes);
    if (auto* error = std::get_if<Error>(&result))
        return *error;
    auto names = std::get<FontNames>(std::move(result));
    auto& system = systemFontNames();
    // The name check and the push_back below hold the same lock, so two threads that register the
    // same name cannot both succeed.
    std::lock_guard lock(m_mutex);
    // Only primary names are compared, so two fonts with the same family name can both be
    // registered.
    bool taken = std::find(system.begin(), system.end(), names.primaryName()) != system.end()
        || std::any_of(m_registered.begin(), m_registered.end(), [&](const FontNames& font) { return font.primaryName() == names.primaryName(); });
    if (taken)
        return fontError(FontAlreadyRegistered, "A font named " + names.primaryName() + " is already registered.");
    m_registered.push_back(std::move(names));
    return std::nullopt;
}

std::vector<FontNames> FontRegistry::registeredFonts() const
{
    std::lock_guard lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can use it while other threads register
    // fonts.
    return m_registered;
}

void FontRegistry::resetForTesting()
{
    std::lock_guard lock(m_mutex);
    m_registered.clear();
}

std::optional<Font> Font::named(std::string_view name, double pointSize)
{
    // Rejects NaN, infinities, zero and negative sizes before any name lookup.
    if (!std::isfinite(pointSize) || pointSize <= 0)
        return std::nullopt;
    auto fontName = FontRegistry::shared().fontNameMatching(name);
    if (!fontName)
        return std::nullopt;
    // The Font keeps the matched font's own name, not the requested one: asking by family name
    // yields the PostScript name when the font has one.
    return Font(std::move(*fontName), pointSize);
}

Font Font::systemFont(double pointSize)
{
    // Builds the Font directly without looking up the name.
    return Font(FontRegistry::systemFontName(), pointSize);
}

Font Font::boldSystemFont(double pointSize)
{
    return Font(FontRegistry::boldSystemFontName(), pointSize);
}

}
