/*
 * Checks how ZMCardParams turns the number, expiry and CVC into validation messages, how it splits
 * expiry text into month and year, how writes by key reach observers, what its message tables
 * hold, and how ZMCard decodes a saved card from an API object. Each message comes in two forms, a
 * short key and a long sentence, and the boolean passed to validationMessageForKey chooses between
 * them. The validate* methods return a table key such as "expIncomplete", and the short and long
 * tables map such keys to text. The expiry cases depend on the manual clock the fixture sets.
 */
#include "KitTest.h"

#include "Classes/Models/ZMCard.h"
#include "Classes/Models/ZMCardParams.h"

using platform::foundation::Json;

namespace {

// Sets all three fields before anything is validated, because the CVC's message depends on the
// number: while the number has a message, the CVC reports none.
std::shared_ptr<ZMCardParams> card(std::optional<std::string> number, std::optional<std::string> exp, std::optional<std::string> cvc)
{
    auto params = std::make_shared<ZMCardParams>();
    params->setNumber(std::move(number));
    params->setExp(exp);
    params->setCvc(std::move(cvc));
    return params;
}

}

// Today is 2026-01-15 on the manual clock.
class CardParamsTest : public testsupport::KitTest { };

TEST_F(CardParamsTest, MessagesOfEachField)
{
    // One row per field checked; a null short and long message means the field passes.
    struct Case {
        const char* number;
        const char* exp;
        const char* cvc;
        const char* key;
        std::optional<std::string> shortMessage;
        std::optional<std::string> longMessage;
    };
    // "4242424242424241" differs from the accepted number only in its last digit and is invalid,
    // not incomplete, so the check reads the digits and not only the length. A 15-digit number
    // takes a four-digit CVC that the 16-digit one calls invalid. Under the manual clock "01/26"
    // passes and "12/25" does not, so expiry is compared by month. setExp keeps "03/2027" whole
    // (see the next test), yet it still validates as incomplete.
    const Case cases[] = {
        { "424242", "03/27", "123", "number", "incomplete", "The number is incomplete." },
        { "4242424242424241", "03/27", "123", "number", "invalid", "The number is invalid." },
        { "1234567812345678", "03/27", "123", "number", "invalid", "The number is invalid." },
        { "4242424242424242", "03/27", "123", "number", std::nullopt, std::nullopt },
        // While the number has a message the CVC has none, whatever it holds.
        { "424242", "03/27", "", "cvc", std::nullopt, std::nullopt },
        { "4242424242424241", "03/27", "12345", "cvc", std::nullopt, std::nullopt },
        { "4242424242424242", "03/27", "12", "cvc", "required", "Please enter your CVC." },
        { "4242424242424242", "03/27", "", "cvc", "required", "Please enter your CVC." },
        { "4242424242424242", "03/27", "1234", "cvc", "invalid", "The CVC is invalid. Please check your credit card information." },
        { "378282246310005", "03/27", "1234", "cvc", std::nullopt, std::nullopt },
        { "4242424242424242", "03/27", "123", "exp", std::nullopt, std::nullopt },
        { "4242424242424242", "01/26", "123", "exp", std::nullopt, std::nullopt },
        { "4242424242424242", "12/25", "123", "exp", "incomplete", "Please enter an expiration date." },
        { "4242424242424242", "03/2027", "123", "exp", "incomplete", "Please enter an expiration date." },
        { "4242424242424242", "13/27", "123", "exp", "incomplete", "Please enter an expiration date." },
        { "4242424242424242", "", "123", "exp", "incomplete", "Please enter an expiration date." },
        // A field without a validator has no message.
        { "424242", "", "", "name", std::nullopt, std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + ": " + c.number + " " + c.exp + " " + c.cvc);
        auto params = card(c.number, c.exp, c.cvc);
        // false asks for the short form and true for the long one; both must agree on whether
        // there is a message at all.
        EXPECT_EQ(params->validationMessageForKey(c.key, false), c.shortMessage);
        EXPECT_EQ(params->validationMessageForKey(c.key, true), c.longMessage);
    }
}

TEST_F(CardParamsTest, AllMessagesLeaveOutValidFieldsAndTheCvcBehindABadNumber)
{
    // No expiry and an empty CVC behind a six-digit number: the table holds exp and number with
    // their short messages and leaves the CVC out, as in the rows above.
    auto bad = card("424242", std::nullopt, "");
    ZMStringTable expected { { "exp", "incomplete" }, { "number", "incomplete" } };
    EXPECT_EQ(bad->validationMessages(), expected);
    // A card with nothing to report gives an empty result, not an empty table.
    EXPECT_FALSE(card("4242424242424242", "03/27", "123")->validationMessages());
    // Asking with no key on a valid card also yields no message.
    EXPECT_FALSE(card("4242424242424242", "03/27", "123")->validationMessageForKey(std::nullopt, true));
}

