#include "Platform/video/Endpoint.h"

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
    std::lock_guard lock(endpointMutex);
    currentEndpoint = std::move(endpoint);
}

void resetServiceEndpoint()
{
    setServiceEndpoint(Endpoint {});
}

}
