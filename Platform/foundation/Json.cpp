/*
 * Helpers over the kit's Json values: dates carried as one-key {"$date": seconds} objects, a
 * null-aware dictionary lookup, and lenient reads of booleans and texts.
 */
#include "Platform/foundation/Json.h"

#include "Platform/foundation/Text.h"

#include <cctype>
#include <cstdlib>

namespace platform::foundation {

static constexpr const char* kDateKey = "$date";

Json makeDate(std::chrono::system_clock::time_point time)
{
    // Seconds as a double, so fractions survive: 1.5 s after 1970 becomes {"$date": 1.5}.
    double seconds = std::chrono::duration<double>(time.time_since_epoch()).count();
    return Json { { kDateKey, seconds } };
}

bool isDate(const Json& value)
{
    // Exactly one key: a dictionary holding "$date" beside other keys stays a dictionary.
    return value.is_object() && value.size() == 1 && value.contains(kDateKey) && value[kDateKey].is_number();
}

std::optional<std::chrono::system_clock::time_point> dateFrom(const Json& value)
{
    if (!isDate(value))
        return std::nullopt;
    return dateFromSecondsSince1970(value[kDateKey].get<double>());
}

const Json* objectForKeyNotNull(const Json& dictionary, std::string_view key)
{
    if (!dictionary.is_object())
        return nullptr;
    auto it = dictionary.find(key);
    if (it == dictionary.end() || it->is_null())
        return nullptr;
    // Points into `dictionary`, so it is valid only while that value is unchanged.
    return &*it;
}

bool jsonBool(const Json& value, bool fallback)
{
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    if (value.is_string()) {
        auto text = value.get<std::string>();
        // An empty text reads false, not the fallback; only values that are neither boolean,
        // number nor text get the fallback.
        if (text.empty())
            return false;
        char first = toAsciiLower(text[0]);
        if (first == 'y' || first == 't')
            return true;
        // Other texts go by their leading integer: "12abc" is true, "no" and "0" are false.
        return std::atoi(text.c_str()) != 0;
    }
    return fallback;
}

std::optional<std::string> jsonString(const Json* value)
{
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

}
