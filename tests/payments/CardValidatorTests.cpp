/*
 * Tests how CardValidator judges a card number, expiry and CVC as Valid, Invalid or Incomplete,
 * and how brands map to names. Tests run in the KitTest fixture, whose manual clock and default
 * time zone decide the current month for expiry checks. Most tests walk a table of cases with a
 * trace for each. They compare state names rather than enum values so a failure prints readable
 * words.
 */
#include "KitTest.h"

#include "Platform/foundation/Dates.h"
#include "Platform/payments/CardValidator.h"

using namespace platform::payments;
using State = CardValidationState;

namespace {

// Gives EXPECT_STREQ a word for each state; a value outside the three cases prints ? instead of
// leaving the function without a return.
const char* name(State state)
{
    switch (state) {
    case State::Valid:
        return "valid";
    case State::Invalid:
        return "invalid";
    case State::Incomplete:
        return "incomplete";
    }
    return "?";
}

}

// Gives each test the fixture's manual clock and time zone.
class CardValidatorTest : public testsupport::KitTest { };

TEST_F(CardValidatorTest, NumbersByBrandPrefixLengthAndCheckDigit)
{
    struct Case {
        const char* number;
        State expected;
        CardBrand brand;
    };
    // A number is Valid only when its brand allows its length and its check digit holds. For
    // example, 4242424242424241 changes only the last digit and fails. 42424242424242420 is one
    // digit too long, and 424242424242 is short but Incomplete. Spaces are ignored, while a dash
    // or letter makes the number Invalid with no brand.
    const Case cases[] = {
        { "4242424242424242", State::Valid, CardBrand::Visa },
        { "4012888888881881", State::Valid, CardBrand::Visa },
        { "4242 4242 4242 4242", State::Valid, CardBrand::Visa },
        { "4242424242424241", State::Invalid, CardBrand::Visa },
        { "42424242424242420", State::Invalid, CardBrand::Visa },
        { "424242424242", State::Incomplete, CardBrand::Visa },
        { "4", State::Incomplete, CardBrand::Visa },
        { "378282246310005", State::Valid, CardBrand::Amex },
        { "371449635398431", State::Valid, CardBrand::Amex },
        { "378282246310004", State::Invalid, CardBrand::Amex },
        { "3782822463100050", State::Invalid, CardBrand::Amex },
        { "5555555555554444", State::Valid, CardBrand::MasterCard },
        { "5105105105105100", State::Valid, CardBrand::MasterCard },
        { "2223003122003222", State::Valid, CardBrand::MasterCard },
        { "5555555555554445", State::Invalid, CardBrand::MasterCard },
        { "6011111111111117", State::Valid, CardBrand::Discover },
        { "6011000990139424", State::Valid, CardBrand::Discover },
        { "6500000000000002", State::Valid, CardBrand::Discover },
        { "3530111333300000", State::Valid, CardBrand::JCB },
        { "3566002020360505", State::Valid, CardBrand::JCB },
        { "30569309025904", State::Valid, CardBrand::DinersClub },
        { "38520000023237", State::Valid, CardBrand::DinersClub },
        { "36227206271667", State::Valid, CardBrand::DinersClub },
        // A prefix that several brands may still grow into.
        { "3", State::Incomplete, CardBrand::Unknown },
        { "62212", State::Incomplete, CardBrand::Unknown },
        // No brand begins so.
        { "1234567812345678", State::Invalid, CardBrand::Unknown },
        { "9", State::Invalid, CardBrand::Unknown },
        { "", State::Incomplete, CardBrand::Unknown },
        { "4242-4242-4242-4242", State::Invalid, CardBrand::Unknown },
        { "4242x", State::Invalid, CardBrand::Unknown },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_STREQ(name(CardValidator::validationStateForNumber(c.number, true)), name(c.expected));
        // The brand is checked too, including for prefixes too short or malformed to name one.
        EXPECT_EQ(CardValidator::brandForNumber(c.number), c.brand);
    }
}

TEST_F(CardValidatorTest, WithoutBrandCheckingAnUnknownPrefixIsJudgedByLengthAndCheckDigit)
{
    // With the brand check off, 1234567812345670 passes on its check digit. 1234567812345678 fails
    // that check yet is reported Incomplete, and twenty digits are Invalid.
    EXPECT_EQ(CardValidator::validationStateForNumber("1234567812345670", false), State::Valid);
    EXPECT_EQ(CardValidator::validationStateForNumber("1234567812345678", false), State::Incomplete);
    EXPECT_EQ(CardValidator::validationStateForNumber("12345678123456781234", false), State::Invalid);
    // The same sixteen digits under brand checking are Invalid, since no brand begins so.
    EXPECT_EQ(CardValidator::validationStateForNumber("1234567812345678", true), State::Invalid);
}

