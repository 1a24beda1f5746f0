/*
 * Implements the settings fixture's bundle helpers and the byte builders used by the font tests.
 * Integers are written big-endian, name records are packed into a 'name' table, and tables are
 * packed into an sfnt file whose offsets are computed as each table is appended. fontNamed chains
 * these to make a font with up to three English Windows names.
 */
#include "SettingsTest.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/graphics/Font.h"

using namespace platform;

std::filesystem::path SettingsTest::makeBundleFolder(const std::string& name, const foundation::Json& info)
{
    auto folder = dataDirectory() / name;
    std::filesystem::create_directories(folder);
    writeInfo(folder, info);
    return folder;
}

void SettingsTest::writeInfo(const std::filesystem::path& folder, const foundation::Json& info)
{
    // A failing ASSERT_TRUE returns from writeInfo only, so makeBundleFolder still returns the
    // folder.
    ASSERT_TRUE(foundation::writePropertyListFile(folder / "Info.plist", info));
}

std::filesystem::path resourcesFolder()
{
    return std::filesystem::path(ZUMI_SOURCE_DIR) / "Resources";
}

void putU16(std::string& out, uint16_t value)
{
    // The high byte comes first: 0x1234 is written as 0x12 and then 0x34.
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xff);
}

void putU32(std::string& out, uint32_t value)
{
    putU16(out, static_cast<uint16_t>(value >> 16));
    putU16(out, static_cast<uint16_t>(value & 0xffff));
}

std::string utf16be(std::u16string_view text)
{
    std::string out;
    // Each char16_t is written as it is, so a surrogate pair stays as two units.
    for (char16_t unit : text)
        putU16(out, unit);
    return out;
}

std::string nameTable(const std::vector<FontNameRecord>& records, uint16_t format)
{
    std::string head;
    std::string storage;
    putU16(head, format);
    putU16(head, static_cast<uint16_t>(records.size()));
    // Strings begin after the 6-byte header and 12 bytes per record; two records put them at 30,
    // and each record's offset counts from there.
    putU16(head, static_cast<uint16_t>(6 + 12 * records.size()));
    for (auto& record : records) {
        putU16(head, record.platformId);
        putU16(head, record.encodingId);
        putU16(head, record.languageId);
        putU16(head, record.nameId);
        putU16(head, static_cast<uint16_t>(record.bytes.size()));
        putU16(head, static_cast<uint16_t>(storage.size()));
        storage += record.bytes;
    }
    return head + storage;
}

std::string sfnt(const std::vector<std::pair<std::string, std::string>>& tables, uint32_t version)
{
    std::string out;
    putU32(out, version);
    putU16(out, static_cast<uint16_t>(tables.size()));
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, 0);
    // The 12-byte offset table and 16 bytes per table record come first, so with two tables the
    // data starts at 44.
    uint32_t offset = static_cast<uint32_t>(12 + 16 * tables.size());
    std::string data;
    for (auto& [tag, bytes] : tables) {
        out += tag.substr(0, 4);
        // The checksum is left at zero.
        putU32(out, 0);
        putU32(out, offset + static_cast<uint32_t>(data.size()));
        putU32(out, static_cast<uint32_t>(bytes.size()));
        data += bytes;
        // Each table is padded to a multiple of four so that the next one starts aligned: a
        // 54-byte table takes 56 bytes.
        while (data.size() % 4)
            data += '\0';
    }
    return out + data;
}

std::string fontNamed(const std::string& family, const std::string& full, const std::string& postScript)
{
    // Each char becomes one UTF-16 unit with the same value.
    auto wide = [](const std::string& ascii) { return utf16be(std::u16string(ascii.begin(), ascii.end())); };
    std::vector<FontNameRecord> records;
    if (!family.empty())
        records.push_back({ 3, 1, 0x0409, 1, wide(family) });
    if (!full.empty())
        records.push_back({ 3, 1, 0x0409, 4, wide(full) });
    if (!postScript.empty())
        records.push_back({ 3, 1, 0x0409, 6, wide(postScript) });
    // An empty name writes no record, and the 54-byte zeroed 'head' table always comes before
    // 'name'.
    return sfnt({ { "head", std::string(54, '\0') }, { "name", nameTable(records) } });
}
