#pragma once

#include "Platform/security/KeychainStore.h"

#include <memory>
#include <string>

typedef struct _SecretService SecretService;

namespace platform::security {

// The items in the desktop's Secret Service (GNOME Keyring, KWallet) on the session bus, through
// libsecret: one item each in the default keyring, under the schema "com.zumi.Keychain" with the
// attributes "service", "account" and "accessibility" and the text as its secret. Items of the
// schema that another program wrote in another form are left alone. libsecret (and GLib with it)
// is loaded when a store is first connected on a session bus, not when the program starts.
class SecretServiceKeychainStore : public KeychainStore {
public:
    // The store when a Secret Service answers on the session bus and has a default keyring;
    // otherwise nothing, and `why` says what was missing. `library` is the libsecret to load (a
    // file name the dynamic loader looks up, or a path); a library that cannot be loaded, or lacks
    // a function the store calls, is logged and answers nothing.
    static std::unique_ptr<SecretServiceKeychainStore> connect(std::string& why, const std::string& library = libraryName);
    ~SecretServiceKeychainStore() override;
    SecretServiceKeychainStore(const SecretServiceKeychainStore&) = delete;
    SecretServiceKeychainStore& operator=(const SecretServiceKeychainStore&) = delete;

    std::string description() const override;
    std::optional<std::vector<KeychainItem>> load() override;
    bool save(const KeychainItem& item, const std::optional<KeychainItem>& replaced, const std::vector<KeychainItem>& items) override;
    bool remove(const KeychainItem& item, const std::vector<KeychainItem>& items) override;

    // The schema's name, for tests that look at the Secret Service from outside.
    static constexpr const char* schemaName = "com.zumi.Keychain";
    // The libsecret the store loads.
    static constexpr const char* libraryName = "libsecret-1.so.0";

    // libsecret's and GLib's functions the store calls, as loaded.
    struct Functions;

private:
    SecretServiceKeychainStore(const Functions& lib, SecretService* service) : m_lib(lib), m_service(service) {}
    const Functions& m_lib;
    SecretService* m_service;
};

}
