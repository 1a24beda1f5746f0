#pragma once

#include "Platform/foundation/Error.h"
#include "Platform/location/Location.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::location {

// The device's location service, one client of it. What the device reports (authorisation
// answers, fixes, failures) reaches the callbacks on the main queue.
class LocationManager : public std::enable_shared_from_this<LocationManager> {
public:
    static std::shared_ptr<LocationManager> create();
    ~LocationManager();
    LocationManager(const LocationManager&) = delete;
    LocationManager& operator=(const LocationManager&) = delete;

    // The app's authorisation as it stands (the same for every client).
    static AuthorizationStatus authorizationStatus();

    double desiredAccuracy() const { return m_desiredAccuracy; }
    void setDesiredAccuracy(double metres) { m_desiredAccuracy = metres; }
    bool pausesLocationUpdatesAutomatically() const { return m_pausesAutomatically; }
    void setPausesLocationUpdatesAutomatically(bool pauses) { m_pausesAutomatically = pauses; }

    // Asks the user once; while the authorisation is determined this does nothing. The answer
    // reaches every client's onAuthorizationChange.
    void requestWhenInUseAuthorization();
    // Continuous updates: the device's position now, and whatever it reports later. Without
    // authorisation the updates fail with Denied; before the user has answered they wait.
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const { return m_updating; }
    // One fix, once. While continuous updates run, their next report serves.
    void requestLocation();

    // The system's most recent fix, which may be old.
    std::optional<Location> location() const;

    std::function<void(const std::vector<Location>&)> onLocations;
    std::function<void(const foundation::Error&)> onFailure;
    std::function<void(AuthorizationStatus)> onAuthorizationChange;

private:
    friend struct LocationService;
    LocationManager() = default;

    void answerWhenAuthorized(bool oneShot);
    void reportCurrentPosition();
    void deliverLocations(const std::vector<Location>& locations);
    void deliverFailure(int code);

    double m_desiredAccuracy { 100.0 };
    bool m_pausesAutomatically { true };
    bool m_updating { false };
    bool m_oneShotPending { false };
    bool m_awaitingAuthorization { false };
};

}
