#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::device {

// How the simulated device answers a permission request.
enum class Authorization {
    NotDetermined,
    Restricted,
    Denied,
    Authorized,
};

// The simulated device: what the stand-ins report where Linux has no such thing. Tests and the
// example host set it; the stand-ins read it when they are asked. Each kind keeps its own part.
struct Configuration {
    // Cloud identity: the user record name when the device is signed in to the cloud.
    std::optional<std::string> cloudRecordName;
    // Push registration: whether the user allows notifications when asked.
    bool allowsPushNotifications { true };
    // Payments: whether the device can pay with Apple Pay.
    bool canMakePayments { false };
    // Torch: whether the camera has one.
    bool hasTorch { true };
};

// A copy of the current configuration, and a way to change it. Safe from any thread.
Configuration current();
void configure(const std::function<void(Configuration&)>& change);
void resetForTesting();

}
