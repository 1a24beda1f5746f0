/*
 * Tests ZMCustomer: building it from a dictionary, its validation messages, the applePay user
 * default, and the login state it keeps. The current customer, the last-customer user defaults,
 * and two keychain items (one under the id as the account, one under the e-mail) are written and
 * removed by useAsCurrentCustomer, resetCurrentCustomer, removeCurrentCustomer, clearing
 * authentication and ZMUserData. The fixture builds customers and checks both keychain items
 * together.
 */
#include "RestTest.h"

#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMUserData.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/security/Keychain.h"

using platform::foundation::Json;
using platform::security::Keychain;

namespace {

class CustomerTest : public testsupport::KitTest {
protected:
    // usesTouchId is passed through as given, so std::nullopt leaves the flag unset rather than
    // false.
    std::shared_ptr<ZMCustomer> customer(long id, const std::string& email, const std::string& token, std::optional<bool> usesTouchId = std::nullopt)
    {
        auto made = ZMCustomer::newWithDictionary(Json { { "id", id }, { "email", email }, { "authentication_token", token }, { "first_name", "Ada" } });
        made->setUsesTouchId(usesTouchId);
        return made;
    }

    // The accounts are the id as a decimal string ("42") and the e-mail. hasItems needs both items
    // and hasNoItems needs neither, so a state where only one exists fails both checks.
    static bool hasItems(long id, const std::string& email)
    {
        return Keychain::passwordForService("zumi", std::to_string(id)) && Keychain::passwordForService("zumi", email);
    }
    // hasNoItems is not the negation of hasItems: it checks that each of the two items is absent.
    static bool hasNoItems(long id, const std::string& email)
    {
        return !Keychain::passwordForService("zumi", std::to_string(id)) && !Keychain::passwordForService("zumi", email);
    }
};

}

// Of the fifteen keys given, fourteen are known. "unknown" is not taken, so dictionary() has 14
// entries and does not contain it. fullName() joins the first and last names with a space.
TEST_F(CustomerTest, MapsItsFifteenEntryTableToSnakeCaseKeys)
{
    auto ada = ZMCustomer::newWithDictionary(Json {
        { "id", 7 }, { "authentication_token", "t" }, { "credit", 12.5 }, { "email", "a@b.test" }, { "first_name", "Ada" },
        { "last_name", "Lovelace" }, { "stripe_customer_id", "cus_1" }, { "agreed_to_terms", true }, { "champion_code", "ADA7" },
        { "uses_touch_id", false }, { "sign_up_champion_code", "BOB1" }, { "password", "p" }, { "password_confirmation", "p" },
        { "stripe_token", "tok" }, { "unknown", 1 } });
    EXPECT_EQ(ada->copies().size(), 15u);
    EXPECT_EQ(ada->copiesDictionary().size(), 14u);
    EXPECT_EQ(ada->customerId(), 7);
    EXPECT_EQ(ada->stripeCustomerId(), "cus_1");
    EXPECT_EQ(ada->agreedToTerms(), true);
    EXPECT_EQ(ada->credit(), 12.5);
    EXPECT_EQ(ada->dictionary().size(), 14u);
    EXPECT_FALSE(ada->dictionary().contains("unknown"));
    EXPECT_EQ(ada->fullName(), "Ada Lovelace");

    // A model built with no fields writes only the values it holds: after setting the id and first
    // name, dictionary() has just those two keys.
    auto small = ZMCustomer::newWithDictionary();
    small->setCustomerId(7);
    small->setFirstName("Ada");
    EXPECT_EQ(small->dictionary(), (Json { { "id", 7 }, { "first_name", "Ada" } }));
}

