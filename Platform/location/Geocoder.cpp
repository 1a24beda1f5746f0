/*
 * Answers reverse-geocoding requests on the main queue from the device configuration, ignoring the
 * location passed in. A request sets the pending flag. The queued task clears that flag, picks
 * either an error or the place marks, and calls the completion once. Cancelling only marks a
 * request that is still pending.
 */
#include "Platform/location/Geocoder.h"

#include "Platform/dispatch/MainQueue.h"

namespace platform::location {

foundation::Json addressDictionary(const PlaceMark& placeMark)
{
    auto dictionary = foundation::Json::object();
    // FormattedAddressLines is always present, even when empty; the other two keys appear only
    // when known.
    dictionary["FormattedAddressLines"] = placeMark.addressLines;
    if (placeMark.isoCountryCode)
        dictionary["CountryCode"] = *placeMark.isoCountryCode;
    if (placeMark.administrativeArea)
        dictionary["State"] = *placeMark.administrativeArea;
    return dictionary;
}

std::shared_ptr<Geocoder> Geocoder::create()
{
    // The constructor is private, so every geocoder is owned by a shared_ptr, which
    // shared_from_this requires.
    return std::shared_ptr<Geocoder>(new Geocoder);
}

void Geocoder::reverseGeocodeLocation(const Location&, Completion completion)
{
    m_pending = true;
    m_cancelled = false;
    // The task holds the geocoder, as the platform does while a request runs.
    dispatch::async([self = shared_from_this(), completion = std::move(completion)]() mutable {
        self->m_pending = false;
        auto device = device::current();
        std::vector<PlaceMark> placeMarks;
        foundation::OptionalError error;
        // Cancellation takes precedence over a configured error code, which in turn takes
        // precedence over an empty result.
        if (self->m_cancelled)
            error = foundation::Error { ErrorDomain, GeocodeCanceled, foundation::Json::object() };
        else if (device.geocodingErrorCode)
            error = foundation::Error { ErrorDomain, *device.geocodingErrorCode, foundation::Json::object() };
        else if (device.placeMarks.empty())
            error = foundation::Error { ErrorDomain, GeocodeFoundNoResult, foundation::Json::object() };
        else
            placeMarks = device.placeMarks;
        // Cleared after answering, so a later request is not reported as cancelled.
        self->m_cancelled = false;
        if (completion)
            std::move(completion)(placeMarks, error);
    });
}

void Geocoder::cancelGeocode()
{
    if (m_pending)
        m_cancelled = true;
}

}
