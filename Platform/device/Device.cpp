#include "Platform/device/Device.h"

#include "Platform/dispatch/SharedInstance.h"

namespace platform::device {

namespace {
// Never destroyed: the platform's own threads (the reachability monitor's, for one) may still read
// the device while the process exits, after static objects have gone.
struct DeviceState {
    std::mutex mutex;
    Configuration configuration;
};

DeviceState& deviceState()
{
    static auto* state = new DeviceState;
    return *state;
}
}

Configuration current()
{
    std::lock_guard lock(deviceState().mutex);
    return deviceState().configuration;
}

void configure(const std::function<void(Configuration&)>& change)
{
    dispatch::registerSharedStateReset("device", resetForTesting);
    std::lock_guard lock(deviceState().mutex);
    change(deviceState().configuration);
}

void resetForTesting()
{
    std::lock_guard lock(deviceState().mutex);
    deviceState().configuration = Configuration {};
}

}
