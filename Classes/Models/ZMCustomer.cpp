/*
 * Declares the customer's mapped properties and validators, supplies its message and display-name
 * tables, and manages the process-wide current customer. The current customer lives in a named
 * shared slot that starts empty. useAsCurrentCustomer fills the slot, writes the remembering user
 * defaults and saves the customer through ZMUserData. resetCurrentCustomer, removeCurrentCustomer
 * and clearCurrentCustomerAuthenticaiton each undo part of that. The validators return message
 * codes that ZMModel looks up in the long or short table built from kCustomerValidationMessages.
 */
#include "Classes/Models/ZMCustomer.h"

#include "Classes/Libs/StringHelpers.h"
#include "Classes/Models/ZMUserData.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Text.h"
#include "Platform/foundation/UserDefaults.h"

namespace {

// A slot: it holds the customer made current, and nothing is made on first use.
platform::dispatch::SharedInstance<ZMCustomer>& currentCustomerSlot()
{
    // Created on the first call and never deleted, so the slot stays usable for the whole run. The
    // null argument leaves it empty until set.
    static auto* slot = new platform::dispatch::SharedInstance<ZMCustomer>("ZMCustomer.currentCustomer", nullptr);
    return *slot;
}

void setCurrentCustomer(std::shared_ptr<ZMCustomer> customer)
{
    currentCustomerSlot().set(std::move(customer));
}

}

// ZMModel looks validators up by name, as "validate" followed by the key with its first letter
// raised, so these names must follow that form.
ZM_MODEL_CLASS(ZMCustomer, ZMModel,
    .properties = {
        { "customerId", ZMValueKind::Number },
        { "authenticationToken", ZMValueKind::String },
        { "credit", ZMValueKind::Number },
        { "email", ZMValueKind::String },
        { "firstName", ZMValueKind::String },
        { "lastName", ZMValueKind::String },
        { "password", ZMValueKind::String },
        { "passwordConfirmation", ZMValueKind::String },
        { "stripeToken", ZMValueKind::String },
        { "stripeCustomerId", ZMValueKind::String },
        { "agreedToTerms", ZMValueKind::Number },
        { "championCode", ZMValueKind::String },
        { "usesTouchId", ZMValueKind::Number },
        { "signUpChampionCode", ZMValueKind::String },
    },
    .validators = {
        { "validateAgreedToTerms", &ZMCustomer::validateAgreedToTerms },
        { "validateEmail", &ZMCustomer::validateEmail },
        { "validatePassword", &ZMCustomer::validatePassword },
        { "validatePasswordConfirmation", &ZMCustomer::validatePasswordConfirmation },
    })

ZMStringList ZMCustomer::copies() const
{
    // Mapping copies these keys to and from JSON. A key equal to idKey() is sent as "id"; every
    // other key goes under its underscored form.
    return {
        "customerId", "agreedToTerms", "authenticationToken", "credit", "email", "firstName", "lastName",
        "password", "passwordConfirmation", "stripeToken", "stripeCustomerId", "agreedToTerms",
        "championCode", "usesTouchId", "signUpChampionCode",
    };
}

namespace {

// Each row holds a code, a long message and a short message; the codes match what the validators
// return. The last row maps the remote-validation code to itself in both columns.
constexpr ZMValidationMessage kCustomerValidationMessages[] = {
    { "paswordLength", "Choose a password with at least 8 characters.", "at least 8 characters" },
    { "paswordsMatch", "The passwords don't match.", "must match" },
    { "missingTC", "Terms and Conditions must be accepted to continue.", "please read and accept" },
    { "invalidEmail", "The email address is invalid.", "not a valid email" },
    { ZMModelRemoteValidationRequired, ZMModelRemoteValidationRequired, ZMModelRemoteValidationRequired },
};

}

ZMStringTable ZMCustomer::longValidationMessages() const
{
    // The rows are written over the base table, so a customer row with a base key would replace
    // the base message.
    return withValidationMessages(ZMModel::longValidationMessages(), kCustomerValidationMessages, true);
}

ZMStringTable ZMCustomer::shortValidationMessages() const
{
    return withValidationMessages(ZMModel::shortValidationMessages(), kCustomerValidationMessages, false);
}

