/*
 * Tests decoding of payments API JSON into Card and Token, where decodedObjectFromAPIResponse
 * returns an empty result for input it cannot read. cardObject supplies one complete card that
 * each test copies and changes, so a failure points at the one field altered.
 */
#include "Platform/payments/Card.h"
#include "Platform/payments/Token.h"

#include <gtest/gtest.h>

using namespace platform::payments;
using platform::foundation::Json;

namespace {
// Builds a fresh object on each call, so tests can edit their copy freely; name is null to show an
// optional field left empty.
Json cardObject()
{
    return Json::parse(R"({"id":"card_1","object":"card","last4":"4242","brand":"Visa","exp_month":3,"exp_year":2027,
        "funding":"credit","country":"US","name":null,"address_zip":"10118"})");
}
}

TEST(CardDecoding, ReadsTheFieldsOfACardObject)
{
    auto card = Card::decodedObjectFromAPIResponse(cardObject());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->cardId, "card_1");
    EXPECT_EQ(card->last4, "4242");
    EXPECT_EQ(card->brand, CardBrand::Visa);
    EXPECT_EQ(card->expMonth, 3u);
    EXPECT_EQ(card->expYear, 2027u);
    EXPECT_EQ(card->funding, "credit");
    // A null optional field decodes to an empty value rather than refusing the card.
    EXPECT_FALSE(card->name);
    EXPECT_EQ(card->addressZip, "10118");
}

TEST(CardDecoding, RefusesACardWithoutARequiredField)
{
    // Each required field is tried both removed and set to null, and either must refuse the card.
    for (const char* key : { "id", "last4", "brand", "exp_month", "exp_year" }) {
        SCOPED_TRACE(key);
        auto missing = cardObject();
        missing.erase(key);
        EXPECT_FALSE(Card::decodedObjectFromAPIResponse(missing));
        auto null = cardObject();
        null[key] = nullptr;
        EXPECT_FALSE(Card::decodedObjectFromAPIResponse(null));
    }
    // JSON that is not an object is refused rather than read as a card.
    EXPECT_FALSE(Card::decodedObjectFromAPIResponse(Json::array()));
    EXPECT_FALSE(Card::decodedObjectFromAPIResponse(Json("card_1")));
}

TEST(CardDecoding, AnUnknownBrandNameIsKeptAsUnknown)
{
    auto object = cardObject();
    // A brand name outside the known list does not refuse the card.
    object["brand"] = "UnionPay";
    auto card = Card::decodedObjectFromAPIResponse(object);
    ASSERT_TRUE(card);
    EXPECT_EQ(card->brand, CardBrand::Unknown);
}

TEST(CardDecoding, TokenWithItsCard)
{
    Json object = { { "id", "tok_1" }, { "object", "token" }, { "livemode", false }, { "created", 1768478400 }, { "card", cardObject() } };
    auto token = Token::decodedObjectFromAPIResponse(object);
    ASSERT_TRUE(token);
    EXPECT_EQ(token->tokenId, "tok_1");
    ASSERT_TRUE(token->card);
    EXPECT_EQ(token->card->cardId, "card_1");
    // An object with no id is refused as a token.
    EXPECT_FALSE(Token::decodedObjectFromAPIResponse(Json { { "object", "token" } }));
}

TEST(CardDecoding, TokenCreatedOutsideTheClocksRangeHasNoDate)
{
    struct Case {
        Json created;
        std::optional<std::int64_t> seconds;
    };
    // A fractional created value loses its part below a second. A value too large for the clock,
    // or one given as a string, leaves created empty while the token still decodes.
    std::vector<Case> cases {
        { 1768478400, 1768478400 },
        { 1768478400.5, 1768478400 },
        { 1e300, std::nullopt },
        { -1e300, std::nullopt },
        { 15000000000LL, std::nullopt }, // the year 2445: past what the clock counts in nanoseconds
        { "1768478400", std::nullopt },
    };
    for (auto& c : cases) {
        // Only id and created are given, so a token decodes without a card.
        auto token = Token::decodedObjectFromAPIResponse(Json { { "id", "tok_1" }, { "created", c.created } });
        ASSERT_TRUE(token) << c.created;
        ASSERT_EQ(token->created.has_value(), c.seconds.has_value()) << c.created;
        if (c.seconds) {
            EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(token->created->time_since_epoch()).count(), *c.seconds) << c.created;
        }
    }
}
