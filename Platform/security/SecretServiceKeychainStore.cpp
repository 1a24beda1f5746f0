#include "Platform/security/SecretServiceKeychainStore.h"

#include "Platform/foundation/Log.h"

#include <cstdlib>
#include <libsecret/secret.h>
#include <sys/stat.h>

namespace platform::security {

namespace {

const SecretSchema& schema()
{
    static const SecretSchema value {
        SecretServiceKeychainStore::schemaName,
        SECRET_SCHEMA_NONE,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "accessibility", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
    };
    return value;
}

// An item's attributes for a call; the texts stay the caller's and must outlive it.
class Attributes {
public:
    Attributes() : m_table(g_hash_table_new(g_str_hash, g_str_equal)) {}
    ~Attributes() { g_hash_table_unref(m_table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    Attributes& set(const char* name, const std::string& value)
    {
        g_hash_table_insert(m_table, const_cast<char*>(name), const_cast<char*>(value.c_str()));
        return *this;
    }
    GHashTable* table() const { return m_table; }

private:
    GHashTable* m_table;
};

std::string messageOf(GError*& error)
{
    std::string message = error ? error->message : "no answer";
    g_clear_error(&error);
    return message;
}

bool hasSessionBus()
{
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    auto bus = std::string(runtime) + "/bus";
    struct stat info {};
    return ::stat(bus.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::optional<std::string> attribute(GHashTable* attributes, const char* name)
{
    auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// The item in the kit's form: the three attributes and a UTF-8 text as its secret.
std::optional<KeychainItem> readItem(SecretItem* item)
{
    GHashTable* attributes = secret_item_get_attributes(item);
    auto service = attribute(attributes, "service");
    auto account = attribute(attributes, "account");
    auto accessibility = attribute(attributes, "accessibility");
    g_hash_table_unref(attributes);
    SecretValue* secret = secret_item_get_secret(item);
    if (!secret)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(secret, &length);
    std::string password(bytes, length);
    secret_value_unref(secret);
    if (!service || !account || !accessibility || !isValidUtf8(password))
        return std::nullopt;
    return KeychainItem { std::move(*service), std::move(*account), std::move(password), std::move(*accessibility) };
}

}

std::unique_ptr<SecretServiceKeychainStore> SecretServiceKeychainStore::connect(std::string& why)
{
    // Without a session bus GLib would try to start one (an X11 helper): servers and CI stop here.
    if (!hasSessionBus()) {
        why = "no session bus";
        return nullptr;
    }
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        why = "no Secret Service answers on the session bus (" + messageOf(error) + ")";
        return nullptr;
    }
    SecretCollection* keyring = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (!keyring) {
        why = "the Secret Service has no default keyring";
        if (error)
            why += " (" + messageOf(error) + ")";
        g_object_unref(service);
        return nullptr;
    }
    g_object_unref(keyring);
    return std::unique_ptr<SecretServiceKeychainStore>(new SecretServiceKeychainStore(service));
}

SecretServiceKeychainStore::~SecretServiceKeychainStore()
{
    g_object_unref(m_service);
}

std::string SecretServiceKeychainStore::description() const
{
    return "the Secret Service on the session bus (schema " + std::string(schemaName) + ")";
}

std::optional<std::vector<KeychainItem>> SecretServiceKeychainStore::load()
{
    GError* error = nullptr;
    Attributes any;
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList* found = secret_service_search_sync(m_service, &schema(), any.table(), flags, nullptr, &error);
    if (error) {
        foundation::log("Keychain: the Secret Service could not be searched: " + messageOf(error));
        return std::nullopt;
    }
    std::vector<KeychainItem> items;
    size_t foreign = 0;
    bool locked = false;
    for (GList* entry = found; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        if (auto read = readItem(item))
            items.push_back(std::move(*read));
        else
            ++foreign;
    }
    g_list_free_full(found, g_object_unref);
    // Items that stay locked cannot be told apart from missing ones: nothing is answered or
    // written until they can be read.
    if (locked) {
        foundation::log("Keychain: the Secret Service's keyring stays locked");
        return std::nullopt;
    }
    if (foreign > 0)
        foundation::log("Keychain: " + std::to_string(foreign) + " item(s) of the Secret Service are not in the keychain's form and are left alone");
    return items;
}

bool SecretServiceKeychainStore::save(const KeychainItem& item, const std::optional<KeychainItem>& replaced, const std::vector<KeychainItem>&)
{
    // Attributes travel as C texts: a NUL would cut one short and name another item.
    if (item.service.find('\0') != std::string::npos || item.account.find('\0') != std::string::npos) {
        foundation::log("Keychain: the Secret Service cannot hold a service or account that contains a NUL character");
        return false;
    }
    Attributes attributes;
    attributes.set("service", item.service).set("account", item.account).set("accessibility", item.accessibility);
    SecretValue* secret = secret_value_new(item.password.data(), static_cast<gssize>(item.password.size()), "text/plain");
    std::string label = item.service + " (" + item.account + ")";
    GError* error = nullptr;
    // An item with the same attributes is replaced.
    bool stored = secret_service_store_sync(m_service, &schema(), attributes.table(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &error);
    secret_value_unref(secret);
    if (!stored) {
        foundation::log("Keychain: the Secret Service did not store an item: " + messageOf(error));
        return false;
    }
    // One written with another accessibility is a different item there: it goes once the new one is in.
    if (replaced && replaced->accessibility != item.accessibility) {
        Attributes old;
        old.set("service", replaced->service).set("account", replaced->account).set("accessibility", replaced->accessibility);
        secret_service_clear_sync(m_service, &schema(), old.table(), nullptr, &error);
        if (error) {
            foundation::log("Keychain: the Secret Service did not delete a replaced item: " + messageOf(error));
            return false;
        }
    }
    return true;
}

bool SecretServiceKeychainStore::remove(const KeychainItem& item, const std::vector<KeychainItem>&)
{
    Attributes attributes;
    attributes.set("service", item.service).set("account", item.account);
    GError* error = nullptr;
    secret_service_clear_sync(m_service, &schema(), attributes.table(), nullptr, &error);
    if (error) {
        foundation::log("Keychain: the Secret Service did not delete an item: " + messageOf(error));
        return false;
    }
    return true;
}

}
