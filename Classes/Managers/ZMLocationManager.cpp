/*
 * Drives the platform location manager for the shared ZMLocationManager. The constructor routes
 * the platform callbacks to the manager's handlers, and setUpLocation starts authorisation and
 * updates once, until stopLocationUpdates clears m_started. Fresh fixes are reverse geocoded, and
 * the result sets the address and state, saves the state and posts the state notification. The
 * pending onboarding action is settled by the first handler that learns the answer: a usable fix
 * (true), or a denial or an unauthorised status (false).
 */
#include "Classes/Managers/ZMLocationManager.h"

#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/foundation/Text.h"
#include "Platform/telephony/NetworkInfo.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

using platform::foundation::Json;
namespace location = platform::location;

namespace {

// Formats the error for the log as Error Domain=<domain> Code=<code> "<description>".
std::string errorText(const platform::foundation::Error& error)
{
    return "Error Domain=" + error.domain + " Code=" + std::to_string(error.code) + " \"" + error.localizedDescription() + "\"";
}

}

ZMLocationManager::ZMLocationManager()
    : m_platformManager(location::LocationManager::create())
{
    m_platformManager->setPausesLocationUpdatesAutomatically(false);
    // The callbacks capture a raw this; the destructor clears them before stopping updates, so no
    // callback reaches a destroyed manager.
    m_platformManager->onLocations = [this](const std::vector<Location>& locations) { locationManagerDidUpdateLocations(locations); };
    m_platformManager->onFailure = [this](const platform::foundation::Error& error) { locationManagerDidFailWithError(error); };
    m_platformManager->onAuthorizationChange = [this](AuthorizationStatus status) { locationManagerDidChangeAuthorizationStatus(status); };
}

ZMLocationManager::~ZMLocationManager()
{
    m_platformManager->onLocations = nullptr;
    m_platformManager->onFailure = nullptr;
    m_platformManager->onAuthorizationChange = nullptr;
    m_platformManager->stopUpdatingLocation();
}

void ZMLocationManager::runPendingAction(bool granted)
{
    Action pending = std::exchange(m_action, nullptr);
    if (pending)
        std::move(pending)(granted);
}

void ZMLocationManager::setAuthorizationStatus(AuthorizationStatus status)
{
    auto old = m_authorizationStatus;
    m_authorizationStatus = status;
    didChangeValueForKey("authorizationStatus", static_cast<int>(old), static_cast<int>(status));
}

void ZMLocationManager::setUpLocation(Action action)
{
    platform::dispatch::assertMainThread();
    // Already started: the action runs at once with the current flag, which is still false if no
    // answer has come yet.
    if (m_started) {
        if (action)
            std::move(action)(m_locationPermissionGranted);
        return;
    }
    m_gotLocation = false;
    if (action)
        setAction(std::move(action));
    // The saved state is restored before any fix arrives, so a state is available until the first
    // geocoding result.
    m_currentState = ZMUserDefaults::shared()->oldState();

    m_platformManager->setDesiredAccuracy(location::AccuracyKilometer);
    m_platformManager->requestWhenInUseAuthorization();
    m_platformManager->startUpdatingLocation();
    // A cached fix goes through the update handler before m_started is set; if it is valid and at
    // most 5 s old, it settles a pending action at once.
    if (auto cached = m_platformManager->location())
        locationManagerDidUpdateLocations({ *cached });
    m_started = true;
    // Asks for a one-off fix on top of the continuous updates started above.
    m_platformManager->requestLocation();
}

platform::foundation::Observation ZMLocationManager::observeAuthorizationStatus(std::function<void()> handler)
{
    return observe("authorizationStatus", [handler = std::move(handler)](const platform::foundation::KeyValueChange&) { handler(); });
}

void ZMInstallLocationPermission()
{
    ZMLocationPermission::setSource([] { return std::static_pointer_cast<ZMLocationPermission>(ZMLocationManager::sharedInstance()); });
}

void ZMLocationManager::startLocationUpdates()
{
    platform::dispatch::assertMainThread();
    if (m_started)
        return;
    // A second call after set-up does nothing; without authorisation nothing is requested and
    // m_started stays false.
    setAuthorizationStatus(location::LocationManager::authorizationStatus());
    if (!location::isAuthorized(m_authorizationStatus))
        return;
    m_locationPermissionGranted = true;
    // A weak reference keeps the reply from holding the manager; an error or an empty body clears
    // the country.
    requestPath("geo", std::nullopt, "POST", [weak = weakSelf<ZMLocationManager>()](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse>, OptionalError error) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_ipGeoCountry = (!error && json) ? platform::foundation::jsonString(platform::foundation::objectForKeyNotNull(*json, "countryCode")) : std::nullopt;
    });
    // A null action leaves any action that is already pending untouched.
    setUpLocation(nullptr);
}

void ZMLocationManager::stopLocationUpdates()
{
    platform::dispatch::assertMainThread();
    m_platformManager->stopUpdatingLocation();
    m_started = false;
}

