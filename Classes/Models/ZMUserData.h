#pragma once

#include <memory>
#include <optional>
#include <string>

class ZMCustomer;

// The remembered login in the keychain, service "zumi": the customer's id (decimal text) names
// the item that holds its token, and its e-mail names the item that holds its id. The remembered
// login is found from the user default "lastCustomerEmail": e-mail to id, id to token. Each
// operation answers whether every keychain step succeeded.
class ZMUserData {
public:
    static constexpr const char* keychainService = "zumi";

    // Writes both items of the customer (those it can: an item needs its account and its text).
    static bool saveCustomer(const ZMCustomer& customer);
    // Deletes both items of the customer.
    static bool clearCustomer(const ZMCustomer& customer);
    // The id stored under the e-mail of "lastCustomerEmail".
    static std::optional<std::string> lastCustomerId();
    // The token stored under that id.
    static std::optional<std::string> lastAuthenticationToken();
    // Deletes the remembered login's items: the token (found through the id) first, then the id.
    static bool clearLastCustomer();
};
