#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::video {

// Where the video service listens. A platform setting, like the realtime service's address: the
// kit sets it from its settings file (the configuration's "videoUrl") when it is presented; tests
// point it at the service simulator on loopback.
struct Endpoint {
    // Empty until set: a session then fails to connect, saying that no service is configured.
    std::string host;
    std::uint16_t port { 443 };
    // TLS, verified against the system's authorities and the transport's trusted ones
    // (platform::realtime::setTrustedAuthorities). Plain text is used only towards this machine.
    bool tls { true };
    // The path of the service's WebSocket.
    std::string path { "/video/v1" };

    bool operator==(const Endpoint&) const = default;
};

// The endpoint of a "wss://host[:port][/path]" (TLS, port 443 unless given) or
// "ws://host[:port][/path]" (port 80 unless given) URL; without a path, "/video/v1". Nothing for
// any other text.
std::optional<Endpoint> endpointWithURL(std::string_view url);

// Safe from any thread. A session reads the setting at each connection attempt.
Endpoint serviceEndpoint();
void setServiceEndpoint(Endpoint endpoint);
void resetServiceEndpoint();

}
