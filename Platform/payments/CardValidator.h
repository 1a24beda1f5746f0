#pragma once

#include "Platform/payments/CardBrand.h"

#include <set>
#include <string>
#include <vector>

namespace platform::payments {

enum class CardValidationState {
    Valid = 0,
    Invalid = 1,
    Incomplete = 2,
};

// The checks of a card as it is typed. Blanks are ignored everywhere; any other character that
// is not a digit makes a field invalid.
class CardValidator {
public:
    // The number: a known brand's prefix, one of its lengths and the Luhn check digit. A number
    // that may still grow into a valid one is incomplete. Without brand checking, an unknown
    // prefix is judged by the lengths 12 to 19.
    static CardValidationState validationStateForNumber(const std::string& number, bool validatingCardBrand);

    // The expiry as a two-digit year text and a month text (1 to 12, with or without a leading
    // zero), judged against today in the Gregorian calendar of the user's time zone: a month
    // before the current one is invalid. A year text longer than two digits is invalid, a
    // shorter one incomplete.
    static CardValidationState validationStateForExpirationYear(const std::string& year, const std::string& month);
    static CardValidationState validationStateForExpirationMonth(const std::string& month);

    // The CVC: three digits, or three or four for American Express and unknown brands.
    static CardValidationState validationStateForCVC(const std::string& cvc, CardBrand brand);

    // The brand whose prefix the number begins with; Unknown while none is certain.
    static CardBrand brandForNumber(const std::string& number);
    // Every brand whose prefix the number begins with or may still begin with.
    static std::vector<CardBrand> possibleBrandsForNumber(const std::string& number);
    static std::set<size_t> lengthsForCardBrand(CardBrand brand);
    static size_t maxCVCLength(CardBrand brand);

    static std::string sanitizedNumericString(const std::string& text);
    static bool stringIsNumeric(const std::string& text);
    static bool luhnValid(const std::string& digits);
};

}
