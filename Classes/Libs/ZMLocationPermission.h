#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/foundation/Observation.h"

#include <functional>
#include <memory>

// What the models need of the location manager without including a manager: the location set-up
// of the onboarding, and the changes of the location authorisation. The location manager is the
// one implementation; it is installed as the source (ZMInstallLocationPermission(), at the kit's
// start). Before that there is none: a consent then observes nothing and its location set-up is
// logged and does nothing. Main thread only.
class ZMLocationPermission {
public:
    using Action = platform::dispatch::OnceCallback<void(bool locationPermissionGranted)>;

    virtual ~ZMLocationPermission() = default;

    // Asks for the permission; the action runs once, when the answer is known (at once when the
    // set-up has already run).
    virtual void setUpLocation(Action action) = 0;
    // The handler runs at every assignment of the authorisation status, while the observation lives.
    virtual platform::foundation::Observation observeAuthorizationStatus(std::function<void()> handler) = 0;

    // The implementation in use, asked for each time (the location manager is a shared instance,
    // replaced between tests).
    using Source = std::function<std::shared_ptr<ZMLocationPermission>()>;
    static void setSource(Source source);
    // Null while no source is installed.
    static std::shared_ptr<ZMLocationPermission> current();

    // Removes the installed source (between tests).
    static void resetForTesting();
};
