/*
 * Checks UTF-8 one encoded point at a time. The lead byte gives the length and the first bits,
 * each continuation byte adds six bits, and the result must reach the least value for its length.
 */
#include "Platform/security/KeychainItem.h"

namespace platform::security {

bool isValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        char32_t point = 0;
        char32_t least = 0;
        // For example, E2 82 AC gives length 3 and bits 0x2, then 0x82, then 0x20AC, which is at
        // least 0x800 and so is accepted. C0 80 decodes to 0, which is below 0x80, so it is
        // rejected as overlong.
        if ((byte & 0xE0) == 0xC0) {
            length = 2, point = byte & 0x1F, least = 0x80;
        } else if ((byte & 0xF0) == 0xE0) {
            length = 3, point = byte & 0x0F, least = 0x800;
        } else if ((byte & 0xF8) == 0xF0) {
            length = 4, point = byte & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (text.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and points past Unicode's last one.
        if (point < least || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

}
