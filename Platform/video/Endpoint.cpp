#include "Platform/video/Endpoint.h"

#include "Platform/dispatch/SharedInstance.h"
#include "Platform/net/URL.h"
#include "Platform/realtime/Endpoint.h"

#include <mutex>

namespace platform::video {

namespace {
std::mutex endpointMutex;
Endpoint currentEndpoint;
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
    std::lock_guard lock(endpointMutex);
    return currentEndpoint;
}

void setServiceEndpoint(Endpoint endpoint)
{
    dispatch::registerSharedStateReset("video.endpoint", resetServiceEndpoint);
    std::lock_guard lock(endpointMutex);
    currentEndpoint = std::move(endpoint);
}

void resetServiceEndpoint()
{
    setServiceEndpoint(Endpoint {});
}

}
