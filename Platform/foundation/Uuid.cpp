/*
 * Makes a random version-4 UUID as upper-case hex, from a per-thread 64-bit Mersenne Twister
 * seeded once from std::random_device.
 */
#include "Platform/foundation/Uuid.h"

#include <array>
#include <cstdio>
#include <random>

namespace platform::foundation {

std::string makeUuidString()
{
    thread_local std::mt19937_64 engine { std::random_device {}() };
    std::array<unsigned char, 16> bytes;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        auto word = engine();
        for (size_t j = 0; j < 8; ++j)
            bytes[i + j] = static_cast<unsigned char>(word >> (8 * j));
    }
    // Forces the version nibble to 4 and the top variant bits to binary 10.
    bytes[6] = (bytes[6] & 0x0f) | 0x40;
    bytes[8] = (bytes[8] & 0x3f) | 0x80;
    // 32 hex digits, four hyphens and the NUL.
    char text[37];
    std::snprintf(text, sizeof text,
        "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
        bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7],
        bytes[8], bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

}
