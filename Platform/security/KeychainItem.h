#pragma once

#include <string>
#include <string_view>

namespace platform::security {

// One keychain item: a secret text stored under a service and an account, with the name of the
// accessibility class it was written with ("whenUnlocked"...).
struct KeychainItem {
    std::string service;
    std::string account;
    std::string password;
    std::string accessibility;
};

// Whether the text is well-formed UTF-8 (as every text of an item must be to be stored).
bool isValidUtf8(std::string_view text);

}
