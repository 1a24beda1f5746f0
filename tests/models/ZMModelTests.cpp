/*
 * Tests the model base through the fixture models. Dictionaries map in and out through
 * copiesDictionary, with property names in camelCase and keys in snake case, and the class's id
 * key reads "id". The tests also cover the class tables built on the base's tables, and validation
 * by presence, by yes, and by each class's own validators with long or short messages. Further
 * tests cover by-name access with change observers, and ZMZumiCode's mapping and copy.
 */
#include "FixtureModels.h"

#include "Classes/Models/ZMZumiCode.h"

#include <gtest/gtest.h>

using platform::foundation::Json;

namespace {

std::shared_ptr<FixtureCustomer> validCustomer()
{
    // This customer passes all three validated keys, so a test that changes one key sees only that
    // key's message.
    return FixtureCustomer::newWithDictionary({
        { "first_name", "Ada" },
        { "email", "ada@example.com" },
        { "agreed_to_terms", true },
    });
}

}

// Mapping: dictionary in, dictionary out

TEST(ZMModelMapping, InitWithNothingGivesAnEmptyDictionary)
{
    // Both the no-argument factory and initWithDictionary with JSON null give an empty object, not
    // null.
    auto customer = FixtureCustomer::newWithDictionary();
    EXPECT_EQ(customer->dictionary(), Json::object());
    auto plain = std::make_shared<FixtureCustomer>();
    plain->initWithDictionary(Json());
    EXPECT_EQ(plain->dictionary(), Json::object());
}

TEST(ZMModelMapping, KeysFollowTheIdKeyAndSnakeCase)
{
    auto customer = std::make_shared<FixtureCustomer>();
    // "ZumiTests.ZMCustomer" loses its module and "ZM" prefix, so the id key is customerId and it
    // is read from "id". stripeCustomerId maps to stripe_customer_id.
    EXPECT_EQ(customer->idKey(), "customerId");
    auto keys = customer->copiesDictionary();
    EXPECT_EQ(keys["customerId"], "id");
    EXPECT_EQ(keys["stripeCustomerId"], "stripe_customer_id");
    EXPECT_EQ(keys["firstName"], "first_name");
    EXPECT_EQ(keys["email"], "email");

    customer->setDictionary({ { "id", 42 }, { "stripe_customer_id", "cus_1" } });
    EXPECT_EQ(customer->customerId(), 42);
    EXPECT_EQ(customer->stringForKey("stripeCustomerId"), "cus_1");
    EXPECT_EQ(customer->dictionary(), (Json { { "id", 42 }, { "stripe_customer_id", "cus_1" } }));
}

TEST(ZMModelMapping, NullOrMissingKeysKeepWhatTheModelHolds)
{
    // setDictionary merges: a null value or an absent key leaves the held value, so firstName
    // stays "Ada" through both calls.
    auto customer = FixtureCustomer::newWithDictionary({ { "first_name", "Ada" }, { "email", "ada@example.com" } });
    customer->setDictionary({ { "first_name", nullptr } });
    EXPECT_EQ(customer->firstName(), "Ada");
    customer->setDictionary({ { "email", "new@example.com" } });
    EXPECT_EQ(customer->firstName(), "Ada");
    EXPECT_EQ(customer->email(), "new@example.com");
}

TEST(ZMModelMapping, CreditCardHintIsNeverReadButIsWritten)
{
    // creditCardHint is in copies, yet the tests expect its incoming value to be ignored. A value
    // set through the setter survives a later dictionary and is written out.
    auto customer = FixtureCustomer::newWithDictionary({ { "credit_card_hint", "4242" }, { "first_name", "Ada" } });
    EXPECT_EQ(customer->creditCardHint(), std::nullopt);
    EXPECT_EQ(customer->firstName(), "Ada");

    customer->setCreditCardHint("1234");
    customer->setDictionary({ { "credit_card_hint", "4242" } });
    EXPECT_EQ(customer->creditCardHint(), "1234");
    EXPECT_EQ(customer->dictionary()["credit_card_hint"], "1234");
}

