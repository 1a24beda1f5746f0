#pragma once

#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::net {

// Watches whether a host can be reached and over which link. The link is the simulated device's
// (platform::device::Configuration::networkPath); the host must also resolve to an address.
// Once started, the monitor looks again every few seconds and whenever
// networkConfigurationChanged() is called, and runs onReachable or onUnreachable on its own
// queue each time the answer changes, the first answer included.
class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    static constexpr std::chrono::seconds PollInterval { 5 };

    static std::shared_ptr<Reachability> reachabilityWithHostname(std::string hostName);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    const std::string& hostName() const { return m_hostName; }

    std::function<void(Reachability&)> onReachable;
    std::function<void(Reachability&)> onUnreachable;

    // Set the callbacks first; they are read on the monitor's queue.
    bool startNotifier();
    void stopNotifier();

    // The last answer (false until the first look has been taken). Safe from any thread.
    bool isReachable() const;
    bool isReachableViaWiFi() const;
    bool isReachableViaWWAN() const;

    // Every started monitor looks again now. Called when the device's network changes.
    static void networkConfigurationChanged();
    // The monitors' own queue, on which they look (a name lookup may block) and call back.
    static dispatch::Queue& queue();

private:
    enum class Status {
        Unknown,
        NotReachable,
        ViaWiFi,
        ViaWWAN,
    };

    explicit Reachability(std::string hostName)
        : m_hostName(std::move(hostName))
    {
    }

    // On the monitor's queue.
    void evaluate();
    Status currentStatus();

    const std::string m_hostName;
    std::atomic<Status> m_status { Status::Unknown };
    std::atomic<bool> m_notifying { false };
    std::optional<device::NetworkPath> m_lastPath;
};

}
