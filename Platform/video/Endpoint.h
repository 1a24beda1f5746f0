#pragma once

#include <cstdint>
#include <string>

namespace platform::video {

// Where the video service listens. A platform setting, like the realtime service's address: the
// kit's settings file names it; tests and the example host point it at the service simulator.
struct Endpoint {
    // Empty until set: a session then fails to connect, saying that no service is configured.
    std::string host;
    std::uint16_t port { 443 };
    // TLS, verified against the system's authorities. Plain text is used only towards this machine.
    bool tls { true };
    // The path of the service's WebSocket.
    std::string path { "/video/v1" };

    bool operator==(const Endpoint&) const = default;
};

// Safe from any thread. A session reads the setting at each connection attempt.
Endpoint serviceEndpoint();
void setServiceEndpoint(Endpoint endpoint);
void resetServiceEndpoint();

}
