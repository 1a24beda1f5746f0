#pragma once

#include <optional>
#include <string>

namespace platform::telephony {

// The SIM card's carrier.
struct Carrier {
    // Lower-case ISO 3166-1 code of the carrier's country ("us").
    std::optional<std::string> isoCountryCode;
};

// Prefix of the radio access technology names ("CTRadioAccessTechnologyLTE").
inline constexpr const char* RadioAccessTechnologyPrefix = "CTRadioAccessTechnology";

// The cellular network as the device sees it.
class NetworkInfo {
public:
    // None without a SIM card.
    std::optional<Carrier> subscriberCellularProvider() const;
    // None when the device has no cellular link.
    std::optional<std::string> currentRadioAccessTechnology() const;
};

}
