#pragma once

#include "Platform/foundation/Json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// Property lists (XML or binary) read into Json: dictionaries keep their key order, integers and
// reals become numbers, data becomes binary, dates become date values (see makeDate). Nothing
// when the bytes are no property list, or one the kit cannot take whole: a text or key with a
// NUL or not in UTF-8, nesting deeper than MaximumJsonDepth, an object that holds itself.
std::optional<Json> readPropertyList(std::string_view bytes);
std::optional<Json> readPropertyListFile(const std::filesystem::path& path);

// Why a value cannot be written so that it reads back the same, or nothing when it can: texts
// and keys must be UTF-8 without NUL, integers must fit 64 signed bits, reals must be finite and
// dates within 32 bits of seconds from 2001 (December 1932 to January 2069). Dates keep whole
// seconds: the XML form has no fractions.
std::optional<std::string> propertyListProblem(const Json& value);

// XML property-list text of a value; nothing when propertyListProblem() names a problem. Null
// values cannot be written and are left out.
std::optional<std::string> propertyListXml(const Json& value);
// False when the value cannot be written (see propertyListProblem) or the file not replaced.
bool writePropertyListFile(const std::filesystem::path& path, const Json& value, unsigned mode = 0600);

}
