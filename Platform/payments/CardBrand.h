#pragma once

#include <optional>
#include <string>

namespace platform::payments {

enum class CardBrand {
    Visa,
    Amex,
    MasterCard,
    Discover,
    JCB,
    DinersClub,
    Unknown,
};

// The payment service's brand names ("Visa", "American Express", "MasterCard", "Discover",
// "JCB", "Diners Club"); any other text is Unknown.
CardBrand brandFromString(const std::string& text);
std::string stringFromBrand(CardBrand brand);

}
