/*
 * Simulates the location service. Each manager registers weakly with a shared registry. Device
 * reports and authorisation changes fan out, on the main queue, to every live manager that is
 * waiting for a fix, meaning it is updating or has a one-shot request outstanding. Requests are
 * judged by the authorisation at the moment of the call; without a decision the manager waits, and
 * announceAuthorization delivers later. Successful fixes are written back as the device's last
 * fix, so location() reflects them.
 */
#include "Platform/location/LocationManager.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/location/SimulatedDevice.h"

#include <algorithm>
#include <mutex>

namespace platform::location {

// Every live client of the location service, so that what the device reports reaches them all.
struct LocationService {
    static LocationService& shared()
    {
        static LocationService service;
        return service;
    }

    void add(const std::shared_ptr<LocationManager>& manager)
    {
        std::lock_guard lock(mutex);
        // Pruning expired entries on each add keeps the list from growing with dead managers.
        std::erase_if(managers, [](auto& weak) { return weak.expired(); });
        managers.push_back(manager);
    }

    std::vector<std::shared_ptr<LocationManager>> live()
    {
        std::lock_guard lock(mutex);
        // A snapshot is taken under the lock, so the callbacks below run without holding the
        // mutex.
        std::vector<std::shared_ptr<LocationManager>> result;
        for (auto& weak : managers)
            if (auto manager = weak.lock())
                result.push_back(manager);
        return result;
    }

    // On the main queue: the authorisation changed; clients hear it, and those that wait for a
    // fix get one, or a denial.
    static void announceAuthorization(AuthorizationStatus status)
    {
        for (auto& manager : shared().live()) {
            if (manager->onAuthorizationChange)
                manager->onAuthorizationChange(status);
            if (!waitsForFix(*manager))
                continue;
            if (isAuthorized(status)) {
                // Only a client that was told to wait gets its fix now; the others have theirs.
                if (std::exchange(manager->m_awaitingAuthorization, false))
                    manager->reportCurrentPosition();
            } else if (status != AuthorizationStatus::NotDetermined) {
                // It keeps waiting: a later authorisation brings the fix.
                manager->m_awaitingAuthorization = true;
                // Example: a manager that started updating while undecided and was then denied
                // gets Denied now, and gets its fix after a later AuthorizedWhenInUse.
                manager->deliverFailure(Denied);
            }
        }
    }

    static bool waitsForFix(const LocationManager& manager) { return manager.m_updating || manager.m_oneShotPending; }

    static void deliverLocations(const std::vector<Location>& locations)
    {
        for (auto& manager : shared().live())
            if (waitsForFix(*manager))
                manager->deliverLocations(locations);
    }

    static void deliverFailure(int code)
    {
        for (auto& manager : shared().live())
            if (waitsForFix(*manager))
                manager->deliverFailure(code);
    }

    std::mutex mutex;
    std::vector<std::weak_ptr<LocationManager>> managers;
};

std::shared_ptr<LocationManager> LocationManager::create()
{
    std::shared_ptr<LocationManager> manager(new LocationManager);
    LocationService::shared().add(manager);
    return manager;
}

LocationManager::~LocationManager() = default;

AuthorizationStatus LocationManager::authorizationStatus()
{
    return device::current().locationAuthorization;
}

void LocationManager::requestWhenInUseAuthorization()
{
    auto device = device::current();
    if (device.locationAuthorization != AuthorizationStatus::NotDetermined)
        return;
    // Nothing changes when the device has no configured answer, so the request stays unanswered.
    if (device.locationAnswer == AuthorizationStatus::NotDetermined)
        return;
    changeAuthorization(device.locationAnswer);
}

void LocationManager::startUpdatingLocation()
{
    // A repeated start while already updating queues no second answer.
    if (m_updating)
        return;
    m_updating = true;
    answerWhenAuthorized(false);
}

void LocationManager::stopUpdatingLocation()
{
    m_updating = false;
}

void LocationManager::requestLocation()
{
    m_oneShotPending = true;
    answerWhenAuthorized(true);
}

void LocationManager::answerWhenAuthorized(bool oneShot)
{
    // Judged by the authorisation of this moment. Without it the client waits: the user's answer
    // (or a later change in the settings) brings the fix.
    auto status = authorizationStatus();
    if (!isAuthorized(status))
        m_awaitingAuthorization = true;
    // While undecided, no task is queued; announceAuthorization answers once the status changes.
    if (status == AuthorizationStatus::NotDetermined)
        return;
    dispatch::async([weak = weak_from_this(), status, oneShot] {
        auto self = weak.lock();
        // The answer is dropped if the manager is gone or its request was stopped or already
        // answered before the task ran.
        if (!self || !(oneShot ? self->m_oneShotPending : self->m_updating))
            return;
        if (isAuthorized(status))
            self->reportCurrentPosition();
        else
            self->deliverFailure(Denied);
    });
}

std::optional<Location> LocationManager::location() const
{
    return device::current().lastFix;
}

void LocationManager::reportCurrentPosition()
{
    auto position = device::current().position;
    // With no configured position, the request fails with LocationUnknown.
    if (!position) {
        deliverFailure(LocationUnknown);
        return;
    }
    Location fix = *position;
    // The fix is stamped with the time of delivery, not the time of configuration.
    fix.timestamp = dispatch::now();
    device::configure([&](device::Configuration& c) { c.lastFix = fix; });
    deliverLocations({ fix });
}

void LocationManager::deliverLocations(const std::vector<Location>& locations)
{
    // Any answer ends a one-shot request, while continuous updates stay on.
    m_oneShotPending = false;
    if (onLocations)
        onLocations(locations);
}

void LocationManager::deliverFailure(int code)
{
    m_oneShotPending = false;
    if (onFailure)
        onFailure(foundation::Error { ErrorDomain, code, foundation::Json::object() });
}

void reportLocations(const std::vector<Location>& locations)
{
    // The last fix is recorded at once, before delivery, so location() sees it immediately. An
    // empty list still triggers an empty delivery.
    if (!locations.empty())
        device::configure([&](device::Configuration& c) { c.lastFix = locations.back(); });
    dispatch::async([locations] { LocationService::deliverLocations(locations); });
}

void reportFailure(int code)
{
    dispatch::async([code] { LocationService::deliverFailure(code); });
}

void changeAuthorization(AuthorizationStatus status)
{
    device::configure([&](device::Configuration& c) { c.locationAuthorization = status; });
    // The configuration changes synchronously, but clients hear of it only on the main queue.
    dispatch::async([status] { LocationService::announceAuthorization(status); });
}

}
