#include "Platform/device/Device.h"

#include "Platform/dispatch/SharedInstance.h"

namespace platform::device {

namespace {
std::mutex configurationMutex;
Configuration configuration;
}

Configuration current()
{
    std::lock_guard lock(configurationMutex);
    return configuration;
}

void configure(const std::function<void(Configuration&)>& change)
{
    dispatch::registerSharedStateReset("device", resetForTesting);
    std::lock_guard lock(configurationMutex);
    change(configuration);
}

void resetForTesting()
{
    std::lock_guard lock(configurationMutex);
    configuration = Configuration {};
}

}
