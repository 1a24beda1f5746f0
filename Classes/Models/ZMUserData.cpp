/*
 * Stores and removes the remembered login as two keychain items in one service, chained as e-mail
 * to id to token. The helpers turn the customer id into decimal text and an optional string into
 * an optional view for the keychain calls.
 */
#include "Classes/Models/ZMUserData.h"

#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/security/Keychain.h"

using platform::security::Keychain;

namespace {

std::optional<std::string> idText(const ZMCustomer& customer)
{
    if (auto id = customer.customerId())
        return std::to_string(*id);
    return std::nullopt;
}

// The view points into the given string, so that string must outlive the keychain call. Each
// caller keeps it in a local for this reason.
std::optional<std::string_view> account(const std::optional<std::string>& text)
{
    if (!text)
        return std::nullopt;
    return std::string_view(*text);
}

}

bool ZMUserData::saveCustomer(const ZMCustomer& customer)
{
    auto id = idText(customer);
    auto token = customer.authenticationToken();
    auto email = customer.email();
    // Both writes run before the results are combined, so a failed token write still attempts the
    // id write. The same holds for the deletions below.
    bool tokenSaved = Keychain::setPassword(account(token), keychainService, account(id));
    bool idSaved = Keychain::setPassword(account(id), keychainService, account(email));
    return tokenSaved && idSaved;
}

bool ZMUserData::clearCustomer(const ZMCustomer& customer)
{
    auto id = idText(customer);
    auto email = customer.email();
    bool tokenDeleted = Keychain::deletePasswordForService(keychainService, account(id));
    bool idDeleted = Keychain::deletePasswordForService(keychainService, account(email));
    return tokenDeleted && idDeleted;
}

std::optional<std::string> ZMUserData::lastCustomerId()
{
    auto email = ZMUserDefaults::shared()->lastCustomerEmail();
    return Keychain::passwordForService(keychainService, account(email));
}

std::optional<std::string> ZMUserData::lastAuthenticationToken()
{
    auto id = lastCustomerId();
    // With no remembered id, the token lookup is skipped.
    if (!id)
        return std::nullopt;
    return Keychain::passwordForService(keychainService, account(id));
}

bool ZMUserData::clearLastCustomer()
{
    // The id must be read before the e-mail item that holds it is deleted. Otherwise the token
    // item could no longer be found.
    auto id = lastCustomerId();
    bool tokenDeleted = Keychain::deletePasswordForService(keychainService, account(id));
    auto email = ZMUserDefaults::shared()->lastCustomerEmail();
    bool idDeleted = Keychain::deletePasswordForService(keychainService, account(email));
    return tokenDeleted && idDeleted;
}