TEST(ZMModelMapping, ValuesOfAnotherTypeAreKeptUnchanged)
{
    // Values of the wrong JSON type are stored and written back as given, 7 and "abc" included.
    // Only the typed getters refuse them.
    auto customer = FixtureCustomer::newWithDictionary({
        { "first_name", 7 },
        { "id", "abc" },
        { "tags", { 1, "two" } },
        { "agreed_to_terms", 1 },
    });
    Json out = customer->dictionary();
    EXPECT_TRUE(out["first_name"].is_number_integer());
    EXPECT_EQ(out["first_name"], 7);
    EXPECT_EQ(out["id"], "abc");
    EXPECT_EQ(out["tags"], (Json { 1, "two" }));
    EXPECT_EQ(out["agreed_to_terms"], 1);
    // Typed accessors answer nothing for a value of another kind rather than converting it.
    EXPECT_EQ(customer->firstName(), std::nullopt);
    EXPECT_EQ(customer->customerId(), std::nullopt);
}

TEST(ZMModelMapping, DictionaryHoldsOnlySetPropertiesAndNoNull)
{
    // Setting nullopt, or JSON null by name, removes the key, so dictionary() never holds null.
    // notMapped is set but is in no copies table, so it never appears.
    auto customer = FixtureCustomer::newWithDictionary({ { "id", 7 }, { "first_name", "Ada" }, { "email", "a@b.co" } });
    customer->setEmail(std::nullopt);
    customer->setStringForKey("notMapped", "kept apart");
    EXPECT_EQ(customer->dictionary(), (Json { { "id", 7 }, { "first_name", "Ada" } }));
    EXPECT_FALSE(customer->hasValueForKey("email"));

    customer->setValueForKey("firstName", Json());
    EXPECT_EQ(customer->dictionary(), (Json { { "id", 7 } }));
}

TEST(ZMModelMapping, DictionaryFollowsTheOrderOfCopies)
{
    // The input order is email, first_name, id, yet the output follows the order of copies.
    auto customer = FixtureCustomer::newWithDictionary({ { "email", "a@b.co" }, { "first_name", "Ada" }, { "id", 1 } });
    Json out = customer->dictionary();
    std::vector<std::string> keys;
    for (auto& [key, value] : out.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string> { "id", "first_name", "email" }));
}

TEST(ZMModelMapping, NestedModelsAreBuiltFromTheirDictionaries)
{
    // The doctor's output holds only its copies, name and city, so the incoming "id" is dropped.
    auto customer = FixtureCustomer::newWithDictionary({ { "doctor", { { "name", "Dr. Who" }, { "city", "London" }, { "id", 9 } } } });
    ASSERT_NE(customer->doctor(), nullptr);
    EXPECT_EQ(customer->doctor()->className(), "ZMFixtureDoctor");
    EXPECT_EQ(customer->doctor()->name(), "Dr. Who");
    EXPECT_EQ(customer->dictionary()["doctor"], (Json { { "name", "Dr. Who" }, { "city", "London" } }));

    // A later dictionary replaces the nested model by a new one.
    auto first = customer->doctor();
    // A new doctor dictionary builds a fresh model instead of merging into the held one. The old
    // object keeps "Dr. Who".
    customer->setDictionary({ { "doctor", { { "name", "Dr. No" } } } });
    EXPECT_NE(customer->doctor(), first);
    EXPECT_EQ(customer->doctor()->name(), "Dr. No");
    EXPECT_EQ(first->name(), "Dr. Who");
}

TEST(ZMModelMapping, ANestedModelKeyWithoutADictionaryKeepsTheModel)
{
    // A string, number, array or null under "doctor" is not an object, so the held doctor stays in
    // every case.
    auto customer = FixtureCustomer::newWithDictionary({ { "doctor", { { "name", "Dr. Who" } } } });
    auto held = customer->doctor();
    for (Json value : { Json("Dr. Text"), Json(5), Json::array({ 1 }), Json(nullptr) }) {
        customer->setDictionary({ { "doctor", value } });
        EXPECT_EQ(customer->doctor(), held) << value.dump();
    }
}

TEST(ZMModelMapping, ANonDictionaryMergesNothing)
{
    // A top-level value that is not an object changes nothing, an array of key and value included.
    auto customer = FixtureCustomer::newWithDictionary({ { "first_name", "Ada" } });
    for (Json value : { Json("text"), Json::array({ "first_name", "Bob" }), Json(3) })
        customer->setDictionary(value);
    EXPECT_EQ(customer->dictionary(), (Json { { "first_name", "Ada" } }));
}

