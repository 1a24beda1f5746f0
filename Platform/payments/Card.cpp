/*
 * Decodes the payment service's JSON token and card objects into Token and Card, and defines
 * CardParams::last4. The token decoder requires only a string "id", and it passes a nested "card"
 * to the card decoder; if that decoding fails, token.card is left empty but the token is still
 * returned. Both decoders keep the whole response in allResponseFields.
 */
#include "Platform/payments/Card.h"

#include "Platform/payments/CardParams.h"
#include "Platform/payments/Token.h"

#include <cctype>
#include <cmath>

namespace platform::payments {

using foundation::Json;

namespace {

// A value that is not a string is treated the same as a missing or null key.
std::optional<std::string> text(const Json& object, const char* key)
{
    return foundation::jsonString(foundation::objectForKeyNotNull(object, key));
}

// A month or year: a whole number, or a text of digits.
std::optional<unsigned long> wholeNumber(const Json& object, const char* key)
{
    // A missing or null key gives nothing.
    auto* value = foundation::objectForKeyNotNull(object, key);
    if (!value)
        return std::nullopt;
    if (value->is_number_unsigned())
        return value->get<unsigned long>();
    if (value->is_number_integer()) {
        auto n = value->get<long long>();
        // Negative integers are rejected rather than wrapped into huge unsigned values.
        return n < 0 ? std::nullopt : std::optional<unsigned long>(static_cast<unsigned long>(n));
    }
    if (value->is_string()) {
        auto s = value->get<std::string>();
        // Digit texts of up to nine characters always fit stoul. Example: "12" gives 12, while
        // "-3", "1.5", "" and "1234567890" give nothing.
        if (s.empty() || s.size() > 9)
            return std::nullopt;
        for (unsigned char c : s)
            if (!std::isdigit(c))
                return std::nullopt;
        return std::stoul(s);
    }
    return std::nullopt;
}

}

std::optional<std::string> CardParams::last4() const
{
    // Takes the last four characters whatever they are. Example: "4242424242424242" gives "4242";
    // a number of three characters or fewer gives nothing.
    if (!m_number || m_number->size() < 4)
        return std::nullopt;
    return m_number->substr(m_number->size() - 4);
}

std::optional<Card> Card::decodedObjectFromAPIResponse(const Json& response)
{
    if (!response.is_object())
        return std::nullopt;
    auto cardId = text(response, "id");
    auto last4 = text(response, "last4");
    auto brand = text(response, "brand");
    auto expMonth = wholeNumber(response, "exp_month");
    auto expYear = wholeNumber(response, "exp_year");
    if (!cardId || !last4 || !brand || !expMonth || !expYear)
        return std::nullopt;

    Card card;
    card.cardId = *cardId;
    card.last4 = *last4;
    card.brand = brandFromString(*brand);
    card.expMonth = *expMonth;
    card.expYear = *expYear;
    // Optional fields stay empty when missing, null or not strings; only the five fields checked
    // above can make decoding fail.
    card.dynamicLast4 = text(response, "dynamic_last4");
    card.funding = text(response, "funding");
    card.country = text(response, "country");
    card.currency = text(response, "currency");
    card.fingerprint = text(response, "fingerprint");
    card.name = text(response, "name");
    card.addressLine1 = text(response, "address_line1");
    card.addressLine2 = text(response, "address_line2");
    card.addressCity = text(response, "address_city");
    card.addressState = text(response, "address_state");
    card.addressZip = text(response, "address_zip");
    card.addressCountry = text(response, "address_country");
    card.allResponseFields = response;
    return card;
}

std::optional<Token> Token::decodedObjectFromAPIResponse(const Json& response)
{
    if (!response.is_object())
        return std::nullopt;
    auto tokenId = text(response, "id");
    if (!tokenId)
        return std::nullopt;
    Token token;
    token.tokenId = *tokenId;
    // livemode is set only when the key is present and not null.
    if (auto* livemode = foundation::objectForKeyNotNull(response, "livemode"))
        token.livemode = foundation::jsonBool(*livemode);
    // A non-numeric "created" is ignored; a fractional timestamp is floored to whole seconds.
    if (auto* created = foundation::objectForKeyNotNull(response, "created"); created && created->is_number())
        token.created = foundation::dateFromSecondsSince1970(std::floor(created->get<double>()));
    // A card that fails to decode leaves token.card empty without failing the token.
    if (auto* card = foundation::objectForKeyNotNull(response, "card"))
        token.card = Card::decodedObjectFromAPIResponse(*card);
    token.allResponseFields = response;
    return token;
}

}
