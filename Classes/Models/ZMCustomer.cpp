#include "Classes/Models/ZMCustomer.h"

#include "Classes/Libs/StringHelpers.h"
#include "Classes/Models/ZMUserData.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/UserDefaults.h"

namespace {

// A slot: it holds the customer made current, and nothing is made on first use.
platform::dispatch::SharedInstance<ZMCustomer>& currentCustomerSlot()
{
    static auto* slot = new platform::dispatch::SharedInstance<ZMCustomer>("ZMCustomer.currentCustomer", nullptr);
    return *slot;
}

// The length of a UTF-8 text in UTF-16 code units, the platform's text length.
size_t utf16Length(std::string_view text)
{
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80)
            continue; // a continuation byte belongs to the character before it
        units += byte >= 0xF0 ? 2 : 1;
    }
    return units;
}

void setCurrentCustomer(std::shared_ptr<ZMCustomer> customer)
{
    currentCustomerSlot().set(std::move(customer));
}

}

const ZMModelClass& ZMCustomer::staticClass()
{
    static const ZMModelClass modelClass {
        .name = "ZMCustomer",
        .superclass = &ZMModel::staticClass(),
        .make = [] { return std::make_shared<ZMCustomer>(); },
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
        },
    };
    return modelClass;
}

ZMStringList ZMCustomer::copies() const
{
    return {
        "customerId", "agreedToTerms", "authenticationToken", "credit", "email", "firstName", "lastName",
        "password", "passwordConfirmation", "stripeToken", "stripeCustomerId", "agreedToTerms",
        "championCode", "usesTouchId", "signUpChampionCode",
    };
}

ZMStringTable ZMCustomer::longValidationMessages() const
{
    auto table = ZMModel::longValidationMessages();
    table["paswordLength"] = "Choose a password with at least 8 characters.";
    table["paswordsMatch"] = "The passwords don't match.";
    table["missingTC"] = "Terms and Conditions must be accepted to continue.";
    table["invalidEmail"] = "The email address is invalid.";
    table[ZMModelRemoteValidationRequired] = ZMModelRemoteValidationRequired;
    return table;
}

ZMStringTable ZMCustomer::shortValidationMessages() const
{
    auto table = ZMModel::shortValidationMessages();
    table["paswordLength"] = "at least 8 characters";
    table["paswordsMatch"] = "must match";
    table["missingTC"] = "please read and accept";
    table["invalidEmail"] = "not a valid email";
    table[ZMModelRemoteValidationRequired] = ZMModelRemoteValidationRequired;
    return table;
}

ZMStringTable ZMCustomer::longPropertyNames() const
{
    auto table = ZMModel::longPropertyNames();
    table["firstName"] = "First Name";
    table["lastName"] = "Last Name";
    return table;
}

ZMStringList ZMCustomer::validates() const
{
    return { "firstName", "lastName" };
}

ZMStringList ZMCustomer::validatesPresence() const
{
    return { "firstName", "lastName" };
}

std::optional<std::string> ZMCustomer::validateAgreedToTerms() const
{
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
    if (text && utf16Length(*text) >= 8)
        return std::nullopt;
    return "paswordLength";
}

std::optional<std::string> ZMCustomer::validatePasswordConfirmation() const
{
    auto text = password();
    if (text && utf16Length(*text) >= 8 && passwordConfirmation() != text)
        return "paswordsMatch";
    return std::nullopt;
}

bool ZMCustomer::applePay() const
{
    return platform::foundation::UserDefaults::standard()->boolForKey("applePay");
}

std::string ZMCustomer::fullName() const
{
    return firstName().value_or("") + " " + lastName().value_or("");
}

std::shared_ptr<ZMCustomer> ZMCustomer::currentCustomer()
{
    return currentCustomerSlot().existing();
}

void ZMCustomer::useAsCurrentCustomer()
{
    auto self = std::static_pointer_cast<ZMCustomer>(shared_from_this());
    auto current = currentCustomer();
    if (current && current != self)
        removeCurrentCustomer();
    setCurrentCustomer(self);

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
    if (!current->usesTouchId().value_or(false))
        ZMUserData::clearCustomer(*current);
    setCurrentCustomer(nullptr);
    ZMUserDefaults::shared()->setLoggedIn(false);
}

void ZMCustomer::removeCurrentCustomer()
{
    resetCurrentCustomer();
    auto defaults = ZMUserDefaults::shared();
    defaults->setLastCustomerEmail(std::nullopt);
    defaults->setLastCustomerFirstName(std::nullopt);
    defaults->setLastCustomerUsesTouchId(false);
}

void ZMCustomer::clearCurrentCustomerAuthenticaiton()
{
    if (auto current = currentCustomer())
        ZMUserData::clearCustomer(*current);
    ZMUserDefaults::shared()->setLoggedIn(false);
}

