#pragma once

#include "Platform/foundation/Dates.h"
#include "Platform/payments/Card.h"

#include <optional>
#include <string>

namespace platform::payments {

// A single-use token that stands for a card.
struct Token {
    std::string tokenId;
    bool livemode { false };
    std::optional<foundation::Date> created;
    std::optional<Card> card;
    foundation::Json allResponseFields = foundation::Json::object();

    // None unless the value is an object with a text "id".
    static std::optional<Token> decodedObjectFromAPIResponse(const foundation::Json& response);
};

}