// Each case asks for the long message (true) and the short one (false). std::nullopt means the
// rule passes.
TEST_F(CustomerTest, ValidatesNamesForTheFormAndEachRuleByItsOwnValidator)
{
    struct Case {
        const char* what;
        Json fields;
        const char* key;
        std::optional<std::string> longMessage;
        std::optional<std::string> shortMessage;
    };
    std::vector<Case> cases {
        { "7-character password", { { "password", "1234567" } }, "password", "Choose a password with at least 8 characters.", "at least 8 characters" },
        { "8-character password", { { "password", "12345678" } }, "password", std::nullopt, std::nullopt },
        { "8 UTF-16 units", { { "password", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80" } }, "password", std::nullopt, std::nullopt },
        { "7 characters, 14 bytes", { { "password", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9" } }, "password", "Choose a password with at least 8 characters.", "at least 8 characters" },
        { "different confirmation", { { "password", "12345678" }, { "password_confirmation", "12345679" } }, "passwordConfirmation", "The passwords don't match.", "must match" },
        { "absent confirmation", { { "password", "12345678" } }, "passwordConfirmation", "The passwords don't match.", "must match" },
        { "short password, other confirmation", { { "password", "1234567" }, { "password_confirmation", "x" } }, "passwordConfirmation", std::nullopt, std::nullopt },
        { "absent e-mail", Json::object(), "email", "The email address is invalid.", "not a valid email" },
        { "valid e-mail", { { "email", "ada@example.test" } }, "email", std::nullopt, std::nullopt },
        { "terms absent", Json::object(), "agreedToTerms", "Terms and Conditions must be accepted to continue.", "please read and accept" },
        { "terms false", { { "agreed_to_terms", false } }, "agreedToTerms", "Terms and Conditions must be accepted to continue.", "please read and accept" },
        { "terms true", { { "agreed_to_terms", true } }, "agreedToTerms", std::nullopt, std::nullopt },
        { "empty last name", { { "last_name", "" } }, "lastName", "Last Name is required.", "required" },
        { "blank first name", { { "first_name", " " } }, "firstName", std::nullopt, std::nullopt },
    };
    for (auto& c : cases) {
        auto model = ZMCustomer::newWithDictionary(c.fields);
        EXPECT_EQ(model->validationMessageForKey(c.key, true), c.longMessage) << c.what;
        EXPECT_EQ(model->validationMessageForKey(c.key, false), c.shortMessage) << c.what;
    }

    // The form checks names only: password, e-mail and terms are all absent, yet only lastName
    // appears in the result.
    auto form = ZMCustomer::newWithDictionary(Json { { "first_name", "Ada" }, { "last_name", "" } });
    ZMStringTable onlyLastName { { "lastName", "required" } };
    EXPECT_EQ(form->validationMessages(), onlyLastName) << "the form looks at the names only";
    // The long table maps the key ZMModelRemoteValidationRequired to itself.
    EXPECT_EQ(ZMCustomer::newWithDictionary()->longValidationMessages()[ZMModelRemoteValidationRequired], ZMModelRemoteValidationRequired);
}

// The setting is read from the standard user defaults at each call, so changes made after the
// model was built are seen.
TEST_F(CustomerTest, ApplePayFollowsTheStandardUserDefault)
{
    auto model = ZMCustomer::newWithDictionary();
    EXPECT_FALSE(model->applePay());
    platform::foundation::UserDefaults::standard()->setObject("applePay", Json(true));
    EXPECT_TRUE(model->applePay());
    platform::foundation::UserDefaults::standard()->setObject("applePay", Json(false));
    EXPECT_FALSE(model->applePay());
}

TEST_F(CustomerTest, BecomingCurrentRemembersTheCustomer)
{
    auto ada = customer(42, "e@x.test", "t");
    ada->setUsesTouchId(true);
    ada->useAsCurrentCustomer();
    EXPECT_EQ(ZMCustomer::currentCustomer(), ada);
    auto defaults = ZMUserDefaults::shared();
    EXPECT_EQ(defaults->lastCustomerEmail(), "e@x.test");
    EXPECT_EQ(defaults->lastCustomerFirstName(), "Ada");
    EXPECT_EQ(defaults->userAuthenticated(), true);
    EXPECT_EQ(defaults->lastCustomerUsesTouchId(), true);
    EXPECT_EQ(defaults->loggedIn(), true);
    EXPECT_EQ(ZMUserData::lastCustomerId(), "42");
    EXPECT_EQ(ZMUserData::lastAuthenticationToken(), "t");

    // A second call for the same customer keeps the remembered e-mail and both keychain items.
    ada->useAsCurrentCustomer();
    EXPECT_EQ(defaults->lastCustomerEmail(), "e@x.test") << "the same customer again removes nothing";
    EXPECT_TRUE(hasItems(42, "e@x.test"));
}

TEST_F(CustomerTest, AnotherCustomerReplacesThePreviousOnesLogin)
{
    auto first = customer(1, "one@x.test", "t1");
    first->useAsCurrentCustomer();
    auto second = customer(2, "two@x.test", "t2");
    second->setFirstName(std::nullopt);
    // Switching customers removes the earlier customer's items. The new customer has no first
    // name, so the remembered first name becomes absent.
    second->useAsCurrentCustomer();
    EXPECT_TRUE(hasNoItems(1, "one@x.test")) << "the previous customer's items go";
    EXPECT_TRUE(hasItems(2, "two@x.test"));
    EXPECT_EQ(ZMUserDefaults::shared()->lastCustomerEmail(), "two@x.test");
    EXPECT_FALSE(ZMUserDefaults::shared()->lastCustomerFirstName()) << "emptied on the way, then the new (absent) name";
    EXPECT_FALSE(ZMUserDefaults::shared()->lastCustomerUsesTouchId());
    EXPECT_EQ(ZMCustomer::currentCustomer(), second);
}

TEST_F(CustomerTest, ResetKeepsTheKeychainOnlyForTouchIdCustomers)
{
    struct Case {
        std::optional<bool> usesTouchId;
        bool itemsKept;
    };
    // Items are kept only when usesTouchId is true; an unset flag behaves like false.
    // clearCustomer at the end of each pass removes any kept items so the next pass starts clean.
    for (auto c : { Case { true, true }, Case { false, false }, Case { std::nullopt, false } }) {
        auto model = customer(5, "r@x.test", "t", c.usesTouchId);
        model->useAsCurrentCustomer();
        ZMCustomer::resetCurrentCustomer();
        EXPECT_FALSE(ZMCustomer::currentCustomer());
        EXPECT_EQ(ZMUserDefaults::shared()->loggedIn(), false);
        EXPECT_EQ(hasItems(5, "r@x.test"), c.itemsKept) << c.usesTouchId.value_or(false);
        ZMUserData::clearCustomer(*model);
    }
}

TEST_F(CustomerTest, ResetWithoutACurrentCustomerChangesNothing)
{
    // With no current customer, reset leaves loggedIn as it was set here.
    ZMUserDefaults::shared()->setLoggedIn(true);
    ZMCustomer::resetCurrentCustomer();
    EXPECT_EQ(ZMUserDefaults::shared()->loggedIn(), true);
}

TEST_F(CustomerTest, RemoveForgetsTheLastCustomerFields)
{
    customer(3, "m@x.test", "t")->useAsCurrentCustomer();
    // Remove also clears the remembered e-mail, first name and flag, besides logging out.
    ZMCustomer::removeCurrentCustomer();
    auto defaults = ZMUserDefaults::shared();
    EXPECT_FALSE(defaults->lastCustomerEmail());
    EXPECT_FALSE(defaults->lastCustomerFirstName());
    EXPECT_EQ(defaults->lastCustomerUsesTouchId(), false);
    EXPECT_EQ(defaults->loggedIn(), false);
    EXPECT_TRUE(hasNoItems(3, "m@x.test"));
}

TEST_F(CustomerTest, ClearingAuthenticationKeepsTheCustomerCurrent)
{
    auto model = customer(4, "c@x.test", "t");
    model->useAsCurrentCustomer();
    // Only the login goes: the customer stays current while the keychain items are removed and
    // loggedIn becomes false.
    ZMCustomer::clearCurrentCustomerAuthenticaiton();
    EXPECT_EQ(ZMCustomer::currentCustomer(), model);
    EXPECT_TRUE(hasNoItems(4, "c@x.test"));
    EXPECT_EQ(ZMUserDefaults::shared()->loggedIn(), false);
}

TEST_F(CustomerTest, TheRememberedLoginIsFoundThroughTheLastEmail)
{
    auto model = customer(42, "e@x.test", "t");
    // Saving writes both items but not the last e-mail, and the lookup starts from that e-mail.
    EXPECT_TRUE(ZMUserData::saveCustomer(*model));
    EXPECT_FALSE(ZMUserData::lastCustomerId()) << "no last e-mail, no remembered login";
    EXPECT_FALSE(ZMUserData::lastAuthenticationToken());
    ZMUserDefaults::shared()->setLastCustomerEmail("e@x.test");
    // The chain runs from the last e-mail to the item under that e-mail, which holds the id "42",
    // and from there to the item under "42", which holds the token.
    EXPECT_EQ(ZMUserData::lastCustomerId(), "42");
    EXPECT_EQ(ZMUserData::lastAuthenticationToken(), "t");

    // clearLastCustomer returns true when it removed something; with nothing left it returns
    // false.
    EXPECT_TRUE(ZMUserData::clearLastCustomer());
    EXPECT_TRUE(hasNoItems(42, "e@x.test"));
    EXPECT_FALSE(ZMUserData::clearLastCustomer()) << "nothing left the second time";
}

TEST_F(CustomerTest, OnlyTheItemsACustomerCanNameAreWritten)
{
    auto noId = ZMCustomer::newWithDictionary(Json { { "email", "n@x.test" }, { "authentication_token", "t" } });
    // Without an id, the item under the e-mail has no value, so it is not written and saving
    // reports failure.
    EXPECT_FALSE(ZMUserData::saveCustomer(*noId));
    EXPECT_FALSE(Keychain::passwordForService("zumi", "n@x.test")) << "no id to store under the e-mail";

    auto noToken = ZMCustomer::newWithDictionary(Json { { "id", 9 }, { "email", "k@x.test" } });
    // Without a token, nothing is stored under the id. The item under the e-mail, holding "9", is
    // still written, and saving reports failure.
    EXPECT_FALSE(ZMUserData::saveCustomer(*noToken));
    EXPECT_FALSE(Keychain::passwordForService("zumi", "9"));
    EXPECT_EQ(Keychain::passwordForService("zumi", "k@x.test"), "9") << "a failed step does not stop the next";
}
