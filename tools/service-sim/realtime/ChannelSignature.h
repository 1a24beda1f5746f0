#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace servicesim {

// Lower-case hexadecimal HMAC-SHA256 of `message` under `secret`.
std::string hmacSha256Hex(std::string_view secret, std::string_view message);

// The realtime protocol's channel authorisation: "<key>:<hex HMAC-SHA256 with the app secret of
// socket_id:channel_name[:channel_data]>".
std::string channelAuthorization(std::string_view key, std::string_view secret, std::string_view socketId,
    std::string_view channelName, const std::optional<std::string>& channelData = std::nullopt);

// Whether `auth` is the authorisation above, compared in constant time.
bool verifyChannelAuthorization(std::string_view auth, std::string_view key, std::string_view secret, std::string_view socketId,
    std::string_view channelName, const std::optional<std::string>& channelData = std::nullopt);

}