TEST(ZMModelMapping, CopyIsAFreshModelOfTheSameClass)
{
    auto customer = FixtureCustomer::newWithDictionary({
        { "id", 3 },
        { "first_name", "Ada" },
        { "doctor", { { "name", "Dr. Who" } } },
    });
    customer->setStringForKey("notMapped", "outside copies");

    // The copy is a new object of the same class with equal dictionaries. The nested doctor is
    // copied too, so renaming it leaves the original. notMapped is not copied because it lies
    // outside copies.
    auto copy = std::dynamic_pointer_cast<FixtureCustomer>(customer->copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, customer);
    EXPECT_EQ(copy->dictionary(), customer->dictionary());
    EXPECT_FALSE(copy->hasValueForKey("notMapped"));
    ASSERT_NE(copy->doctor(), nullptr);
    EXPECT_NE(copy->doctor(), customer->doctor());
    EXPECT_EQ(copy->doctor()->name(), "Dr. Who");

    copy->doctor()->setName("Dr. Changed");
    EXPECT_EQ(customer->doctor()->name(), "Dr. Who");
}

TEST(ZMModelMapping, CopyOfASubclassRunsItsOwnMerge)
{
    // The copy is a VIP with an equal dictionary, so it kept the "code" mapping that only the VIP
    // tables hold.
    auto vip = FixtureVipCustomer::newWithDictionary({ { "first_name", "Ada" }, { "code", "CHAMP" } });
    auto copy = vip->copy();
    EXPECT_EQ(copy->className(), "ZMFixtureVipCustomer");
    EXPECT_NE(std::dynamic_pointer_cast<FixtureVipCustomer>(copy), nullptr);
    EXPECT_EQ(copy->dictionary(), vip->dictionary());
}

// Class tables built on the base's tables

TEST(ZMModelClassTables, SubclassExtendsAndReplacesBaseEntries)
{
    auto vip = FixtureVipCustomer::newWithDictionary({
        { "id", 5 },
        { "code", "CHAMP" },
        { "champion_code", "ignored" },
        { "vip", { { "level", "gold" } } },
    });
    // Its own name gives its own id key, so "id" is no longer the customer's.
    EXPECT_EQ(vip->idKey(), "fixtureVipCustomerId");
    // "id" now maps to fixtureVipCustomerId, so customerId stays unset and falls back to the
    // snake-case key customer_id.
    EXPECT_EQ(vip->customerId(), std::nullopt);
    EXPECT_EQ(vip->copiesDictionary()["customerId"], "customer_id");
    EXPECT_EQ(vip->stringForKey("championCode"), "CHAMP");
    EXPECT_EQ(vip->level(), "gold");
    // Only "code" comes out: customer_id was never given, and vip.level is not a mapped key.
    EXPECT_EQ(vip->dictionary(), (Json { { "code", "CHAMP" } }));

    auto names = vip->longPropertyNames();
    // Each label source is checked: firstName is replaced by the subclass, email is inherited, and
    // championCode is the subclass's own.
    EXPECT_EQ(names["firstName"], "Given Name");
    EXPECT_EQ(names["email"], "Email");
    EXPECT_EQ(names["championCode"], "Champion Code");
}

TEST(ZMModelClassTables, BaseTables)
{
    // The base model has no properties or rules, only the default messages. Its own name gives the
    // id key modelId.
    ZMModel model;
    EXPECT_TRUE(model.copies().empty());
    EXPECT_TRUE(model.copiesDictionary().empty());
    EXPECT_TRUE(model.longPropertyNames().empty());
    EXPECT_TRUE(model.validates().empty());
    EXPECT_TRUE(model.validatesPresence().empty());
    EXPECT_TRUE(model.validatesYes().empty());
    EXPECT_EQ(model.longValidationMessages(), (ZMStringTable { { "required", "${longPropertyName} is required." }, { "yes", "All boxes must be checked." } }));
    EXPECT_EQ(model.shortValidationMessages(), (ZMStringTable { { "required", "required" } }));
    EXPECT_EQ(model.idKey(), "modelId");
}

