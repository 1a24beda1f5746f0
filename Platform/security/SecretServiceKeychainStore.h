#pragma once

#include "Platform/security/KeychainStore.h"

#include <memory>

typedef struct _SecretService SecretService;

namespace platform::security {

// The items in the desktop's Secret Service (GNOME Keyring, KWallet) on the session bus, through
// libsecret: one item each in the default keyring, under the schema "com.zumi.Keychain" with the
// attributes "service", "account" and "accessibility" and the text as its secret. Items of the
// schema that another program wrote in another form are left alone.
class SecretServiceKeychainStore : public KeychainStore {
public:
    // The store when a Secret Service answers on the session bus and has a default keyring;
    // otherwise nothing, and `why` says what was missing.
    static std::unique_ptr<SecretServiceKeychainStore> connect(std::string& why);
    ~SecretServiceKeychainStore() override;
    SecretServiceKeychainStore(const SecretServiceKeychainStore&) = delete;
    SecretServiceKeychainStore& operator=(const SecretServiceKeychainStore&) = delete;

    std::string description() const override;
    std::optional<std::vector<KeychainItem>> load() override;
    bool save(const KeychainItem& item, const std::optional<KeychainItem>& replaced, const std::vector<KeychainItem>& items) override;
    bool remove(const KeychainItem& item, const std::vector<KeychainItem>& items) override;

    // The schema's name, for tests that look at the Secret Service from outside.
    static constexpr const char* schemaName = "com.zumi.Keychain";

private:
    explicit SecretServiceKeychainStore(SecretService* service) : m_service(service) {}
    SecretService* m_service;
};

}
