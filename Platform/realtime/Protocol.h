#pragma once

#include "Platform/realtime/Event.h"

#include <optional>
#include <string>
#include <string_view>

namespace platform::realtime::protocol {

inline constexpr int Version = 7;

// One message on the wire: {"event": name, "channel": name, "data": ...}. The service sends `data`
// as a JSON text; decoding reads it back into a value (a text that is not JSON stays a text).
// A message nested deeper than foundation::MaximumJsonDepth is no message; a data text nested
// that deep stays a text.
std::optional<Event> decode(std::string_view message);
// Data is written as a JSON text ("data":"{\"muted\":true}"), except for the protocol's own
// requests (subscribe, unsubscribe, ping, pong), whose data is an object.
std::string encode(const std::string& event, const std::optional<std::string>& channel, const foundation::Json& data);

// What a client does after the service has closed its connection with a code.
enum class CloseAction {
    DoNotReconnect,      // 4000-4099: the same parameters will not succeed
    ReconnectAfterPause, // 4100-4199: try again after at least a second
    ReconnectNow,        // 4200-4299: try again at once (Client: after a connection that lasted)
    ReconnectWithBackoff // anything else: a broken link or another error
};
CloseAction closeAction(int code);

enum class ChannelKind {
    Public,
    Private,
    Presence,
};
ChannelKind channelKind(std::string_view name);

bool isClientEvent(std::string_view event);

// The service's rule for channel names: 1 to 164 characters, each a letter, a digit or one of
// "_-=@,.;". The service refuses any other name.
inline constexpr size_t MaximumChannelNameLength = 164;
bool isValidChannelName(std::string_view name);

// The form body of a channel authorisation request: socket_id=...&channel_name=...
std::string authorizationBody(const std::string& socketId, const std::string& channelName);

}