TEST(ZMModelClassTables, IdKeyFromTheClassName)
{
    // The rule drops everything up to the last dot, then a leading "ZM", lowercases the first
    // letter and appends "Id". A trailing "ZM", as in "CustomerZM", is kept.
    struct Case {
        const char* className;
        const char* idKey;
    };
    for (auto [name, expected] : {
             Case { "ZMCustomer", "customerId" },
             Case { "ZumiSDK.ZMCustomer", "customerId" },
             Case { "ZMTransaction", "transactionId" },
             Case { "ZMZumiCode", "zumiCodeId" },
             Case { "Appointment", "appointmentId" },
             Case { "Outer.Inner.ZMDoctor", "doctorId" },
             Case { "CustomerZM", "customerZMId" },
         })
        EXPECT_EQ(ZMModel::idKeyForClassName(name), expected) << name;

    // The id value 11 lands in appointmentId, and starts_at maps back to startsAt.
    auto appointment = Appointment::newWithDictionary({ { "id", 11 }, { "starts_at", "09:00" } });
    EXPECT_EQ(appointment->idKey(), "appointmentId");
    EXPECT_EQ(appointment->integerForKey("appointmentId"), 11);
    EXPECT_EQ(appointment->dictionary(), (Json { { "id", 11 }, { "starts_at", "09:00" } }));
}

TEST(ZMModelClassTables, ClassNamesPropertiesAndDescent)
{
    auto vip = std::make_shared<FixtureVipCustomer>();
    std::shared_ptr<ZMModel> asBase = vip;
    EXPECT_EQ(asBase->className(), "ZMFixtureVipCustomer");
    EXPECT_EQ(FixtureCustomer::staticClass().className(), "ZumiTests.ZMCustomer");

    // Only a property declared with a class function reports a class. A plain property or an
    // unknown name gives nullptr. The free descendsFromClass answers false for that nullptr.
    EXPECT_EQ(vip->classOfPropertyNamed("doctor"), &FixtureDoctor::staticClass());
    EXPECT_EQ(vip->classOfPropertyNamed("firstName"), nullptr);
    EXPECT_EQ(vip->classOfPropertyNamed("nothingLikeThis"), nullptr);
    ASSERT_NE(vip->propertyNamed("championCode"), nullptr);
    EXPECT_EQ(vip->propertyNamed("email")->kind, ZMValueKind::String);

    auto& model = ZMModel::staticClass();
    EXPECT_TRUE(FixtureVipCustomer::staticClass().descendsFromClass(FixtureCustomer::staticClass()));
    EXPECT_TRUE(FixtureVipCustomer::staticClass().descendsFromClass(model));
    EXPECT_FALSE(FixtureCustomer::staticClass().descendsFromClass(FixtureVipCustomer::staticClass()));
    EXPECT_FALSE(FixtureDoctor::staticClass().descendsFromClass(FixtureCustomer::staticClass()));
    EXPECT_FALSE(descendsFromClass(vip->classOfPropertyNamed("firstName"), model));
    EXPECT_TRUE(descendsFromClass(vip->classOfPropertyNamed("doctor"), model));
}

TEST(ZMModelClassTables, NewWithDictionaryMakesTheReceivingClass)
{
    // The descriptor's factory makes the customer subclass even through a base pointer. The bare
    // base copies nothing, so any input gives an empty dictionary.
    std::shared_ptr<ZMModel> made = FixtureCustomer::staticClass().newWithDictionary({ { "first_name", "Ada" } });
    EXPECT_NE(std::dynamic_pointer_cast<FixtureCustomer>(made), nullptr);
    EXPECT_EQ(made->stringForKey("firstName"), "Ada");
    std::shared_ptr<FixtureVipCustomer> vip = FixtureVipCustomer::newWithDictionary();
    EXPECT_EQ(vip->className(), "ZMFixtureVipCustomer");
    EXPECT_EQ(ZMModel::newWithDictionary({ { "anything", 1 } })->dictionary(), Json::object());
}

// Validation

TEST(ZMModelValidation, NoKeyOrAKeyPathHasNoMessage)
{
    // A missing key or a dotted key path gives no message, whatever the table.
    auto customer = FixtureCustomer::newWithDictionary();
    EXPECT_EQ(customer->validationMessageForKey(std::nullopt, true), std::nullopt);
    EXPECT_EQ(customer->validationMessageForKey("doctor.name", true), std::nullopt);
    EXPECT_EQ(customer->validationMessageForKey("first.Name", false), std::nullopt);
}

TEST(ZMModelValidation, Presence)
{
    // Presence fails only for null and the empty string. A single space, 0 and false all count as
    // present. The long message fills in the long property name "First Name".
    struct Case {
        Json value;
        std::optional<std::string> longMessage;
        std::optional<std::string> shortMessage;
    };
    for (const auto& [value, longMessage, shortMessage] : {
             Case { Json(), "First Name is required.", "required" },
             Case { Json(""), "First Name is required.", "required" },
             Case { Json(" "), std::nullopt, std::nullopt },
             Case { Json("Ada"), std::nullopt, std::nullopt },
             Case { Json(0), std::nullopt, std::nullopt },
             Case { Json(false), std::nullopt, std::nullopt },
         }) {
        auto customer = validCustomer();
        customer->setValueForKey("firstName", value);
        EXPECT_EQ(customer->validationMessageForKey("firstName", true), longMessage) << value.dump();
        EXPECT_EQ(customer->validationMessageForKey("firstName", false), shortMessage) << value.dump();
    }
}

