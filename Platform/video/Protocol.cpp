/*
 * Reads and writes the signalling messages. parse admits a text only if it is non-empty, no longer
 * than MaximumMessageSize, parses as JSON within MaximumDepth into an object, and has a non-empty
 * text "type". Each field reader looks up one key through member and answers nullopt unless the
 * value has the right JSON kind and lies within its bounds. connectionInfo and streamInfo combine
 * several readers and fail as a whole when any one field fails. typeOf relies on parse's check of
 * "type", so it takes only parsed messages.
 */
#include "Platform/video/Protocol.h"

#include "Platform/foundation/Dates.h"
#include "Platform/foundation/JsonParsing.h"

#include <cmath>
#include <limits>

namespace platform::video::protocol {

using foundation::Json;

namespace {

// Answers the member under key, or null. Any non-object has no members, for instance the null Json
// that callers pass when a message lacks a nested object, so readers given it answer nothing
// rather than failing.
const Json* member(const Json& object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}

std::optional<Json> parse(std::string_view text)
{
    if (text.empty() || text.size() > MaximumMessageSize)
        return std::nullopt;
    auto parsed = foundation::parseJson(text, MaximumDepth);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    Json& message = *parsed;
    auto* type = member(message, "type");
    if (!type || !type->is_string() || type->get_ref<const std::string&>().empty())
        return std::nullopt;
    return message;
}

std::string encode(const Json& message)
{
    // An indent of -1 gives a single-line text. ensure_ascii false leaves valid non-ASCII UTF-8
    // unescaped.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const std::string& typeOf(const Json& message)
{
    // Both at and get_ref fail on a message without a text "type", so only messages that came out
    // of parse may be passed here.
    return message.at("type").get_ref<const std::string&>();
}

std::optional<std::string> text(const Json& object, std::string_view key, std::size_t maximum, bool allowEmpty)
{
    auto* value = member(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    auto& string = value->get_ref<const std::string&>();
    // The limit counts bytes, not characters. An empty text passes only with allowEmpty.
    if (string.size() > maximum || (string.empty() && !allowEmpty))
        return std::nullopt;
    return string;
}

std::optional<std::string> identifier(const Json& object, std::string_view key)
{
    auto value = text(object, key, MaximumIdLength);
    if (!value)
        return std::nullopt;
    // Only bytes 0x21 to 0x7e pass, which excludes space, control bytes and every byte of a
    // multi-byte UTF-8 character. For example "p1" passes and "p 1" fails.
    for (unsigned char c : *value) {
        if (c < 0x21 || c > 0x7e)
            return std::nullopt;
    }
    return value;
}

std::optional<bool> flag(const Json& object, std::string_view key)
{
    auto* value = member(object, key);
    if (!value || !value->is_boolean())
        return std::nullopt;
    return value->get<bool>();
}

std::optional<std::uint64_t> count(const Json& object, std::string_view key, std::uint64_t maximum)
{
    auto* value = member(object, key);
    if (!value)
        return std::nullopt;
    // Unsigned storage is checked first. is_number_integer also holds for signed values, and there
    // a negative such as -1 fails. Fractional numbers such as 1.5 fail both branches.
    if (value->is_number_unsigned()) {
        auto n = value->get<std::uint64_t>();
        return n <= maximum ? std::optional(n) : std::nullopt;
    }
    if (value->is_number_integer()) {
        auto n = value->get<std::int64_t>();
        return n >= 0 && static_cast<std::uint64_t>(n) <= maximum ? std::optional(static_cast<std::uint64_t>(n)) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<float> level(const Json& object, std::string_view key)
{
    auto* value = member(object, key);
    if (!value || !value->is_number())
        return std::nullopt;
    // Whole numbers also pass is_number, so 1 becomes 1.0f. The isfinite check turns away any
    // non-finite value before the range test.
    double n = value->get<double>();
    if (!std::isfinite(n) || n < 0 || n > 1)
        return std::nullopt;
    return static_cast<float>(n);
}

std::optional<dispatch::WallTime> time(const Json& object, std::string_view key)
{
    // With the full uint64 range as the bound, any whole non-negative number is accepted. Negative
    // or fractional times are refused.
    auto milliseconds = count(object, key, std::numeric_limits<std::uint64_t>::max());
    if (!milliseconds)
        return std::nullopt;
    return foundation::dateSince1970(std::chrono::duration<std::uint64_t, std::milli>(*milliseconds));
}

std::optional<ConnectionInfo> connectionInfo(const Json& value)
{
    auto id = identifier(value, "id");
    // The id must be non-empty, while data may be the empty text.
    auto data = text(value, "data", MaximumDataLength, true);
    auto created = time(value, "creationTime");
    if (!id || !data || !created)
        return std::nullopt;
    return ConnectionInfo { *id, *data, *created };
}

std::optional<StreamInfo> streamInfo(const Json& value)
{
    auto id = identifier(value, "id");
    auto name = text(value, "name", MaximumNameLength, true);
    auto connection = identifier(value, "connectionId");
    auto audio = flag(value, "hasAudio");
    auto video = flag(value, "hasVideo");
    auto created = time(value, "creationTime");
    // Every field is required. A stream without "hasAudio" is refused even though the struct
    // defaults it to true.
    if (!id || !name || !connection || !audio || !video || !created)
        return std::nullopt;
    return StreamInfo { *id, *name, *connection, *audio, *video, *created };
}

}
