#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/foundation/Json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The session's side of the video service's signalling protocol (tools/service-sim/video/README.md):
// one JSON object per WebSocket text message, {"type": ..., ...}. Everything read from the wire
// goes through the readers below, which check type, size and range and answer nothing for a
// value that does not pass; the session then ignores the message.
namespace platform::video::protocol {

inline constexpr int Version = 1;

inline constexpr std::size_t MaximumMessageSize = 64 * 1024;
inline constexpr int MaximumDepth = 8;
inline constexpr std::size_t MaximumIdLength = 128;
inline constexpr std::size_t MaximumNameLength = 256;
inline constexpr std::size_t MaximumDataLength = 1024;
inline constexpr std::size_t MaximumSignalTypeLength = 128;
inline constexpr std::size_t MaximumSignalDataLength = 8 * 1024;
inline constexpr std::size_t MaximumErrorTextLength = 1024;
// The most streams and connections a "connected" message may list.
inline constexpr std::size_t MaximumListLength = 256;

// A message from the service: a JSON object of at most MaximumMessageSize bytes, nested at most
// MaximumDepth deep, with a text "type". Nothing otherwise.
std::optional<foundation::Json> parse(std::string_view text);
// A message to the service (texts that are not UTF-8 are mended, never thrown on).
std::string encode(const foundation::Json& message);

// The message's type.
const std::string& typeOf(const foundation::Json& message);
// A text of 1 to `maximum` bytes (or 0 when `allowEmpty`) under `key`.
std::optional<std::string> text(const foundation::Json& object, std::string_view key, std::size_t maximum, bool allowEmpty = false);
// A text that names an id: 1 to MaximumIdLength printable ASCII characters.
std::optional<std::string> identifier(const foundation::Json& object, std::string_view key);
std::optional<bool> flag(const foundation::Json& object, std::string_view key);
// A whole number from 0 to `maximum`.
std::optional<std::uint64_t> count(const foundation::Json& object, std::string_view key, std::uint64_t maximum);
// A number from 0 to 1.
std::optional<float> level(const foundation::Json& object, std::string_view key);
// Milliseconds since 1970, from 0 to what the clock counts (to late 2261).
std::optional<dispatch::WallTime> time(const foundation::Json& object, std::string_view key);

struct ConnectionInfo {
    std::string connectionId;
    std::string data;
    dispatch::WallTime creationTime {};
};
// {"id", "data", "creationTime"}
std::optional<ConnectionInfo> connectionInfo(const foundation::Json& value);

struct StreamInfo {
    std::string streamId;
    std::string name;
    std::string connectionId;
    bool hasAudio { true };
    bool hasVideo { true };
    dispatch::WallTime creationTime {};
};
// {"id", "name", "connectionId", "hasAudio", "hasVideo", "creationTime"}
std::optional<StreamInfo> streamInfo(const foundation::Json& value);

}