TEST(ZMModelValidation, PresenceNamesTheSubclassLongPropertyName)
{
    // The subclass's labels are used, and championCode is required only because the VIP adds it to
    // validatesPresence.
    auto vip = FixtureVipCustomer::newWithDictionary({ { "email", "a@b.co" } });
    EXPECT_EQ(vip->validationMessageForKey("firstName", true), "Given Name is required.");
    EXPECT_EQ(vip->validationMessageForKey("championCode", true), "Champion Code is required.");
}

TEST(ZMModelValidation, MustBeYes)
{
    // Only true and 1 pass; "yes", "true", 0 and null fail. The short table has no "yes" entry, so
    // the short message is always nullopt.
    struct Case {
        Json value;
        bool passes;
    };
    for (const auto& [value, passes] : {
             Case { Json(), false },
             Case { Json(false), false },
             Case { Json(0), false },
             Case { Json("yes"), false },
             Case { Json("true"), false },
             Case { Json(true), true },
             Case { Json(1), true },
         }) {
        auto customer = validCustomer();
        customer->setValueForKey("agreedToTerms", value);
        if (passes) {
            EXPECT_EQ(customer->validationMessageForKey("agreedToTerms", true), std::nullopt) << value.dump();
        } else {
            EXPECT_EQ(customer->validationMessageForKey("agreedToTerms", true), "All boxes must be checked.") << value.dump();
        }
        EXPECT_EQ(customer->validationMessageForKey("agreedToTerms", false), std::nullopt) << value.dump();
    }
}

TEST(ZMModelValidation, OwnRuleRunsAfterPresence)
{
    // Presence is checked before the own validator, so an empty email says "required" and not
    // "invalid". The pending address gives the remote marker, which the table maps to itself.
    auto customer = validCustomer();
    customer->setEmail("");
    EXPECT_EQ(customer->validationMessageForKey("email", true), "Email is required.");
    customer->setEmail("not an address");
    EXPECT_EQ(customer->validationMessageForKey("email", true), "The email address is invalid.");
    EXPECT_EQ(customer->validationMessageForKey("email", false), "not a valid email");
    customer->setEmail("ada@example.com");
    EXPECT_EQ(customer->validationMessageForKey("email", false), std::nullopt);
    customer->setEmail("pending@example.com");
    EXPECT_EQ(customer->validationMessageForKey("email", false), ZMModelRemoteValidationRequired);
}

TEST(ZMModelValidation, AMessageKeyMissingFromTheTableIsValid)
{
    // The validator's key "noSuchMessage" is in neither table, so lastName counts as valid.
    auto customer = validCustomer();
    EXPECT_EQ(customer->validationMessageForKey("lastName", true), std::nullopt);
    EXPECT_EQ(customer->validationMessageForKey("lastName", false), std::nullopt);
}

TEST(ZMModelValidation, ValidatorsAreInheritedBySubclasses)
{
    auto vip = FixtureVipCustomer::newWithDictionary({ { "email", "nope" } });
    EXPECT_EQ(vip->validationMessageForKey("email", false), "not a valid email");
}

TEST(ZMModelValidation, ValidationMessagesCollectsShortMessagesOrGivesNothing)
{
    // With nothing wrong the result is nullopt, not an empty table.
    auto customer = validCustomer();
    EXPECT_EQ(customer->validationMessages(), std::nullopt);

    customer->setFirstName("");
    customer->setEmail("broken");
    customer->setBoolForKey("agreedToTerms", false);
    // agreedToTerms fails but has no short message, so only firstName and email appear.
    auto messages = customer->validationMessages();
    ASSERT_TRUE(messages.has_value());
    EXPECT_EQ(*messages, (ZMStringTable { { "firstName", "required" }, { "email", "not a valid email" } }));
}

