#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/foundation/Error.h"
#include "Platform/location/Location.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::location {

// Reverse geocoding of a fix into place marks. The answer comes on the main queue; the geocoder
// stays alive until it has answered.
class Geocoder : public std::enable_shared_from_this<Geocoder> {
public:
    using Completion = dispatch::OnceCallback<void(const std::vector<PlaceMark>&, const foundation::OptionalError&)>;

    static std::shared_ptr<Geocoder> create();

    void reverseGeocodeLocation(const Location& location, Completion completion);
    // The pending request answers with GeocodeCanceled.
    void cancelGeocode();
    bool isGeocoding() const { return m_pending; }

private:
    Geocoder() = default;
    bool m_pending { false };
    bool m_cancelled { false };
};

}
