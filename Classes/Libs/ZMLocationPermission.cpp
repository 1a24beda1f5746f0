/*
 * Keeps the installed source in a file-scope function object; current() calls it anew on each
 * request.
 */
#include "Classes/Libs/ZMLocationPermission.h"

#include "Platform/dispatch/SharedInstance.h"

namespace {

ZMLocationPermission::Source locationPermissionSource;

}

void ZMLocationPermission::setSource(Source source)
{
    // Each install registers the reset, so a shared-state reset can clear the source between
    // tests.
    platform::dispatch::registerSharedStateReset("ZMLocationPermission", resetForTesting);
    locationPermissionSource = std::move(source);
}

std::shared_ptr<ZMLocationPermission> ZMLocationPermission::current()
{
    return locationPermissionSource ? locationPermissionSource() : nullptr;
}

void ZMLocationPermission::resetForTesting()
{
    locationPermissionSource = nullptr;
}