ZMStringTable ZMCustomer::longPropertyNames() const
{
    auto table = ZMModel::longPropertyNames();
    // Only these two keys get display names; any other required key shows its raw name in the
    // "required" message.
    table["firstName"] = "First Name";
    table["lastName"] = "Last Name";
    return table;
}

ZMStringList ZMCustomer::validates() const
{
    // validationMessages checks only the names. The validators below run when a caller asks
    // validationMessageForKey for their own key.
    return { "firstName", "lastName" };
}

ZMStringList ZMCustomer::validatesPresence() const
{
    // Each name must be present: not null and not an empty string.
    return { "firstName", "lastName" };
}

std::optional<std::string> ZMCustomer::validateAgreedToTerms() const
{
    // An unset value counts as not agreed.
    if (agreedToTerms().value_or(false))
        return std::nullopt;
    return "missingTC";
}

std::optional<std::string> ZMCustomer::validateEmail() const
{
    if (isValidEmailAddress(email()))
        return std::nullopt;
    return "invalidEmail";
}

std::optional<std::string> ZMCustomer::validatePassword() const
{
    auto text = password();
    // Length is counted in UTF-16 units, so a character outside the basic plane counts as two.
    // Eight units pass.
    if (text && platform::foundation::utf16Length(*text) >= 8)
        return std::nullopt;
    return "paswordLength";
}

std::optional<std::string> ZMCustomer::validatePasswordConfirmation() const
{
    auto text = password();
    // A mismatch is reported only when the password passes the length rule, so a short password
    // shows only the length message. An unset confirmation differs from a set password and fails.
    if (text && platform::foundation::utf16Length(*text) >= 8 && passwordConfirmation() != text)
        return "paswordsMatch";
    return std::nullopt;
}

bool ZMCustomer::applePay() const
{
    return platform::foundation::UserDefaults::standard()->boolForKey("applePay");
}

std::string ZMCustomer::fullName() const
{
    // Missing parts become empty, so a customer with no names yields a single blank.
    return firstName().value_or("") + " " + lastName().value_or("");
}

std::shared_ptr<ZMCustomer> ZMCustomer::currentCustomer()
{
    return currentCustomerSlot().existing();
}

void ZMCustomer::useAsCurrentCustomer()
{
    // The customer must be owned by a shared_ptr, or shared_from_this throws.
    auto self = std::static_pointer_cast<ZMCustomer>(shared_from_this());
    auto current = currentCustomer();
    // A different current customer is removed in full first, including the remembered e-mail and
    // first name, which are rewritten below for this one. Making the same customer current again
    // skips the removal.
    if (current && current != self)
        removeCurrentCustomer();
    setCurrentCustomer(self);

    // These defaults remember this customer for the next run; loggedIn is set last, after the
    // customer is saved.
    auto defaults = ZMUserDefaults::shared();
    defaults->setLastCustomerEmail(email());
    defaults->setLastCustomerFirstName(firstName());
    defaults->setUserAuthenticated(true);
    defaults->setLastCustomerUsesTouchId(usesTouchId());
    ZMUserData::saveCustomer(*this);
    defaults->setLoggedIn(true);
}

void ZMCustomer::resetCurrentCustomer()
{
    auto current = currentCustomer();
    if (!current)
        return;
    // A customer with usesTouchId set keeps its saved data; an unset value counts as false.
    if (!current->usesTouchId().value_or(false))
        ZMUserData::clearCustomer(*current);
    // The slot empties after the data is handled, so ZMUserData still gets the customer.
    setCurrentCustomer(nullptr);
    ZMUserDefaults::shared()->setLoggedIn(false);
}

void ZMCustomer::removeCurrentCustomer()
{
    // The slot and session are cleared first, then the remembered details are forgotten.
    resetCurrentCustomer();
    auto defaults = ZMUserDefaults::shared();
    defaults->setLastCustomerEmail(std::nullopt);
    defaults->setLastCustomerFirstName(std::nullopt);
    defaults->setLastCustomerUsesTouchId(false);
}

void ZMCustomer::clearCurrentCustomerAuthenticaiton()
{
    // Unlike resetCurrentCustomer, the data is deleted whatever usesTouchId holds, and the slot
    // keeps the customer.
    if (auto current = currentCustomer())
        ZMUserData::clearCustomer(*current);
    ZMUserDefaults::shared()->setLoggedIn(false);
}

