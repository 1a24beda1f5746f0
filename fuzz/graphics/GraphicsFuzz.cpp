// Colour and font texts as settings files and storyboards give them: each line of the input is
// read as a CSS colour and as a font name (at the size its number gives); the whole input is also
// read as a font file's name table and registered as a font.

#include "FuzzSupport.h"

#include "Platform/graphics/Color.h"
#include "Platform/graphics/Font.h"

#include <cmath>
#include <cstdlib>

using namespace platform::graphics;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    auto bytes = fuzzsupport::bytes(data, size);
    for (auto& line : fuzzsupport::lines(bytes)) {
        if (auto color = Color::fromCss(line))
            (void)Color::fromCss(color->hexString());
        double pointSize = std::strtod(line.c_str(), nullptr);
        if (auto font = Font::named(line, pointSize))
            (void)font->withSize(std::fabs(pointSize) + 1).name();
        (void)FontRegistry::shared().fontNameMatching(line);
    }
    auto names = readFontNames(bytes);
    if (auto* found = std::get_if<FontNames>(&names))
        (void)found->primaryName();
    else
        (void)std::get<platform::foundation::Error>(names).localizedDescription();
    if (!FontRegistry::shared().registerFontData(bytes)) {
        for (auto& registered : FontRegistry::shared().registeredFonts())
            (void)Font::named(registered.primaryName(), 12);
    }
    FontRegistry::shared().resetForTesting();
    return 0;
}
