/*
 * Watches whether a host can be reached over the simulated device's network link. Started monitors
 * register with a process-wide watcher that holds them only weakly. One reachability queue
 * evaluates them all every PollInterval, and also runs the evaluations that a start or a network
 * change asks for. Each evaluation works out a status from the link and a name lookup and swaps it
 * into an atomic. A callback runs only when the status changed.
 */
#include "Platform/net/Reachability.h"

#include "Platform/device/Device.h"
#include "Platform/net/Host.h"

#include <algorithm>
#include <arpa/inet.h>
#include <mutex>
#include <netdb.h>
#include <vector>

namespace platform::net {

namespace {

// The started monitors. The monitors' queue asks them to look again from time to time.
class Watcher {
public:
    static Watcher& shared()
    {
        static Watcher* watcher = new Watcher;
        return *watcher;
    }

    void add(const std::shared_ptr<Reachability>& monitor)
    {
        std::lock_guard lock(m_mutex);
        // Expired entries are pruned on every add, so monitors released without being stopped do
        // not pile up.
        std::erase_if(m_monitors, [](auto& weak) { return weak.expired(); });
        m_monitors.push_back(monitor);
    }

    void remove(const Reachability* monitor)
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_monitors, [&](auto& weak) {
            auto locked = weak.lock();
            // When the destructor calls this, the monitor's own entry has already expired, so it
            // goes out with the other dead ones.
            return !locked || locked.get() == monitor;
        });
    }

    std::vector<std::shared_ptr<Reachability>> monitors()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<Reachability>> result;
        for (auto& weak : m_monitors) {
            // Strong references are returned, so the monitors can be evaluated outside the lock
            // and cannot be destroyed while that happens.
            if (auto monitor = weak.lock())
                result.push_back(monitor);
        }
        return result;
    }

private:
    std::mutex m_mutex;
    std::vector<std::weak_ptr<Reachability>> m_monitors;
};

bool resolves(const std::string& host)
{
    if (host.empty())
        return false;
    in_addr v4 {};
    in6_addr v6 {};
    // Literal addresses count as resolved without any lookup.
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1)
        return true;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int result = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (found)
        ::freeaddrinfo(found);
    return result == 0;
}

}

dispatch::Queue& Reachability::queue()
{
    // One thread both looks again every PollInterval and runs the looks asked for.
    static auto* queue = new dispatch::Queue("reachability", PollInterval, [] {
        for (auto& monitor : Watcher::shared().monitors())
            monitor->evaluate();
    });
    return *queue;
}

std::shared_ptr<Reachability> Reachability::reachabilityWithHostname(std::string hostName)
{
    return std::shared_ptr<Reachability>(new Reachability(std::move(hostName)));
}

Reachability::~Reachability()
{
    Watcher::shared().remove(this);
}

bool Reachability::startNotifier()
{
    // A second start does nothing and still reports success.
    if (m_notifying.exchange(true))
        return true;
    // shared_from_this needs the monitor to be owned by a shared pointer, as
    // reachabilityWithHostname makes it.
    Watcher::shared().add(shared_from_this());
    // The first evaluation is queued instead of run here, so every evaluation, and every callback,
    // happens on the reachability queue.
    queue().async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            self->evaluate();
    });
    return true;
}

void Reachability::stopNotifier()
{
    // Clearing the flag makes evaluations that are already queued return without reporting
    // anything.
    m_notifying = false;
    Watcher::shared().remove(this);
}

bool Reachability::isReachable() const
{
    auto status = m_status.load();
    return status == Status::ViaWiFi || status == Status::ViaWWAN;
}

bool Reachability::isReachableViaWiFi() const
{
    return m_status.load() == Status::ViaWiFi;
}

bool Reachability::isReachableViaWWAN() const
{
    return m_status.load() == Status::ViaWWAN;
}

void Reachability::networkConfigurationChanged()
{
    for (auto& monitor : Watcher::shared().monitors()) {
        queue().async([weak = std::weak_ptr<Reachability>(monitor)] {
            if (auto self = weak.lock())
                self->evaluate();
        });
    }
}

Reachability::Status Reachability::currentStatus()
{
    auto path = device::current().networkPath;
    bool pathChanged = path != m_lastPath;
    // The last path is recorded before the None check. When the link comes back, that counts as a
    // change and forces a fresh lookup.
    m_lastPath = path;
    // Without a link nothing is reachable.
    if (path == device::NetworkPath::None)
        return Status::NotReachable;
    // The name is looked up again only when the link changed or the last look failed.
    bool reachable = isReachable() && !pathChanged;
    if (!reachable)
        reachable = isLoopbackHost(m_hostName) || resolves(m_hostName);
    if (!reachable)
        return Status::NotReachable;
    return path == device::NetworkPath::WiFi ? Status::ViaWiFi : Status::ViaWWAN;
}

void Reachability::evaluate()
{
    if (!m_notifying)
        return;
    auto status = currentStatus();
    auto previous = m_status.exchange(status);
    // Equal statuses report nothing, so NotReachable twice calls neither callback.
    if (previous == status)
        return;
    bool reachable = status == Status::ViaWiFi || status == Status::ViaWWAN;
    bool wasReachable = previous == Status::ViaWiFi || previous == Status::ViaWWAN;
    // A change of link alone (Wi-Fi to cellular) is reported as reachable again.
    if (reachable) {
        if (onReachable)
            onReachable(*this);
    } else if (wasReachable || previous == Status::Unknown) {
        if (onUnreachable)
            onUnreachable(*this);
    }
}

}
