/*
 * Checks the string, class-name, collection and logging helpers, mostly through tables of inputs
 * and expected outputs. The logging tests use a fixture whose teardown clears the debug-build
 * override so that later tests are unaffected.
 */
#include "Classes/Libs/ClassNames.h"
#include "Classes/Libs/CollectionHelpers.h"
#include "Classes/Libs/LogHelpers.h"
#include "Classes/Libs/StringHelpers.h"
#include "Classes/Models/ZMZumiCode.h"

#include "KitTest.h"

#include <gtest/gtest.h>

using platform::foundation::Json;

TEST(StringHelpers, CamelCaseToUnderscore)
{
    // Each capital letter becomes an underscore followed by its lowercase form. Digits stay as
    // they are, as in "address2", and an empty name stays empty.
    struct Case {
        const char* name;
        const char* expected;
    };
    for (auto [name, expected] : {
             Case { "stripeCustomerId", "stripe_customer_id" },
             Case { "phoneNumber", "phone_number" },
             Case { "code", "code" },
             Case { "openTokSessionId", "open_tok_session_id" },
             Case { "", "" },
             Case { "address2", "address2" },
         })
        EXPECT_EQ(camelCaseToUnderscoreString(name), expected) << name;
}

TEST(StringHelpers, FirstCharacterCase)
{
    // Only the first character changes: "ID" becomes "iD" and not "id".
    EXPECT_EQ(unuppercaseString("CustomerId"), "customerId");
    EXPECT_EQ(unuppercaseString("customerId"), "customerId");
    EXPECT_EQ(unuppercaseString(""), "");
    EXPECT_EQ(unuppercaseString("ID"), "iD");
    EXPECT_EQ(uppercaseFirstCharacter("agreedToTerms"), "AgreedToTerms");
    EXPECT_EQ(uppercaseFirstCharacter(""), "");
}

TEST(StringHelpers, EmailAddresses)
{
    // The cases require one "@" with text on both sides. The domain needs no empty or hyphen-led
    // label and no underscore. Its last label must be at least two letters, so "example.c" and
    // "c0m" fail. A space anywhere fails, and a missing address is invalid.
    EXPECT_FALSE(isValidEmailAddress(std::nullopt));
    for (const char* good : { "ada@example.com", "first.last+tag@mail.example.co.uk", "a_b%c-d@x-y.io", "1@2.ab" })
        EXPECT_TRUE(isValidEmailAddress(std::string(good))) << good;
    for (const char* bad : { "", "ada", "ada@", "@example.com", "ada@example", "ada@example.c", "ada@@example.com",
             "a@b@example.com", "ada@.example.com", "ada@example..com", "ada@-x.com", "ada @example.com",
             "ada@example.c0m", "ada@exam_ple.com" })
        EXPECT_FALSE(isValidEmailAddress(std::string(bad))) << bad;
}

