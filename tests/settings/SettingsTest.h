#pragma once

#include "KitTest.h"

#include "Platform/foundation/Json.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// The fixture of the settings tests: the kit's environment (which puts back the kit's shared
// instances, the main bundle and the registered fonts after each test) and bundle folders.
class SettingsTest : public testsupport::KitTest {
protected:
    // A bundle folder in the test's data folder with this Info.plist.
    std::filesystem::path makeBundleFolder(const std::string& name, const platform::foundation::Json& info);
    void writeInfo(const std::filesystem::path& folder, const platform::foundation::Json& info);
};

// The folder of the resource bundle in the source tree.
std::filesystem::path resourcesFolder();

// A minimal TrueType file in memory: the offset table, one table record per table, and the tables.
struct FontNameRecord {
    uint16_t platformId { 3 };
    uint16_t encodingId { 1 };
    uint16_t languageId { 0x0409 };
    uint16_t nameId { 6 };
    std::string bytes;
};

std::string utf16be(std::u16string_view text);
std::string nameTable(const std::vector<FontNameRecord>& records, uint16_t format = 0);
std::string sfnt(const std::vector<std::pair<std::string, std::string>>& tables, uint32_t version = 0x00010000);
// A font whose 'name' table gives family, full and PostScript names (Windows, English, UTF-16).
std::string fontNamed(const std::string& family, const std::string& full, const std::string& postScript);

void putU16(std::string& out, uint16_t value);
void putU32(std::string& out, uint32_t value);
