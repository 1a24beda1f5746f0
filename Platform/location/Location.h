#pragma once

#include "Platform/device/Device.h"
#include "Platform/foundation/Json.h"

namespace platform::location {

// A position fix and a place mark, as the device reports them.
using Location = device::LocationFix;
using PlaceMark = device::PlaceMark;
using AuthorizationStatus = device::LocationAuthorization;

inline bool isAuthorized(AuthorizationStatus status)
{
    return status == AuthorizationStatus::AuthorizedAlways || status == AuthorizationStatus::AuthorizedWhenInUse;
}

// The error domain of location failures and its codes.
inline constexpr const char* ErrorDomain = "kCLErrorDomain";
enum ErrorCode {
    LocationUnknown = 0,
    Denied = 1,
    Network = 2,
    GeocodeFoundNoResult = 8,
    GeocodeCanceled = 10,
};

// The place mark's address dictionary: "FormattedAddressLines", "CountryCode", "State".
foundation::Json addressDictionary(const PlaceMark& placeMark);

// One kilometre, the accuracy the service needs.
inline constexpr double AccuracyKilometer = 1000.0;

}
