#pragma once

#include "Platform/foundation/Error.h"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::graphics {

// A font: the name of a font the process knows, at a size in points.
class Font {
public:
    // The font that answers to `name` (a system font, or the PostScript, full or family name of a
    // registered font) at `pointSize`. Nothing when no font has that name or the size is not a
    // positive number.
    static std::optional<Font> named(std::string_view name, double pointSize);
    static Font systemFont(double pointSize);
    static Font boldSystemFont(double pointSize);

    // The font's own name (for a registered font, its PostScript name).
    const std::string& name() const { return m_name; }
    double pointSize() const { return m_pointSize; }
    Font withSize(double pointSize) const { return Font(m_name, pointSize); }

    bool operator==(const Font&) const = default;

private:
    Font(std::string name, double pointSize)
        : m_name(std::move(name))
        , m_pointSize(pointSize)
    {
    }

    std::string m_name;
    double m_pointSize { 12 };
};

// The names a TrueType or OpenType font file gives itself in its 'name' table; empty when absent.
struct FontNames {
    std::string familyName;
    std::string fullName;
    std::string postScriptName;

    // The name the font is registered under: the PostScript name, else the full name, else the
    // family name.
    const std::string& primaryName() const;
};

// Errors of font registration, in FontManagerErrorDomain.
inline constexpr const char* FontManagerErrorDomain = "FontManagerErrorDomain";
enum FontManagerErrorCode : long {
    FontFileNotFound = 101,
    FontUnrecognizedFormat = 103,
    FontInvalidData = 104,
    FontAlreadyRegistered = 105,
};

// Reads the font names from the bytes of a TrueType or OpenType file. A file that is not such a
// font, or whose tables lie outside it, gives an error saying what is wrong; nothing outside the
// bytes is read.
std::variant<FontNames, foundation::Error> readFontNames(std::string_view bytes);

// The fonts of the process: a fixed set of system fonts, and fonts registered from files at run time.
// Safe from any thread.
class FontRegistry {
public:
    static FontRegistry& shared();

    static const std::vector<std::string>& systemFontNames();
    static const std::string& systemFontName();
    static const std::string& boldSystemFontName();

    // The font's own name for a name that a font answers to, or nothing.
    std::optional<std::string> fontNameMatching(std::string_view name) const;
    bool hasFont(std::string_view name) const { return fontNameMatching(name).has_value(); }

    // Registers the font of a file (or of its bytes) for the rest of the process. A font whose name
    // is already taken is not registered again (FontAlreadyRegistered).
    foundation::OptionalError registerFontFile(const std::filesystem::path& file);
    foundation::OptionalError registerFontData(std::string_view bytes);

    std::vector<FontNames> registeredFonts() const;
    // Forgets the registered fonts (between tests).
    void resetForTesting();

private:
    FontRegistry() = default;

    mutable std::mutex m_mutex;
    std::vector<FontNames> m_registered;
};

}
