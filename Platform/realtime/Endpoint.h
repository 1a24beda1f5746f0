#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::realtime {

// Where the realtime service listens. A platform setting with no built-in service: the kit sets it
// from its settings file (the configuration's "realtimeUrl"); tests point it at the service
// simulator on loopback. While no host is set, connecting fails.
struct Endpoint {
    std::string host;
    std::uint16_t port { 443 };
    bool tls { true };

    bool operator==(const Endpoint&) const = default;
};

// The endpoint of a "wss://host[:port]" (TLS, port 443 unless given) or "ws://host[:port]" (port
// 80 unless given) URL; its path is not used. Nothing for any other text.
std::optional<Endpoint> endpointWithURL(std::string_view url);

// Safe from any thread. A client reads the setting at each connection attempt.
Endpoint serviceEndpoint();
void setServiceEndpoint(Endpoint endpoint);
void resetServiceEndpoint();

}
