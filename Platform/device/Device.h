#pragma once

#include <chrono>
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

// A permission kind's own status type (media, calendar) from the device's answer: each has these
// four cases.
template<typename Status>
Status authorizationStatus(Authorization authorization)
{
    switch (authorization) {
    case Authorization::NotDetermined:
        return Status::NotDetermined;
    case Authorization::Restricted:
        return Status::Restricted;
    case Authorization::Denied:
        return Status::Denied;
    case Authorization::Authorized:
        return Status::Authorized;
    }
    return Status::NotDetermined;
}

// The platform's location authorisation, with its numbering.
enum class LocationAuthorization {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    AuthorizedAlways = 3,
    AuthorizedWhenInUse = 4,
};

// How the device reaches the network.
enum class NetworkPath {
    None,
    WiFi,
    Cellular,
};

// A position fix: degrees, a horizontal accuracy in metres (negative: invalid) and its time.
struct LocationFix {
    double latitude { 0 };
    double longitude { 0 };
    double horizontalAccuracy { 0 };
    std::chrono::system_clock::time_point timestamp {};
};

// What reverse geocoding tells of a position.
struct PlaceMark {
    std::vector<std::string> addressLines;
    std::optional<std::string> isoCountryCode;
    std::optional<std::string> administrativeArea;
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
    // Torch: whether the camera has one, whether it can be lit now, and whether locking the
    // camera for configuration fails; whether it is lit (the camera's torch mode as last set) and
    // how often the torch mode was set.
    bool hasTorch { true };
    bool torchAvailable { true };
    bool cameraLockFails { false };
    bool torchOn { false };
    int torchModeChanges { 0 };

    // Camera and microphone: the permission as it stands, and the user's answer when asked.
    // The microphone's permission is also the audio session's record permission.
    Authorization cameraAuthorization { Authorization::NotDetermined };
    bool grantsCamera { true };
    Authorization microphoneAuthorization { Authorization::NotDetermined };
    bool grantsMicrophone { true };

    // Location: the authorisation as it stands, and the user's answer to a when-in-use request
    // (NotDetermined: the user has not answered yet).
    LocationAuthorization locationAuthorization { LocationAuthorization::NotDetermined };
    LocationAuthorization locationAnswer { LocationAuthorization::AuthorizedWhenInUse };
    // Where the device is: location updates report it, stamped with the time of the report.
    // None: the position is unknown (updates fail with "location unknown").
    std::optional<LocationFix> position { LocationFix { 40.7484, -73.9857, 65, {} } };
    // The system's last fix, which a new location manager can read at once; every report
    // replaces it.
    std::optional<LocationFix> lastFix;
    // What reverse geocoding answers (empty: no result), or the error code it fails with.
    std::vector<PlaceMark> placeMarks {
        PlaceMark { { "350 5th Ave", "New York, NY  10118", "United States" }, "US", "NY" }
    };
    std::optional<int> geocodingErrorCode;

    // Telephony: the SIM carrier's ISO country code (lower case, as the platform gives it; none
    // without a SIM) and the cellular radio access technology ("CTRadioAccessTechnologyLTE").
    std::optional<std::string> carrierIsoCountryCode { "us" };
    std::optional<std::string> radioAccessTechnology { "CTRadioAccessTechnologyLTE" };

    // Reachability: the link the device reaches the network over (None: no network at all).
    NetworkPath networkPath { NetworkPath::WiFi };

    // The user's preferred languages, most preferred first, as the platform names them ("en-US").
    std::vector<std::string> preferredLanguages { "en-US" };

    // The identifier the platform gives this app on this device.
    std::string identifierForVendor { "5B1E0C1A-6C3F-4E4B-9C59-2D7A1F0E8B31" };

    // Calendar: the permission for events as it stands, and the user's answer when asked.
    Authorization calendarAuthorization { Authorization::NotDetermined };
    bool grantsCalendar { true };

    // Sharing: whether a Twitter account is signed in on the device, and whether the device can
    // send text messages and mail.
    bool hasTwitterAccount { true };
    bool canSendText { true };
    bool canSendMail { true };
};

// A copy of the current configuration, and a way to change it. Safe from any thread.
Configuration current();
void configure(const std::function<void(Configuration&)>& change);
void resetForTesting();

}
