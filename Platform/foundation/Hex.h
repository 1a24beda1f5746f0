#pragma once

#include "Platform/foundation/Text.h"

namespace platform::foundation {

// The value of a hexadecimal digit (0-9, a-f, A-F); -1 for any other character.
constexpr int hexValue(char c)
{
    if (isAsciiDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}
