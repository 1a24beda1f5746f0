/*
 * Parses video service URLs into endpoints and holds the process-wide endpoint in a shared setting
 * named "video.endpoint".
 */
#include "Platform/video/Endpoint.h"

#include "Platform/dispatch/SharedSetting.h"
#include "Platform/net/URL.h"
#include "Platform/realtime/Endpoint.h"

namespace platform::video {

namespace {

dispatch::SharedSetting<Endpoint>& endpointSetting()
{
    // Allocated once and never destroyed, so calls made during program exit still find it.
    static auto* setting = new dispatch::SharedSetting<Endpoint>("video.endpoint");
    return *setting;
}

}

std::optional<Endpoint> endpointWithURL(std::string_view text)
{
    // The scheme, host and port are read as for the realtime service; the path is the video's own.
    auto socket = realtime::endpointWithURL(text);
    if (!socket)
        return std::nullopt;
    Endpoint endpoint { socket->host, socket->port, socket->tls };
    auto path = net::URL::withString(text)->path();
    if (!path.empty() && path != "/")
        endpoint.path = path;
    return endpoint;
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

}
