#include "Platform/foundation/JsonParsing.h"

namespace platform::foundation {

namespace {

// Whether any list or object of the text opens more than `limit` levels deep. Brackets inside
// texts do not count. For JSON the parser accepts this is exactly its nesting; for any other
// text the parser stops, at the latest, where this count would have gone wrong.
bool nestsDeeperThan(std::string_view text, size_t limit)
{
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            if (depth > 0)
                --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

}

std::optional<Json> parseJson(std::string_view text, size_t maximumDepth)
{
    if (nestsDeeperThan(text, maximumDepth))
        return std::nullopt;
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

bool isValidUtf8(std::string_view bytes)
{
    size_t i = 0;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        char32_t value = 0;
        char32_t smallest = 0;
        if ((c & 0xe0) == 0xc0) {
            length = 2;
            value = c & 0x1f;
            smallest = 0x80;
        } else if ((c & 0xf0) == 0xe0) {
            length = 3;
            value = c & 0x0f;
            smallest = 0x800;
        } else if ((c & 0xf8) == 0xf0) {
            length = 4;
            value = c & 0x07;
            smallest = 0x10000;
        } else {
            return false;
        }
        if (bytes.size() - i < length)
            return false;
        for (size_t k = 1; k < length; ++k) {
            auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            value = (value << 6) | (next & 0x3f);
        }
        if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

}
