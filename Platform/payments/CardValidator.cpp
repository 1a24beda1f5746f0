/*
 * Judges card input as it is typed: each check returns Invalid, Incomplete or Valid, where
 * Incomplete means more typing could still make it valid. Numbers are stripped of whitespace,
 * matched against a prefix table to find a brand, then judged by that brand's lengths and the Luhn
 * checksum. The expiry-year check combines the month and year states, and compares them with
 * today's date from dispatch::now only when both are Valid. Brands are also mapped to and from the
 * payment service's brand names.
 */
#include "Platform/payments/CardValidator.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Dates.h"

#include <algorithm>
#include <cctype>

namespace platform::payments {

namespace {

// low and high always have equal length, so comparing them as text orders them the same way as
// numbers.
struct PrefixRange {
    const char* low;
    const char* high;
    CardBrand brand;
};

// Number prefixes by brand, as ranges of equal-length digit texts.
constexpr PrefixRange prefixRanges[] = {
    { "4", "4", CardBrand::Visa },
    { "34", "34", CardBrand::Amex },
    { "37", "37", CardBrand::Amex },
    { "51", "55", CardBrand::MasterCard },
    { "2221", "2720", CardBrand::MasterCard },
    { "6011", "6011", CardBrand::Discover },
    { "622126", "622925", CardBrand::Discover },
    { "644", "649", CardBrand::Discover },
    { "65", "65", CardBrand::Discover },
    { "3528", "3589", CardBrand::JCB },
    { "300", "305", CardBrand::DinersClub },
    { "309", "309", CardBrand::DinersClub },
    { "36", "36", CardBrand::DinersClub },
    { "38", "39", CardBrand::DinersClub },
};

// Partial means the number is shorter than the prefix but could still grow into it; Full means
// every prefix digit is present and in range.
enum class PrefixMatch {
    None,
    Partial,
    Full,
};

PrefixMatch match(const std::string& digits, const PrefixRange& range)
{
    std::string low = range.low;
    std::string high = range.high;
    size_t n = std::min(digits.size(), low.size());
    std::string head = digits.substr(0, n);
    if (head < low.substr(0, n) || head > high.substr(0, n))
        return PrefixMatch::None;
    return digits.size() >= low.size() ? PrefixMatch::Full : PrefixMatch::Partial;
}

// Invalid outranks Incomplete, which outranks Valid.
CardValidationState combine(CardValidationState a, CardValidationState b)
{
    if (a == CardValidationState::Invalid || b == CardValidationState::Invalid)
        return CardValidationState::Invalid;
    if (a == CardValidationState::Incomplete || b == CardValidationState::Incomplete)
        return CardValidationState::Incomplete;
    return CardValidationState::Valid;
}

// lengths must not be empty; every set from lengthsForCardBrand has at least one entry. Example
// with {14, 16}: 15 digits are Incomplete, 16 digits failing Luhn are Invalid, and 17 digits are
// Invalid.
CardValidationState judgeLength(const std::string& digits, const std::set<size_t>& lengths, bool luhn)
{
    size_t min = *lengths.begin();
    size_t max = *lengths.rbegin();
    if (digits.size() < min)
        return CardValidationState::Incomplete;
    if (digits.size() > max)
        return CardValidationState::Invalid;
    if (lengths.contains(digits.size()) && (!luhn || CardValidator::luhnValid(digits)))
        return CardValidationState::Valid;
    // A wrong length or a failed checksum is Incomplete while a longer allowed length remains,
    // otherwise Invalid. Example for Unknown: 13 digits failing Luhn are Incomplete, 19 are
    // Invalid.
    return digits.size() < max ? CardValidationState::Incomplete : CardValidationState::Invalid;
}

}

// Matching is exact and case-sensitive, so "visa" is Unknown.
CardBrand brandFromString(const std::string& text)
{
    if (text == "Visa")
        return CardBrand::Visa;
    if (text == "American Express")
        return CardBrand::Amex;
    if (text == "MasterCard")
        return CardBrand::MasterCard;
    if (text == "Discover")
        return CardBrand::Discover;
    if (text == "JCB")
        return CardBrand::JCB;
    if (text == "Diners Club")
        return CardBrand::DinersClub;
    return CardBrand::Unknown;
}

std::string stringFromBrand(CardBrand brand)
{
    switch (brand) {
    case CardBrand::Visa:
        return "Visa";
    case CardBrand::Amex:
        return "American Express";
    case CardBrand::MasterCard:
        return "MasterCard";
    case CardBrand::Discover:
        return "Discover";
    case CardBrand::JCB:
        return "JCB";
    case CardBrand::DinersClub:
        return "Diners Club";
    case CardBrand::Unknown:
        break;
    }
    return "Unknown";
}

// Only whitespace is removed. "4242-4242" keeps its dash and later fails stringIsNumeric.
std::string CardValidator::sanitizedNumericString(const std::string& text)
{
    std::string result;
    for (unsigned char c : text)
        if (!std::isspace(c))
            result.push_back(static_cast<char>(c));
    return result;
}

bool CardValidator::stringIsNumeric(const std::string& text)
{
    // An empty text counts as numeric, so callers check emptiness separately.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

// Doubles every second digit from the right and subtracts 9 when the result is over 9. Example:
// "4242424242424242" alternates an undoubled 2 with a doubled 4 that becomes 8; eight pairs of 10
// sum to 80, which is divisible by 10, so the number is valid.
bool CardValidator::luhnValid(const std::string& digits)
{
    if (digits.empty() || !stringIsNumeric(digits))
        return false;
    int sum = 0;
    bool doubled = false;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (doubled) {
            d *= 2;
            if (d > 9)
                d -= 9;
        }
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

// Collects each brand whose prefix range matches fully or partly, with no duplicates. An empty
// number matches every range, since no digits are compared, so it returns all six brands. "3"
// gives Amex, JCB and Diners Club.
std::vector<CardBrand> CardValidator::possibleBrandsForNumber(const std::string& number)
{
    auto digits = sanitizedNumericString(number);
    std::vector<CardBrand> brands;
    if (!stringIsNumeric(digits))
        return brands;
    for (auto& range : prefixRanges)
        if (match(digits, range) != PrefixMatch::None && std::find(brands.begin(), brands.end(), range.brand) == brands.end())
            brands.push_back(range.brand);
    return brands;
}

// Returns the brand of the first fully matching range in table order.
CardBrand CardValidator::brandForNumber(const std::string& number)
{
    auto digits = sanitizedNumericString(number);
    if (digits.empty() || !stringIsNumeric(digits))
        return CardBrand::Unknown;
    for (auto& range : prefixRanges)
        if (match(digits, range) == PrefixMatch::Full)
            return range.brand;
    return CardBrand::Unknown;
}

std::set<size_t> CardValidator::lengthsForCardBrand(CardBrand brand)
{
    switch (brand) {
    case CardBrand::Amex:
        return { 15 };
    case CardBrand::DinersClub:
        return { 14, 16 };
    case CardBrand::Visa:
    case CardBrand::MasterCard:
    case CardBrand::Discover:
    case CardBrand::JCB:
        return { 16 };
    case CardBrand::Unknown:
        break;
    }
    // Unknown accepts any length from 12 to 19.
    return { 12, 13, 14, 15, 16, 17, 18, 19 };
}

size_t CardValidator::maxCVCLength(CardBrand brand)
{
    // Unknown allows four digits so that a longer code is not rejected before the brand is known.
    return brand == CardBrand::Amex || brand == CardBrand::Unknown ? 4 : 3;
}

CardValidationState CardValidator::validationStateForNumber(const std::string& number, bool validatingCardBrand)
{
    auto digits = sanitizedNumericString(number);
    if (!stringIsNumeric(digits))
        return CardValidationState::Invalid;
    if (digits.empty())
        return CardValidationState::Incomplete;
    auto brand = brandForNumber(digits);
    if (brand == CardBrand::Unknown) {
        // With brand checking on, a number that no brand's prefix begins with is never judged by
        // length. Example: "1" is Invalid; "3" is Incomplete.
        if (validatingCardBrand) {
            // A prefix that no brand begins with can never become valid.
            if (possibleBrandsForNumber(digits).empty())
                return CardValidationState::Invalid;
            return CardValidationState::Incomplete;
        }
        // With brand checking off, an unrecognised prefix is judged by the Unknown length range
        // and Luhn.
        return judgeLength(digits, lengthsForCardBrand(CardBrand::Unknown), true);
    }
    return judgeLength(digits, lengthsForCardBrand(brand), true);
}

CardValidationState CardValidator::validationStateForExpirationMonth(const std::string& month)
{
    auto digits = sanitizedNumericString(month);
    if (!stringIsNumeric(digits))
        return CardValidationState::Invalid;
    switch (digits.size()) {
    case 0:
        return CardValidationState::Incomplete;
    case 1:
        // "0" is Incomplete because "01" to "09" can still follow; any other single digit is a
        // whole month.
        return digits == "0" ? CardValidationState::Incomplete : CardValidationState::Valid;
    case 2: {
        int value = std::stoi(digits);
        // Example: "09" and "12" are Valid; "00" and "13" are Invalid.
        return value >= 1 && value <= 12 ? CardValidationState::Valid : CardValidationState::Invalid;
    }
    default:
        return CardValidationState::Invalid;
    }
}

CardValidationState CardValidator::validationStateForExpirationYear(const std::string& year, const std::string& month)
{
    auto monthState = validationStateForExpirationMonth(month);
    auto yearDigits = sanitizedNumericString(year);
    CardValidationState yearState = CardValidationState::Valid;
    // The year must be exactly two digits. One digit is Incomplete; three or more are Invalid.
    if (!stringIsNumeric(yearDigits) || yearDigits.size() > 2)
        yearState = CardValidationState::Invalid;
    else if (yearDigits.size() < 2)
        yearState = CardValidationState::Incomplete;
    // The date comparison below runs only when both month and year are Valid, so both stoi calls
    // get digits.
    auto state = combine(monthState, yearState);
    if (state != CardValidationState::Valid)
        return state;

    auto today = foundation::calendarDate(dispatch::now());
    // Only the last two digits of the year are compared. Example: in March 2031, currentYear is
    // 31, so "31" with month "02" is Invalid and "31" with "03" is Valid.
    int currentYear = today.year % 100;
    int expiryYear = std::stoi(yearDigits);
    int expiryMonth = std::stoi(sanitizedNumericString(month));
    if (expiryYear < currentYear || (expiryYear == currentYear && expiryMonth < today.month))
        return CardValidationState::Invalid;
    return CardValidationState::Valid;
}

CardValidationState CardValidator::validationStateForCVC(const std::string& cvc, CardBrand brand)
{
    auto digits = sanitizedNumericString(cvc);
    if (!stringIsNumeric(digits))
        return CardValidationState::Invalid;
    // Fewer than three digits is Incomplete for every brand. The upper limit depends on the brand,
    // so "1234" is Invalid for Visa but Valid for Amex.
    if (digits.size() < 3)
        return CardValidationState::Incomplete;
    if (digits.size() > maxCVCLength(brand))
        return CardValidationState::Invalid;
    return CardValidationState::Valid;
}

}
