/*
 * Builds the class descriptors for the test models: each staticClass gives a name, a superclass
 * descriptor, a factory, the property kinds and any validators. Each descriptor is a
 * function-local static, built on the first call and shared by every later caller. The table
 * overrides start from the base class's table and add or replace entries, so a subclass table
 * holds its base's entries plus its own. The customer's message tables merge its own rows into the
 * base model's tables.
 */
#include "FixtureModels.h"

#include "Classes/Libs/StringHelpers.h"

const ZMModelClass& FixtureDoctor::staticClass()
{
    // The superclass points at the base model's descriptor, so the descent checks in the tests
    // reach ZMModel from here.
    static const ZMModelClass modelClass {
        .name = "ZMFixtureDoctor",
        .superclass = &ZMModel::staticClass(),
        .make = [] { return std::make_shared<FixtureDoctor>(); },
        .properties = {
            { "name", ZMValueKind::String },
            { "city", ZMValueKind::String },
        },
    };
    return modelClass;
}

const ZMModelClass& FixtureCustomer::staticClass()
{
    // The module-qualified name still gives the id key customerId. "doctor" names a class function
    // rather than a value kind, which makes it a nested model. "notMapped" is a property left out
    // of copies, so the tests expect dictionaries never to carry it.
    static const ZMModelClass modelClass {
        .name = "ZumiTests.ZMCustomer",
        .superclass = &ZMModel::staticClass(),
        .make = [] { return std::make_shared<FixtureCustomer>(); },
        .properties = {
            { "customerId", ZMValueKind::Number },
            { "firstName", ZMValueKind::String },
            { "lastName", ZMValueKind::String },
            { "email", ZMValueKind::String },
            { "stripeCustomerId", ZMValueKind::String },
            { "creditCardHint", ZMValueKind::String },
            { "agreedToTerms", ZMValueKind::Number },
            { "tags", ZMValueKind::Array },
            { "doctor", &FixtureDoctor::staticClass },
            { "notMapped", ZMValueKind::String },
        },
        .validators = {
            { "validateEmail", &FixtureCustomer::validateEmail },
            { "validateLastName", &FixtureCustomer::validateLastName },
        },
    };
    return modelClass;
}

ZMStringList FixtureCustomer::copies() const
{
    // The order here is the order of keys in dictionary(): an input of email, first_name, id comes
    // out as id, first_name, email.
    return { "customerId", "agreedToTerms", "firstName", "lastName", "email", "stripeCustomerId", "creditCardHint", "tags", "doctor" };
}

namespace {

// Each row holds a message key, its long text and its short text. The second row maps the
// remote-validation marker to itself, so validateEmail's marker reaches the caller unchanged.
constexpr ZMValidationMessage kFixtureValidationMessages[] = {
    { "invalidEmail", "The email address is invalid.", "not a valid email" },
    { ZMModelRemoteValidationRequired, ZMModelRemoteValidationRequired, ZMModelRemoteValidationRequired },
};

}

ZMStringTable FixtureCustomer::longValidationMessages() const
{
    // Passing true takes the long column and false takes the short one, as the expected messages
    // in the tests show.
    return withValidationMessages(ZMModel::longValidationMessages(), kFixtureValidationMessages, true);
}

ZMStringTable FixtureCustomer::shortValidationMessages() const
{
    return withValidationMessages(ZMModel::shortValidationMessages(), kFixtureValidationMessages, false);
}

ZMStringTable FixtureCustomer::longPropertyNames() const
{
    // The base model's table is empty, so only these two labels exist for the customer.
    auto names = ZMModel::longPropertyNames();
    names["firstName"] = "First Name";
    names["email"] = "Email";
    return names;
}

ZMStringList FixtureCustomer::validates() const
{
    return { "firstName", "email", "agreedToTerms" };
}

ZMStringList FixtureCustomer::validatesPresence() const
{
    return { "firstName", "email" };
}

ZMStringList FixtureCustomer::validatesYes() const
{
    return { "agreedToTerms" };
}

std::optional<std::string> FixtureCustomer::validateEmail() const
{
    // The pending address is answered before the format check, so it gives the remote marker and
    // not "invalidEmail". Returning nullopt means the address is valid.
    if (email() == "pending@example.com")
        return ZMModelRemoteValidationRequired;
    if (isValidEmailAddress(email()))
        return std::nullopt;
    return "invalidEmail";
}

std::optional<std::string> FixtureCustomer::validateLastName() const
{
    return "noSuchMessage";
}

const ZMModelClass& FixtureVipCustomer::staticClass()
{
    // Because the superclass is the customer, the VIP descriptor inherits the customer's
    // properties and validators. Its own name without a module prefix gives the id key
    // fixtureVipCustomerId, so "id" no longer maps to customerId.
    static const ZMModelClass modelClass {
        .name = "ZMFixtureVipCustomer",
        .superclass = &FixtureCustomer::staticClass(),
        .make = [] { return std::make_shared<FixtureVipCustomer>(); },
        .properties = {
            { "championCode", ZMValueKind::String },
        },
    };
    return modelClass;
}

ZMStringList FixtureVipCustomer::copies() const
{
    auto names = FixtureCustomer::copies();
    // championCode is appended after the base list, so it comes last in dictionary().
    names.push_back("championCode");
    return names;
}

ZMStringTable FixtureVipCustomer::copiesDictionary() const
{
    auto table = FixtureCustomer::copiesDictionary();
    // championCode is read from "code" instead of its snake-case name, so an incoming
    // "champion_code" is ignored.
    table["championCode"] = "code";
    return table;
}

ZMStringTable FixtureVipCustomer::longPropertyNames() const
{
    auto names = FixtureCustomer::longPropertyNames();
    // This replaces the base's "First Name", so presence messages for a VIP say "Given Name".
    names["firstName"] = "Given Name";
    names["championCode"] = "Champion Code";
    return names;
}

ZMStringList FixtureVipCustomer::validatesPresence() const
{
    auto names = FixtureCustomer::validatesPresence();
    names.push_back("championCode");
    return names;
}

void FixtureVipCustomer::setDictionary(const Json& dictionary)
{
    // The base merge runs first so every mapped key is set. "vip" is in no copies table, so this
    // override is the only reader of vip.level. m_level changes only when "vip" is an object.
    FixtureCustomer::setDictionary(dictionary);
    auto* vip = platform::foundation::objectForKeyNotNull(dictionary, "vip");
    if (vip && vip->is_object())
        m_level = platform::foundation::jsonString(platform::foundation::objectForKeyNotNull(*vip, "level"));
}

const ZMModelClass& Appointment::staticClass()
{
    // "Appointment" has no "ZM" prefix, and its id key is still appointmentId.
    static const ZMModelClass modelClass {
        .name = "Appointment",
        .superclass = &ZMModel::staticClass(),
        .make = [] { return std::make_shared<Appointment>(); },
        .properties = {
            { "appointmentId", ZMValueKind::Number },
            { "startsAt", ZMValueKind::String },
        },
    };
    return modelClass;
}