void ZMLocationManager::locationManagerDidUpdateLocations(const std::vector<Location>& locations)
{
    platform::dispatch::assertMainThread();
    auto remembered = m_currentLocation;
    auto now = platform::dispatch::now();
    bool endedEarly = false;
    for (auto& fix : locations) {
        // Age in seconds. A valid fix 3 s old becomes current and is geocoded; one 60 s old
        // becomes current but ends the batch; one 200 s old, or any fix with negative accuracy,
        // only ends it.
        double age = std::chrono::duration<double>(now - fix.timestamp).count();
        bool valid = fix.horizontalAccuracy >= 0;
        // An invalid fix is never the current one.
        if (age < 120 && valid)
            m_currentLocation = fix;
        if (age > 5 || !valid) {
            endedEarly = true;
            break;
        }
        // Each fresh fix creates a new geocoder and overwrites the stored one; remembered is the
        // current fix from before this batch and becomes lastKnownLocation.
        m_geocoder = location::Geocoder::create();
        m_geocoder->reverseGeocodeLocation(fix, [weak = weakSelf<ZMLocationManager>(), remembered](const std::vector<location::PlaceMark>& placeMarks, const platform::foundation::OptionalError& error) {
            if (auto self = weak.lock())
                self->geocoded(placeMarks, error, remembered);
        });
    }
    // The action is settled with true only when no fix ended the batch early. An empty batch skips
    // the loop, so a current fix from an earlier batch settles it.
    if (!endedEarly && m_currentLocation && hasPendingAction()) {
        m_locationPermissionGranted = true;
        runPendingAction(true);
    }
}

void ZMLocationManager::geocoded(const std::vector<location::PlaceMark>& placeMarks, const platform::foundation::OptionalError& error,
    const std::optional<Location>& remembered)
{
    if (error || placeMarks.empty())
        return;
    auto& mark = placeMarks.front();
    if (!mark.addressLines.empty()) {
        // With two or more lines the last one is dropped: ["1 Main St", "Accra", "Ghana"] -> "1
        // Main St\nAccra"; a single line is kept.
        auto lines = mark.addressLines;
        if (lines.size() >= 2)
            lines.pop_back();
        std::string address;
        for (auto& line : lines)
            address += (address.empty() ? "" : "\n") + line;
        m_currentAddress = address;
    }
    // US fixes take the administrative area, Ghana a fixed name, and every other country (or none)
    // "INTL".
    if (mark.isoCountryCode == "US")
        m_currentState = mark.administrativeArea;
    else if (mark.isoCountryCode == "GH")
        m_currentState = "Ghana";
    else
        m_currentState = "INTL";
    // Saved so that the next set-up restores it.
    ZMUserDefaults::shared()->setOldState(m_currentState);
    m_gotLocation = true;
    m_lastKnownLocation = remembered;
    platform::foundation::NotificationCenter::shared().post(ZMCurrentStateUpdatedNotificationName);
}

void ZMLocationManager::locationManagerDidFailWithError(const platform::foundation::Error& error)
{
    platform::dispatch::assertMainThread();
    // m_gotLocation is still cleared below for this code, as for every error.
    if (error.code == location::LocationUnknown) {
        // Nothing to tell: the platform keeps trying.
    } else if (error.code == location::Denied) {
        // A denial drops the current fix, so isLocationAvailable turns false.
        m_currentLocation.reset();
        if (hasPendingAction()) {
            m_locationPermissionGranted = false;
            runPendingAction(false);
        }
    } else {
        platform::foundation::log("Location Error: " + errorText(error));
    }
    m_gotLocation = false;
}

void ZMLocationManager::locationManagerDidChangeAuthorizationStatus(AuthorizationStatus status)
{
    platform::dispatch::assertMainThread();
    setAuthorizationStatus(status);
    m_locationPermissionGranted = location::isAuthorized(status);
    // An authorised status leaves the action pending until a fix arrives; any other status settles
    // it with false.
    if (!m_locationPermissionGranted && hasPendingAction())
        runPendingAction(false);
}

std::string ZMLocationManager::currentLocationCoordinate() const
{
    if (!m_currentLocation)
        return {};
    char text[96];
    std::snprintf(text, sizeof text, "%f,%f", m_currentLocation->latitude, m_currentLocation->longitude);
    return text;
}

bool ZMLocationManager::isFreeLocation() const
{
    // A "geo" answer decides alone, even when it is not Ghana; the carrier is asked only without
    // one. Both comparisons ignore ASCII case, so "GH" counts.
    if (m_ipGeoCountry)
        return platform::foundation::asciiLowercased(*m_ipGeoCountry) == "gh";
    auto carrier = platform::telephony::NetworkInfo().subscriberCellularProvider();
    return carrier && carrier->isoCountryCode && platform::foundation::asciiLowercased(*carrier->isoCountryCode) == "gh";
}