// The manual clock starts on 2026-01-15 at noon UTC; the fixture's time zone is New York.
TEST_F(CardValidatorTest, ExpiriesAgainstTodayWithTwoDigitYears)
{
    struct Case {
        const char* year;
        const char* month;
        State expected;
    };
    // Years are two digits judged against the clock's year, so 25 has passed while 99 lies ahead.
    // A four-digit year is Invalid, and a one-digit or empty year is Incomplete. A month of 0
    // counts as a partial entry and is Incomplete, while 00, 13 or three digits are Invalid, as is
    // any letter.
    const Case cases[] = {
        { "26", "1", State::Valid },
        { "26", "01", State::Valid },
        { "26", "12", State::Valid },
        { "27", "3", State::Valid },
        { "99", "12", State::Valid },
        { "25", "12", State::Invalid },
        { "2027", "3", State::Invalid },
        { "7", "3", State::Incomplete },
        { "", "3", State::Incomplete },
        { "0", "0", State::Incomplete },
        { "27", "0", State::Incomplete },
        { "27", "", State::Incomplete },
        { "27", "00", State::Invalid },
        { "27", "13", State::Invalid },
        { "27", "123", State::Invalid },
        { "2a", "3", State::Invalid },
        { "27", "x", State::Invalid },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.month) + "/" + c.year);
        EXPECT_STREQ(name(CardValidator::validationStateForExpirationYear(c.year, c.month)), name(c.expected));
    }
}

TEST_F(CardValidatorTest, ExpiryCountsTheMonthInTheUsersTimeZone)
{
    // 2026-02-01 03:00 UTC is still 31 January in New York: a January card has not expired.
    clock().setWallNow(std::chrono::sys_days(std::chrono::year(2026) / 2 / 1) + std::chrono::hours(3));
    EXPECT_EQ(CardValidator::validationStateForExpirationYear("26", "1"), State::Valid);
    // Changing the zone to UTC puts the same instant in the next month, so January now counts as
    // expired and February as current.
    platform::foundation::setDefaultTimeZone("UTC");
    EXPECT_EQ(CardValidator::validationStateForExpirationYear("26", "1"), State::Invalid);
    EXPECT_EQ(CardValidator::validationStateForExpirationYear("26", "2"), State::Valid);
}

TEST_F(CardValidatorTest, CvcLengthsByBrand)
{
    struct Case {
        const char* cvc;
        CardBrand brand;
        State expected;
    };
    // Amex accepts three or four digits and the other named brands exactly three, while Unknown
    // accepts four. Too few digits are Incomplete, a letter is Invalid, and surrounding spaces are
    // ignored.
    const Case cases[] = {
        { "123", CardBrand::Visa, State::Valid },
        { "1234", CardBrand::Visa, State::Invalid },
        { "12", CardBrand::Visa, State::Incomplete },
        { "", CardBrand::Visa, State::Incomplete },
        { "123", CardBrand::MasterCard, State::Valid },
        { "1234", CardBrand::MasterCard, State::Invalid },
        { "123", CardBrand::Discover, State::Valid },
        { "123", CardBrand::JCB, State::Valid },
        { "123", CardBrand::DinersClub, State::Valid },
        { "1234", CardBrand::Amex, State::Valid },
        { "123", CardBrand::Amex, State::Valid },
        { "12345", CardBrand::Amex, State::Invalid },
        { "1234", CardBrand::Unknown, State::Valid },
        { "12a", CardBrand::Visa, State::Invalid },
        { " 123 ", CardBrand::Visa, State::Valid },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.cvc) + " " + stringFromBrand(c.brand));
        EXPECT_STREQ(name(CardValidator::validationStateForCVC(c.cvc, c.brand)), name(c.expected));
    }
}

TEST_F(CardValidatorTest, BrandNamesRoundTrip)
{
    // Every named brand must survive stringFromBrand followed by brandFromString.
    for (auto brand : { CardBrand::Visa, CardBrand::Amex, CardBrand::MasterCard, CardBrand::Discover, CardBrand::JCB, CardBrand::DinersClub })
        EXPECT_EQ(brandFromString(stringFromBrand(brand)), brand);
    // Lookup matches exact spelling, so a lower-case name, like any name outside the list, gives
    // Unknown.
    EXPECT_EQ(brandFromString("visa"), CardBrand::Unknown);
    EXPECT_EQ(brandFromString("UnionPay"), CardBrand::Unknown);
}
