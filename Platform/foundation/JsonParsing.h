#pragma once

#include "Platform/foundation/Json.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace platform::foundation {

// How deep lists and objects may nest in JSON that comes from outside the process. Nothing the kit
// reads nests half as deep; far deeper values would exhaust the stack of every recursive walk of
// the value (copying, comparing, writing it out).
inline constexpr size_t MaximumJsonDepth = 128;

// JSON from a peer or a file: nothing when the text is not JSON (invalid UTF-8 included) or nests
// lists and objects deeper than `maximumDepth`. Never throws.
std::optional<Json> parseJson(std::string_view text, size_t maximumDepth = MaximumJsonDepth);

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes);

}
