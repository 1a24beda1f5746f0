#pragma once

#include "Platform/location/Location.h"

#include <vector>

namespace platform::location {

// What the device does on its own, for tests and the example host: each call reaches every
// location manager (updates and failures only those that run updates) on the main queue.

// The device reports fixes; the last becomes the system's last fix.
void reportLocations(const std::vector<Location>& locations);
// The device reports a failure with a code of ErrorDomain.
void reportFailure(int code);
// The user changes the app's authorisation in the system settings.
void changeAuthorization(AuthorizationStatus status);

}
