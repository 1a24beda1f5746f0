#pragma once

#include <cstdint>
#include <string>

namespace platform::realtime {

// Where the realtime service listens. A platform setting: programs keep the public service;
// tests and the example host point it at the service simulator on loopback.
struct Endpoint {
    std::string host { "ws.pusherapp.com" };
    std::uint16_t port { 443 };
    bool tls { true };

    bool operator==(const Endpoint&) const = default;
};

// Safe from any thread. A client reads the setting at each connection attempt.
Endpoint serviceEndpoint();
void setServiceEndpoint(Endpoint endpoint);
void resetServiceEndpoint();

// Whether a host name or address stands for this machine ("localhost", 127.0.0.0/8, ::1).
bool isLoopbackHost(const std::string& host);

}
