#pragma once

#include "Platform/foundation/Dates.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace platform::foundation {

// The one value type of the kit: ordered keys, booleans apart from numbers, null apart from absence.
using Json = nlohmann::ordered_json;

// Property-list dates travel inside Json as a one-key object {"$date": seconds since 1970}, so
// that a date read from a property list is written back as a date.
Json makeDate(std::chrono::system_clock::time_point);
bool isDate(const Json&);
// Nothing when the value is no date or lies beyond what the system clock can count.
std::optional<std::chrono::system_clock::time_point> dateFrom(const Json&);

// The value under `key` of a dictionary, or nothing when the key is missing, its value is null,
// or the receiver is not a dictionary.
const Json* objectForKeyNotNull(const Json& dictionary, std::string_view key);

// A boolean read from a JSON value the way the platform reads one: booleans as they are, numbers
// as non-zero, texts as "yes"/"true"/a non-zero number. Anything else gives the default.
bool jsonBool(const Json&, bool fallback = false);

// A text read from a JSON value, or nothing when it is not a text.
std::optional<std::string> jsonString(const Json*);

}