TEST(StringHelpers, BytesAsUtf8Text)
{
    // Valid UTF-8, including multi-byte characters and an empty input, passes through unchanged.
    EXPECT_EQ(stringUsingUTF8(std::string_view("plain {\"a\":1}")), "plain {\"a\":1}");
    EXPECT_EQ(stringUsingUTF8(std::string_view("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80")), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    EXPECT_EQ(stringUsingUTF8(std::string_view("")), "");

    // Bytes outside well-formed UTF-8 become U+FFFD, one each; the rest is kept.
    const std::string replacement = "\xEF\xBF\xBD";
    // The expectations replace each bad byte on its own: the two-byte case gives two replacements,
    // the three-byte case three, and the cut-off sequence before "x" gives two and keeps the "x".
    struct Case {
        std::string bytes;
        std::string expected;
    };
    for (const auto& [bytes, expected] : {
             // The literal is split after "\xFF" because a hex escape would otherwise swallow the
             // following "b" as another hex digit.
             Case { "a\xFF" "b", "a" + replacement + "b" },
             Case { "\xC3", replacement },
             Case { "\xC0\xAF", replacement + replacement },
             Case { "\xED\xA0\x80", replacement + replacement + replacement },
             Case { "\xE2\x82" "x", replacement + replacement + "x" },
         })
        EXPECT_EQ(stringUsingUTF8(bytes), expected);

    // The byte-vector overload follows the same rule, so the lone 0xE9 between tags becomes one
    // replacement character.
    std::vector<std::uint8_t> html { '<', 'p', '>', 0xE9, '<', '/', 'p', '>' };
    EXPECT_EQ(stringUsingUTF8(html), "<p>" + replacement + "</p>");
}

TEST(StringHelpers, Trimmed)
{
    // Spaces, tabs, CR and LF are removed from both ends only. An inner space as in "Ada Lovelace"
    // stays, and an all-blank input becomes empty.
    EXPECT_EQ(trimmed("  Ada \t"), "Ada");
    EXPECT_EQ(trimmed("\n\r Ada Lovelace\n"), "Ada Lovelace");
    EXPECT_EQ(trimmed(" \t "), "");
    EXPECT_EQ(trimmed(""), "");
    EXPECT_EQ(trimmed("Ada"), "Ada");
}

namespace {
// The virtual destructor makes the hierarchy polymorphic. The stack below holds
// shared_ptr<Screen>, and the helpers pick elements by their dynamic type.
struct Screen {
    virtual ~Screen() = default;
};
struct NavigationScreen : Screen { };
struct ConfirmScreen : Screen {
    int id { 0 };
};
}

TEST(ClassNames, DeclaredNames)
{
    // The declared name comes back the same from the type, from a base reference and from the
    // member function.
    EXPECT_EQ(className<ZMZumiCode>(), "ZMZumiCode");
    ZMZumiCode code;
    const ZMModel& asModel = code;
    EXPECT_EQ(className(asModel), "ZMZumiCode");
    EXPECT_EQ(asModel.className(), "ZMZumiCode");
}

TEST(CollectionHelpers, FirstAndLastObjectOfClass)
{
    std::vector<std::shared_ptr<Screen>> empty;
    EXPECT_EQ(firstObjectOfClass<NavigationScreen>(empty), nullptr);
    EXPECT_EQ(lastObjectOfClass<NavigationScreen>(empty), nullptr);

    auto first = std::make_shared<ConfirmScreen>();
    first->id = 1;
    auto last = std::make_shared<ConfirmScreen>();
    last->id = 2;
    // Plain Screens surround the two ConfirmScreens, so first and last must skip non-matching
    // elements. The ids tell the two matches apart. A class with no match gives nullptr.
    std::vector<std::shared_ptr<Screen>> stack { std::make_shared<Screen>(), first, std::make_shared<Screen>(), last, std::make_shared<Screen>() };
    EXPECT_EQ(firstObjectOfClass<ConfirmScreen>(stack), first);
    EXPECT_EQ(lastObjectOfClass<ConfirmScreen>(stack), last);
    EXPECT_EQ(firstObjectOfClass<NavigationScreen>(stack), nullptr);
    EXPECT_EQ(lastObjectOfClass<NavigationScreen>(stack), nullptr);
}

TEST(CollectionHelpers, ObjectForKeyNotNull)
{
    Json doctor = Json::parse(R"({"photo_null": null, "profile_photo": {}, "with_url": {"url": "https://x/p.png"}})");
    // JSON null and a missing key both give nullptr, and so do an empty object and a null value
    // used as the receiver. Only the present "url" gives a pointer to its value.
    EXPECT_EQ(objectForKeyNotNull(doctor, "photo_null"), nullptr);
    EXPECT_EQ(objectForKeyNotNull(doctor, "missing"), nullptr);
    EXPECT_EQ(objectForKeyNotNull(doctor["profile_photo"], "url"), nullptr);
    EXPECT_EQ(objectForKeyNotNull(doctor["photo_null"], "url"), nullptr);
    const Json* url = objectForKeyNotNull(doctor["with_url"], "url");
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(*url, "https://x/p.png");
}

class LogHelpersTest : public testsupport::KitTest {
protected:
    void TearDown() override
    {
        // Clearing the override to nullopt lets later tests see the real build setting again.
        platform::foundation::setDebugBuildForTesting(std::nullopt);
        KitTest::TearDown();
    }
};

// The calls use :: to reach the free log function instead of the fixture's log() capture. A
// missing value writes nothing. The bytes {'{', '}', 0xFF} are decoded like stringUsingUTF8, so
// 0xFF becomes U+FFFD.
TEST_F(LogHelpersTest, WritesOneEntryAndNothingForNothing)
{
    ::log(std::optional<std::string>());
    ::log(std::optional<std::vector<std::uint8_t>>());
    EXPECT_TRUE(log().entries().empty());

    ::log(std::optional<std::string>("Response:\n\turl = http://127.0.0.1/x\n\tcode = 500"));
    ::log(std::optional<std::vector<std::uint8_t>>({ '{', '}', 0xFF }));
    ASSERT_EQ(log().entries().size(), 2u);
    EXPECT_EQ(log().entries()[0], "Response:\n\turl = http://127.0.0.1/x\n\tcode = 500");
    EXPECT_EQ(log().entries()[1], "{}\xEF\xBF\xBD");
}

TEST_F(LogHelpersTest, LogIfDebugWritesOnlyInADebugBuild)
{
    // With the override false, both overloads write nothing. With it true, a missing value still
    // writes nothing, so exactly two entries appear.
    platform::foundation::setDebugBuildForTesting(false);
    ::logIfDebug(std::optional<std::string>("Request: release"));
    ::logIfDebug(std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t> { 'x' }));
    EXPECT_TRUE(log().entries().empty());

    platform::foundation::setDebugBuildForTesting(true);
    ::logIfDebug(std::optional<std::string>("Request: debug"));
    ::logIfDebug(std::optional<std::string>());
    ::logIfDebug(std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t> { 'x' }));
    EXPECT_EQ(log().entries(), (std::vector<std::string> { "Request: debug", "x" }));
}