TEST(ZMModelValidation, WorksThroughTheProtocol)
{
    // The same calls work through the validatable interface pointer, so the checks do not need the
    // concrete class.
    std::shared_ptr<ZMModelValidatable> target = validCustomer();
    target->setValueForKey("firstName", "");
    EXPECT_EQ(target->validationMessageForKey("firstName", true), "First Name is required.");
    EXPECT_EQ(target->valueForKey("firstName"), "");
    EXPECT_EQ(target->longPropertyNames()["firstName"], "First Name");
    EXPECT_EQ(target->shortValidationMessages()["invalidEmail"], "not a valid email");
}

// By-name access and change announcements

TEST(ZMModelByName, WritesAreAnnouncedToObserversOfTheKey)
{
    auto customer = FixtureCustomer::newWithDictionary({ { "first_name", "Ada" } });
    std::vector<platform::foundation::KeyValueChange> changes;
    // Only writes to firstName reach the observer, by name, by dictionary or by setter. The email
    // write is not reported, and after removeObserver "Dee" is not reported. Clearing the name
    // reports null as the new value.
    auto token = customer->addObserver("firstName", [&](auto& change) { changes.push_back(change); });

    customer->setValueForKey("firstName", "Bea");
    customer->setEmail("ignored@example.com");
    customer->setDictionary({ { "first_name", "Cy" } });
    customer->setFirstName(std::nullopt);
    customer->removeObserver(token);
    customer->setFirstName("Dee");

    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].oldValue, "Ada");
    EXPECT_EQ(changes[0].newValue, "Bea");
    EXPECT_EQ(changes[1].newValue, "Cy");
    EXPECT_EQ(changes[2].oldValue, "Cy");
    EXPECT_TRUE(changes[2].newValue.is_null());
}

TEST(ZMModelByName, NestedModelsReadAsTheirDictionaries)
{
    // By name, a nested model reads as its dictionary. Writing an object builds the model, and
    // writing null removes it.
    auto customer = FixtureCustomer::newWithDictionary();
    EXPECT_TRUE(customer->valueForKey("doctor").is_null());
    customer->setValueForKey("doctor", Json { { "name", "Dr. Who" } });
    ASSERT_NE(customer->doctor(), nullptr);
    EXPECT_EQ(customer->valueForKey("doctor"), (Json { { "name", "Dr. Who" } }));
    customer->setValueForKey("doctor", Json());
    EXPECT_EQ(customer->doctor(), nullptr);
}

TEST(ZMModelByName, TypedReads)
{
    // 12.0 reads as the integer 12, while 12.5 is a number but not an integer. A stored 1 reads as
    // true, and a stored false reads as the integer 0. A string has no bool reading.
    auto customer = FixtureCustomer::newWithDictionary({ { "id", 12.0 }, { "agreed_to_terms", 1 } });
    EXPECT_EQ(customer->customerId(), 12);
    EXPECT_EQ(customer->numberForKey("customerId"), 12.0);
    EXPECT_EQ(customer->boolForKey("agreedToTerms"), true);
    customer->setValueForKey("customerId", 12.5);
    EXPECT_EQ(customer->customerId(), std::nullopt);
    EXPECT_EQ(customer->numberForKey("customerId"), 12.5);
    customer->setBoolForKey("agreedToTerms", false);
    EXPECT_EQ(customer->dictionary()["agreed_to_terms"], false);
    EXPECT_EQ(customer->integerForKey("agreedToTerms"), 0);
    EXPECT_EQ(customer->boolForKey("firstName"), std::nullopt);
}

// ZMZumiCode

TEST(ZMZumiCode, MapsItsCode)
{
    // The only mapped key is "code", so "id" is not written out, and with no rules there are no
    // validation messages.
    auto code = ZMZumiCode::newWithDictionary({ { "code", "ZUMI42" }, { "id", 3 } });
    EXPECT_EQ(code->code(), "ZUMI42");
    EXPECT_EQ(code->className(), "ZMZumiCode");
    EXPECT_EQ(code->idKey(), "zumiCodeId");
    EXPECT_EQ(code->copiesDictionary(), (ZMStringTable { { "code", "code" } }));
    EXPECT_EQ(code->dictionary(), (Json { { "code", "ZUMI42" } }));
    EXPECT_EQ(code->validationMessages(), std::nullopt);

    // The copy is independent: changing its code leaves the original's "ZUMI42".
    auto copy = std::dynamic_pointer_cast<ZMZumiCode>(code->copy());
    ASSERT_NE(copy, nullptr);
    copy->setCode("OTHER");
    EXPECT_EQ(code->code(), "ZUMI42");
}
