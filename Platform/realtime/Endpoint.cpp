/*
 * Keeps the realtime service's endpoint in one shared platform setting and turns ws/wss URLs into
 * endpoints; the three accessors only forward to that setting, so a client uses whatever was last
 * set at its next connection attempt.
 */
#include "Platform/realtime/Endpoint.h"

#include "Platform/dispatch/SharedSetting.h"
#include "Platform/net/URL.h"

namespace platform::realtime {

namespace {

dispatch::SharedSetting<Endpoint>& endpointSetting()
{
    // Created once on first use and never deleted, so the setting is never destroyed, even during
    // exit.
    static auto* setting = new dispatch::SharedSetting<Endpoint>("realtime.endpoint");
    return *setting;
}

}

Endpoint serviceEndpoint()
{
    return endpointSetting().get();
}

void setServiceEndpoint(Endpoint endpoint)
{
    endpointSetting().set(std::move(endpoint));
}

void resetServiceEndpoint()
{
    endpointSetting().reset();
}

std::optional<Endpoint> endpointWithURL(std::string_view text)
{
    auto url = net::URL::withString(text);
    if (!url)
        return std::nullopt;
    Endpoint endpoint;
    auto scheme = url->scheme();
    if (scheme == "wss")
        endpoint.tls = true;
    else if (scheme == "ws")
        endpoint.tls = false;
    else
        return std::nullopt;
    auto host = url->host().value_or("");
    // An IPv6 literal loses its brackets, so "[::1]" is stored as "::1".
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.empty())
        return std::nullopt;
    endpoint.host = std::move(host);
    auto port = url->port();
    if (port && (*port <= 0 || *port > 65535))
        return std::nullopt;
    endpoint.port = static_cast<std::uint16_t>(port.value_or(endpoint.tls ? 443 : 80));
    return endpoint;
}

}