TEST_F(CardParamsTest, ExpiryTextSetsMonthAndYearOrClearsBoth)
{
    struct Case {
        std::optional<std::string> text;
        unsigned long month;
        unsigned long year;
        std::optional<std::string> exp;
    };
    // Each side of a single slash is read as a number on its own. " 4/ 28" ignores the spaces and
    // gives month 4 and year 28, shown back as "04/28". "12/" sets month 12 and leaves the year 0,
    // and "-3/27" drops the month but keeps 27. No slash, or two slashes, clears both. Text comes
    // back only when both parts are set, and a four-digit year is kept as given.
    const Case cases[] = {
        { "12/27", 12, 27, "12/27" },
        { "3/27", 3, 27, "03/27" },
        { "03/2027", 3, 2027, "03/2027" },
        { " 4/ 28", 4, 28, "04/28" },
        { "12/", 12, 0, std::nullopt },
        { "/27", 0, 27, std::nullopt },
        { "1227", 0, 0, std::nullopt },
        { "1/2/3", 0, 0, std::nullopt },
        { "", 0, 0, std::nullopt },
        { std::nullopt, 0, 0, std::nullopt },
        { "ab/cd", 0, 0, std::nullopt },
        { "-3/27", 0, 27, std::nullopt },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        ZMCardParams params;
        // A nonzero month and year set beforehand show that every setExp call, even one with no
        // text, overwrites both.
        params.setExpMonth(9);
        params.setExpYear(30);
        params.setExp(c.text);
        EXPECT_EQ(params.expMonth(), c.month);
        EXPECT_EQ(params.expYear(), c.year);
        EXPECT_EQ(params.exp(), c.exp);
    }
}

TEST_F(CardParamsTest, UnsetExpiryIsIncompleteAndOnlyMonthGivesNoText)
{
    ZMCardParams params;
    // A default card has neither part, and a month alone is still incomplete and yields no text.
    EXPECT_EQ(params.validateExp(), "expIncomplete");
    params.setExpMonth(3);
    EXPECT_FALSE(params.exp());
    EXPECT_EQ(params.validateExp(), "expIncomplete");
}

TEST_F(CardParamsTest, WritingByKeyAnnouncesTheNewValue)
{
    ZMCardParams params;
    std::vector<Json> seen;
    // Records both the announced value and what valueForKey reads inside the callback, showing the
    // new value is already stored when observers run.
    params.addObserver("exp", [&](auto& change) { seen.push_back(change.newValue); seen.push_back(params.valueForKey("exp")); });
    // "3/27" is announced in its normalised form "03/27"; "3/" has no year, so both the
    // announcement and the stored value are null.
    params.setValueForKey("exp", "3/27");
    params.setValueForKey("exp", "3/");
    EXPECT_EQ(seen, (std::vector<Json> { "03/27", "03/27", nullptr, nullptr }));
    // The number is stored as written, spaces included, and still validates.
    params.setValueForKey("number", "4242 4242 4242 4242");
    EXPECT_EQ(params.number(), "4242 4242 4242 4242");
    EXPECT_EQ(params.validateNumber(), std::nullopt);
}

TEST_F(CardParamsTest, TablesAreTheBaseTablesWithTheCardEntries)
{
    ZMCardParams params;
    auto longTable = params.longValidationMessages();
    // The long table keeps the base table's entries with placeholders such as ${longPropertyName}
    // unexpanded; "yes" exists only in the long table.
    EXPECT_EQ(longTable["required"], "${longPropertyName} is required.");
    EXPECT_EQ(longTable["yes"], "All boxes must be checked.");
    EXPECT_EQ(params.shortValidationMessages().count("yes"), 0u);
    EXPECT_EQ(params.shortValidationMessages()["cvcIncomplete"], "required");
    EXPECT_EQ(params.longPropertyNames()["exp"], "Expiration");
    // Only these three fields have validators, which is why "name" gave no message above.
    EXPECT_EQ(params.validates(), (ZMStringList { "cvc", "exp", "number" }));
}

// Decodes a saved card from an API object: "last4" is padded into a redacted full number, each
// brand maps to a glyph, and exp shows the four-digit exp_year.
TEST(SavedCard, DisplayOperations)
{
    auto object = Json::parse(R"({"id":"card_1","last4":"4242","brand":"Visa","exp_month":3,"exp_year":2027})");
    auto visa = ZMCard::decodedObjectFromAPIResponse(object);
    ASSERT_TRUE(visa);
    EXPECT_EQ(visa->cardId(), "card_1");
    EXPECT_EQ(visa->last4WithRedaction(), "**** **** **** 4242");
    EXPECT_EQ(visa->brandAsFontAwesomeChar(), u'\uF1F0');
    EXPECT_EQ(visa->brandAsFontAwesomeString(), "\uF1F0");
    EXPECT_EQ(visa->exp(), "03/2027");
    EXPECT_EQ(visa->last4(), "4242");
    // A saved card holds only the last four digits, so its number is incomplete when validated as
    // card parameters.
    EXPECT_EQ(visa->validateNumber(), "numberIncomplete") << "a saved card validates as card parameters";

    struct Case {
        const char* brand;
        char16_t glyph;
    };
    // Brands without a glyph give 0 and no string; the same object is edited and decoded again for
    // each brand.
    for (auto c : { Case { "American Express", u'\uF1F3' }, Case { "MasterCard", u'\uF1F1' }, Case { "Discover", u'\uF1F2' },
             Case { "Diners Club", u'\uF24C' }, Case { "JCB", 0 }, Case { "Maestro", 0 } }) {
        object["brand"] = c.brand;
        auto saved = ZMCard::decodedObjectFromAPIResponse(object);
        EXPECT_EQ(saved->brandAsFontAwesomeChar(), c.glyph) << c.brand;
        EXPECT_EQ(saved->brandAsFontAwesomeString().has_value(), c.glyph != 0) << c.brand;
    }
    object.erase("last4");
    // Decoding needs "last4"; without it the result is empty.
    EXPECT_FALSE(ZMCard::decodedObjectFromAPIResponse(object));
}
