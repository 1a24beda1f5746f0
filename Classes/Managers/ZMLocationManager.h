#pragma once

#include "Classes/Libs/ZMLocationPermission.h"
#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Platform/dispatch/Callback.h"
#include "Platform/foundation/KeyValueObserving.h"
#include "Platform/location/Geocoder.h"
#include "Platform/location/LocationManager.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Posted with no object and no user info after each geocoded fix.
inline constexpr const char* ZMCurrentStateUpdatedNotificationName = "updateState";

// Where the user is, as coarsely as the service needs: a state for the United States, "Ghana"
// for Ghana and "INTL" elsewhere, with the street address and the coordinate of the latest fix.
// It also carries the location-permission request of the onboarding: setUpLocation() runs its
// action once, with the permission, when the answer is known. The state is remembered across
// runs (user default "oldState") and restored at set-up. Main thread only.
//
// Observers of "authorizationStatus" hear every assignment of it. It is the models' location
// permission (ZMLocationPermission), which is how the consent reaches it.
class ZMLocationManager : public ZMBaseAPIManager
    , public platform::foundation::KeyValueObservable
    , public ZMLocationPermission {
    ZM_SHARED_MANAGER(ZMLocationManager)

public:
    using Location = platform::location::Location;
    using AuthorizationStatus = platform::location::AuthorizationStatus;
    using Action = ZMLocationPermission::Action;

    ZMLocationManager();
    ~ZMLocationManager() override;

    // The shared instance (the same object as shared()).
    static std::shared_ptr<ZMLocationManager> sharedInstance() { return shared(); }

    // Asks for permission and a fix. The action runs once: at once, with the permission as far
    // as it is known, when set-up has already run; otherwise at the first fresh fix (true), a
    // denial (false) or an authorisation other than "always" or "when in use" (false). A new
    // action replaces a pending one.
    void setUpLocation(Action action) override;
    // An observation of "authorizationStatus" that ignores the values.
    platform::foundation::Observation observeAuthorizationStatus(std::function<void()> handler) override;
    // For a user who already allowed location: looks the country up ("geo") and sets up.
    void startLocationUpdates();
    // Stops the updates; the next set-up runs in full. A pending action stays pending.
    void stopLocationUpdates();

    const std::optional<std::string>& currentState() const { return m_currentState; }
    void setCurrentState(std::optional<std::string> state) { m_currentState = std::move(state); }
    const std::optional<std::string>& currentAddress() const { return m_currentAddress; }
    void setCurrentAddress(std::optional<std::string> address) { m_currentAddress = std::move(address); }
    // The latest valid fix younger than 120 s.
    const std::optional<Location>& currentLocation() const { return m_currentLocation; }
    void setCurrentLocation(std::optional<Location> location) { m_currentLocation = std::move(location); }
    // The fix that was current when the fixes behind the latest geocoding result arrived.
    const std::optional<Location>& lastKnownLocation() const { return m_lastKnownLocation; }
    // The country code of the back end's "geo" lookup.
    const std::optional<std::string>& ipGeoCountry() const { return m_ipGeoCountry; }
    void setIpGeoCountry(std::optional<std::string> country) { m_ipGeoCountry = std::move(country); }
    AuthorizationStatus authorizationStatus() const { return m_authorizationStatus; }
    // Every assignment is announced to the observers of "authorizationStatus".
    void setAuthorizationStatus(AuthorizationStatus status);
    bool started() const { return m_started; }
    bool gotLocation() const { return m_gotLocation; }
    bool locationPermissionGranted() const { return m_locationPermissionGranted; }
    void setLocationPermissionGranted(bool granted) { m_locationPermissionGranted = granted; }
    // Whether an action waits for the answer.
    bool hasPendingAction() const { return static_cast<bool>(m_action); }
    void setAction(Action action) { m_action = std::move(action); }

    // "%f,%f" of the current fix ("5.600000,-0.200000"); empty without one.
    std::string currentLocationCoordinate() const;
    bool isInEligibleState() const { return m_currentState && !m_currentState->empty(); }
    bool isLocationAvailable() const { return m_currentLocation.has_value(); }
    // In Ghana, by the "geo" lookup, or else by the SIM carrier's country.
    bool isFreeLocation() const;
    bool isOutsideUS() const { return false; }

    // The platform's callbacks.
    void locationManagerDidUpdateLocations(const std::vector<Location>& locations);
    void locationManagerDidFailWithError(const platform::foundation::Error& error);
    void locationManagerDidChangeAuthorizationStatus(AuthorizationStatus status);

private:
    void geocoded(const std::vector<platform::location::PlaceMark>& placeMarks, const platform::foundation::OptionalError& error,
        const std::optional<Location>& remembered);
    // Takes the pending action out of the manager, then runs it: an action that sets up location
    // again leaves its own action pending.
    void runPendingAction(bool granted);

    std::optional<std::string> m_currentState;
    std::optional<std::string> m_currentAddress;
    std::optional<Location> m_currentLocation;
    std::optional<Location> m_lastKnownLocation;
    std::optional<std::string> m_ipGeoCountry;
    AuthorizationStatus m_authorizationStatus { AuthorizationStatus::NotDetermined };
    bool m_started { false };
    bool m_gotLocation { false };
    bool m_locationPermissionGranted { false };

    Action m_action;

    std::shared_ptr<platform::location::LocationManager> m_platformManager;
    std::shared_ptr<platform::location::Geocoder> m_geocoder;
};

// Makes the shared location manager the models' location permission (the consent observes it from
// its creation on). The kit's start-up calls it.
void ZMInstallLocationPermission();
