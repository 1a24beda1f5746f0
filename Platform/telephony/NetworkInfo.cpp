/*
 * Reads the cellular state from the current device description; a carrier exists only when the
 * device has a carrier country code.
 */
#include "Platform/telephony/NetworkInfo.h"

#include "Platform/device/Device.h"

namespace platform::telephony {

std::optional<Carrier> NetworkInfo::subscriberCellularProvider() const
{
    auto code = device::current().carrierIsoCountryCode;
    if (!code)
        return std::nullopt;
    return Carrier { code };
}

std::optional<std::string> NetworkInfo::currentRadioAccessTechnology() const
{
    // Passed through unchanged, so it is none whenever the device has no radio technology set.
    return device::current().radioAccessTechnology;
}

}
