#pragma once

#include "Platform/foundation/Json.h"

#include <optional>
#include <string>

namespace platform::realtime {

// One event as the service delivers it. `data` is the event's payload decoded from its JSON text
// (a text that is not JSON stays a text); `userId` is the sender's id in a presence channel.
struct Event {
    std::string name;
    std::optional<std::string> channel;
    foundation::Json data;
    std::optional<std::string> userId;
};

// Names of the protocol's own events, as the service and the client send them.
namespace events {
inline constexpr const char* ConnectionEstablished = "pusher:connection_established";
inline constexpr const char* Error = "pusher:error";
inline constexpr const char* Ping = "pusher:ping";
inline constexpr const char* Pong = "pusher:pong";
inline constexpr const char* Subscribe = "pusher:subscribe";
inline constexpr const char* Unsubscribe = "pusher:unsubscribe";
inline constexpr const char* SubscriptionError = "pusher:subscription_error";
inline constexpr const char* InternalSubscriptionSucceeded = "pusher_internal:subscription_succeeded";
inline constexpr const char* InternalMemberAdded = "pusher_internal:member_added";
inline constexpr const char* InternalMemberRemoved = "pusher_internal:member_removed";
// What a channel's own handlers see for the internal events above.
inline constexpr const char* SubscriptionSucceeded = "pusher:subscription_succeeded";
inline constexpr const char* MemberAdded = "pusher:member_added";
inline constexpr const char* MemberRemoved = "pusher:member_removed";
// Events that members of a private or presence channel send one another begin with this.
inline constexpr const char* ClientEventPrefix = "client-";
}

}
