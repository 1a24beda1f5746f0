#pragma once

#include "Platform/foundation/Json.h"
#include "Platform/payments/CardBrand.h"

#include <optional>
#include <string>

namespace platform::payments {

// A card the payment service keeps, as its card object describes it.
struct Card {
    std::string cardId;
    std::string last4;
    CardBrand brand { CardBrand::Unknown };
    unsigned long expMonth { 0 };
    unsigned long expYear { 0 };
    std::optional<std::string> dynamicLast4;
    std::optional<std::string> funding;
    std::optional<std::string> country;
    std::optional<std::string> currency;
    std::optional<std::string> fingerprint;
    std::optional<std::string> name;
    std::optional<std::string> addressLine1;
    std::optional<std::string> addressLine2;
    std::optional<std::string> addressCity;
    std::optional<std::string> addressState;
    std::optional<std::string> addressZip;
    std::optional<std::string> addressCountry;
    // The card object as it came.
    foundation::Json allResponseFields = foundation::Json::object();

    // None when the value is not an object or any of "id", "last4", "brand", "exp_month",
    // "exp_year" is missing or null (or of the wrong kind).
    static std::optional<Card> decodedObjectFromAPIResponse(const foundation::Json& response);
};

}
