#pragma once

#include "Platform/foundation/Json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

// Property lists (XML or binary) read into Json: dictionaries keep their key order, integers and
// reals become numbers, data becomes binary, dates become date values (see makeDate).
std::optional<Json> readPropertyList(std::string_view bytes);
std::optional<Json> readPropertyListFile(const std::filesystem::path& path);

// XML property-list text of a value. Null values cannot be written and are left out.
std::string propertyListXml(const Json& value);
bool writePropertyListFile(const std::filesystem::path& path, const Json& value, unsigned mode = 0600);

}
