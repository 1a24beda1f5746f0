#include "Platform/video/Endpoint.h"

#include "Platform/dispatch/SharedInstance.h"

#include <mutex>

namespace platform::video {

namespace {
std::mutex endpointMutex;
Endpoint currentEndpoint;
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
