#include "Platform/security/SecretServiceKeychainStore.h"

#include "Platform/foundation/Log.h"
#include "Platform/foundation/SharedLibrary.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <libsecret/secret.h>
#include <sys/stat.h>

namespace platform::security {

namespace {

// libsecret, and GLib through it, are loaded only when a session bus exists: a process without one
// (servers, CI, most embedded hosts) never maps them. Every function the store calls is resolved
// once; the headers give the types, so a signature that changed does not compile.
#define ZUMI_LIBSECRET_FUNCTIONS(X) \
    X(secret_service_get_sync) X(secret_collection_for_alias_sync) X(secret_service_search_sync) \
    X(secret_service_store_sync) X(secret_service_clear_sync) X(secret_item_get_attributes) \
    X(secret_item_get_secret) X(secret_item_get_locked) X(secret_value_new) X(secret_value_get) \
    X(secret_value_unref) X(g_hash_table_new) X(g_hash_table_insert) X(g_hash_table_lookup) \
    X(g_hash_table_unref) X(g_str_hash) X(g_str_equal) X(g_clear_error) X(g_list_free_full) X(g_object_unref)

}

struct SecretServiceKeychainStore::Functions {
#define ZUMI_DECLARE(name) decltype(&::name) name = nullptr;
    ZUMI_LIBSECRET_FUNCTIONS(ZUMI_DECLARE)
#undef ZUMI_DECLARE
};

namespace {

using Functions = SecretServiceKeychainStore::Functions;

// The library's functions, or nothing and `why` says what failed.
std::optional<Functions> load(const std::string& library, std::string& why)
{
#define ZUMI_RESOLVE(name) shared.resolve(functions.name, #name, why) &&
    return foundation::SharedLibrary::load<Functions>(library, why, [&](auto& shared, Functions& functions) { return ZUMI_LIBSECRET_FUNCTIONS(ZUMI_RESOLVE) true; });
#undef ZUMI_RESOLVE
}

// A library's functions, loaded at its first use and kept for the process's life (GLib cannot be
// unloaded once it has run); nothing when loading failed, and `why` says why.
const Functions* loaded(const std::string& library, std::string& why)
{
    struct Outcome {
        std::optional<Functions> functions;
        std::string why;
    };
    static std::mutex mutex;
    static std::map<std::string, Outcome> libraries;
    std::lock_guard lock(mutex);
    auto it = libraries.find(library);
    if (it == libraries.end()) {
        Outcome outcome;
        outcome.functions = load(library, outcome.why);
        it = libraries.emplace(library, std::move(outcome)).first;
    }
    if (!it->second.functions) {
        why = it->second.why;
        return nullptr;
    }
    return &*it->second.functions;
}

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
    explicit Attributes(const Functions& lib) : m_lib(lib), m_table(lib.g_hash_table_new(lib.g_str_hash, lib.g_str_equal)) {}
    ~Attributes() { m_lib.g_hash_table_unref(m_table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    Attributes& set(const char* name, const std::string& value)
    {
        m_lib.g_hash_table_insert(m_table, const_cast<char*>(name), const_cast<char*>(value.c_str()));
        return *this;
    }
    GHashTable* table() const { return m_table; }

private:
    const Functions& m_lib;
    GHashTable* m_table;
};

std::string messageOf(const Functions& lib, GError*& error)
{
    std::string message = error ? error->message : "no answer";
    lib.g_clear_error(&error);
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

std::optional<std::string> attribute(const Functions& lib, GHashTable* attributes, const char* name)
{
    auto* value = static_cast<const char*>(lib.g_hash_table_lookup(attributes, name));
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// The item in the kit's form: the three attributes and a UTF-8 text as its secret.
std::optional<KeychainItem> readItem(const Functions& lib, SecretItem* item)
{
    GHashTable* attributes = lib.secret_item_get_attributes(item);
    auto service = attribute(lib, attributes, "service");
    auto account = attribute(lib, attributes, "account");
    auto accessibility = attribute(lib, attributes, "accessibility");
    lib.g_hash_table_unref(attributes);
    SecretValue* secret = lib.secret_item_get_secret(item);
    if (!secret)
        return std::nullopt;
    gsize length = 0;
    const gchar* bytes = lib.secret_value_get(secret, &length);
    std::string password(bytes, length);
    lib.secret_value_unref(secret);
    if (!service || !account || !accessibility || !isValidUtf8(password))
        return std::nullopt;
    return KeychainItem { std::move(*service), std::move(*account), std::move(password), std::move(*accessibility) };
}

}

std::unique_ptr<SecretServiceKeychainStore> SecretServiceKeychainStore::connect(std::string& why, const std::string& library)
{
    // Without a session bus GLib would try to start one (an X11 helper): servers and CI stop here,
    // before libsecret is loaded.
    if (!hasSessionBus()) {
        why = "no session bus";
        return nullptr;
    }
    std::string failure;
    const Functions* lib = loaded(library, failure);
    if (!lib) {
        foundation::log("Keychain: the Secret Service cannot be used: " + failure);
        why = "the Secret Service cannot be used: " + failure;
        return nullptr;
    }
    GError* error = nullptr;
    SecretService* service = lib->secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
    if (!service) {
        why = "no Secret Service answers on the session bus (" + messageOf(*lib, error) + ")";
        return nullptr;
    }
    SecretCollection* keyring = lib->secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    if (!keyring) {
        why = "the Secret Service has no default keyring";
        if (error)
            why += " (" + messageOf(*lib, error) + ")";
        lib->g_object_unref(service);
        return nullptr;
    }
    lib->g_object_unref(keyring);
    return std::unique_ptr<SecretServiceKeychainStore>(new SecretServiceKeychainStore(*lib, service));
}

SecretServiceKeychainStore::~SecretServiceKeychainStore()
{
    m_lib.g_object_unref(m_service);
}

std::string SecretServiceKeychainStore::description() const
{
    return "the Secret Service on the session bus (schema " + std::string(schemaName) + ")";
}

std::optional<std::vector<KeychainItem>> SecretServiceKeychainStore::load()
{
    GError* error = nullptr;
    Attributes any(m_lib);
    auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
    GList* found = m_lib.secret_service_search_sync(m_service, &schema(), any.table(), flags, nullptr, &error);
    if (error) {
        foundation::log("Keychain: the Secret Service could not be searched: " + messageOf(m_lib, error));
        return std::nullopt;
    }
    std::vector<KeychainItem> items;
    size_t foreign = 0;
    bool locked = false;
    for (GList* entry = found; entry; entry = entry->next) {
        auto* item = static_cast<SecretItem*>(entry->data);
        if (m_lib.secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        if (auto read = readItem(m_lib, item))
            items.push_back(std::move(*read));
        else
            ++foreign;
    }
    m_lib.g_list_free_full(found, m_lib.g_object_unref);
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
    Attributes attributes(m_lib);
    attributes.set("service", item.service).set("account", item.account).set("accessibility", item.accessibility);
    SecretValue* secret = m_lib.secret_value_new(item.password.data(), static_cast<gssize>(item.password.size()), "text/plain");
    std::string label = item.service + " (" + item.account + ")";
    GError* error = nullptr;
    // An item with the same attributes is replaced.
    bool stored = m_lib.secret_service_store_sync(m_service, &schema(), attributes.table(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret, nullptr, &error);
    m_lib.secret_value_unref(secret);
    if (!stored) {
        foundation::log("Keychain: the Secret Service did not store an item: " + messageOf(m_lib, error));
        return false;
    }
    // One written with another accessibility is a different item there: it goes once the new one is in.
    if (replaced && replaced->accessibility != item.accessibility) {
        Attributes old(m_lib);
        old.set("service", replaced->service).set("account", replaced->account).set("accessibility", replaced->accessibility);
        m_lib.secret_service_clear_sync(m_service, &schema(), old.table(), nullptr, &error);
        if (error) {
            foundation::log("Keychain: the Secret Service did not delete a replaced item: " + messageOf(m_lib, error));
            return false;
        }
    }
    return true;
}

bool SecretServiceKeychainStore::remove(const KeychainItem& item, const std::vector<KeychainItem>&)
{
    Attributes attributes(m_lib);
    attributes.set("service", item.service).set("account", item.account);
    GError* error = nullptr;
    m_lib.secret_service_clear_sync(m_service, &schema(), attributes.table(), nullptr, &error);
    if (error) {
        foundation::log("Keychain: the Secret Service did not delete an item: " + messageOf(m_lib, error));
        return false;
    }
    return true;
}

}
