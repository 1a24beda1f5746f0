/*
 * Tests the keychain on its Secret Service store against a real Secret Service, checking each
 * result from outside through libsecret directly. Outside connects once per process and records
 * why it could not, in which case each test is skipped. Every test starts and ends with all items
 * of the keychain's schema cleared. Keychain::resetForTesting makes the keychain choose its store
 * again, as a restarted program would. The tests cover which store is chosen and logged, reading
 * back after a restart, replacing an item, leaving items of another form alone, and refusing texts
 * the store cannot hold.
 */
#include "KitTest.h"

#include "Platform/security/Keychain.h"
#include "Platform/security/SecretServiceKeychainStore.h"

#include <algorithm>
#include <cstdlib>
#include <libsecret/secret.h>
#include <map>

using platform::security::Accessibility;
using platform::security::Keychain;
using platform::security::SecretServiceKeychainStore;

namespace {

// An item as another program on the bus sees it.
struct OutsideItem {
    // The secret stays empty when the item's value was not loaded.
    std::map<std::string, std::string> attributes;
    std::optional<std::string> secret;
};

// The Secret Service looked at from outside the keychain, through libsecret directly.
class Outside {
public:
    static Outside& shared()
    {
        // As a function-local static, the connection is tried once per process and shared by every
        // test, together with its reason for failing.
        static Outside outside;
        return outside;
    }

    // Set when no Secret Service with a default keyring answers.
    const std::optional<std::string>& missing() const { return m_missing; }

    // Every item of the keychain's schema.
    std::vector<OutsideItem> items()
    {
        // An empty attribute table matches every item of the schema. SECRET_SEARCH_ALL returns all
        // matches rather than the first, UNLOCK unlocks locked ones, and LOAD_SECRETS makes
        // secret_item_get_secret return a value.
        GError* error = nullptr;
        GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
        auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
        GList* found = secret_service_search_sync(m_service, &schema(), any, flags, nullptr, &error);
        g_hash_table_unref(any);
        // An error is recorded as a failure, but the loop still runs over whatever list came back,
        // possibly none.
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
        std::vector<OutsideItem> items;
        for (GList* entry = found; entry; entry = entry->next) {
            auto* item = static_cast<SecretItem*>(entry->data);
            OutsideItem seen;
            GHashTable* attributes = secret_item_get_attributes(item);
            GHashTableIter it;
            gpointer key = nullptr;
            gpointer value = nullptr;
            g_hash_table_iter_init(&it, attributes);
            while (g_hash_table_iter_next(&it, &key, &value))
                seen.attributes[static_cast<const char*>(key)] = static_cast<const char*>(value);
            g_hash_table_unref(attributes);
            // secret_item_get_secret returns null when no secret was loaded, and the item is then
            // kept without one.
            if (SecretValue* secret = secret_item_get_secret(item)) {
                gsize length = 0;
                const gchar* bytes = secret_value_get(secret, &length);
                // The copy uses the reported length, so a secret holding a NUL byte comes through
                // whole.
                seen.secret = std::string(bytes, length);
                secret_value_unref(secret);
            }
            items.push_back(std::move(seen));
        }
        // Both the list and the reference held on each item are released.
        g_list_free_full(found, g_object_unref);
        return items;
    }

    std::vector<OutsideItem> itemsFor(const std::string& service, const std::string& account)
    {
        auto all = items();
        // operator[] inserts an empty value for a missing key, so an item lacking service or
        // account compares as "" and is dropped unless "" was asked for.
        std::erase_if(all, [&](auto& item) { return item.attributes["service"] != service || item.attributes["account"] != account; });
        return all;
    }

    // Stores an item of the schema as another program might, with only the attributes given.
    void store(const std::map<std::string, std::string>& attributes, std::string_view secret)
    {
        // The table borrows the map's strings and frees nothing itself; the map outlives the
        // table, which is released before this function returns.
        GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
        for (auto& [name, value] : attributes)
            g_hash_table_insert(table, const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
        // The size is passed explicitly, so the secret needs no terminating NUL.
        SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
        GError* error = nullptr;
        EXPECT_TRUE(secret_service_store_sync(m_service, &schema(), table, SECRET_COLLECTION_DEFAULT, "from outside", value, nullptr, &error));
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
        secret_value_unref(value);
        g_hash_table_unref(table);
    }

    void clear()
    {
        GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
        GError* error = nullptr;
        // With an empty attribute table, every item of the schema is removed, whoever stored it.
        secret_service_clear_sync(m_service, &schema(), any, nullptr, &error);
        g_hash_table_unref(any);
        EXPECT_EQ(error, nullptr) << (error ? error->message : "");
        g_clear_error(&error);
    }

private:
    Outside()
    {
        // The checks run in order (variable set, session bus address, service reached, default
        // keyring found); the first that fails sets m_missing, and the constructor stops there.
        if (!std::getenv("ZUMI_TEST_KEYRING")) {
            m_missing = "the program runs on the private session bus of run-with-keyring.sh only";
            return;
        }
        if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS"); !bus || !*bus) {
            m_missing = "no session bus";
            return;
        }
        GError* error = nullptr;
        m_service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!m_service) {
            m_missing = error ? error->message : "no Secret Service";
            g_clear_error(&error);
            return;
        }
        // SECRET_COLLECTION_NONE loads no items: only the default keyring's existence is checked,
        // and the reference is dropped at once.
        SecretCollection* keyring = secret_collection_for_alias_sync(m_service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
        if (!keyring) {
            m_missing = error ? error->message : "no default keyring";
            g_clear_error(&error);
            return;
        }
        g_object_unref(keyring);
    }

    static const SecretSchema& schema()
    {
        // The three attributes match the names the tests read back; the entry with a null name
        // ends the list.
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

    SecretService* m_service = nullptr;
    std::optional<std::string> m_missing;
};

class SecretServiceKeychainTest : public testsupport::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // When SetUp skips the test, TearDown still runs, which is why TearDown checks missing()
        // again before clearing.
        if (auto missing = outside().missing())
            GTEST_SKIP() << "no Secret Service with an unlocked keyring could be started here: " << *missing;
        // Clearing first keeps items from an earlier test or run from being counted.
        outside().clear();
        // The keychain picks its store as at a program's start.
        Keychain::resetForTesting();
    }

    void TearDown() override
    {
        if (!outside().missing())
            outside().clear();
        KitTest::TearDown();
    }

    Outside& outside() { return Outside::shared(); }
};

}

TEST_F(SecretServiceKeychainTest, TheSecretServiceIsChosenAndSaidOnceWithNoFileWritten)
{
    EXPECT_TRUE(Keychain::setPassword("secret-token", "zumi", "42"));
    EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "secret-token");
    EXPECT_TRUE(Keychain::deletePasswordForService("zumi", "42"));

    auto entries = log().entries();
    // Three keychain calls must produce exactly one log entry naming the chosen store.
    auto said = std::count_if(entries.begin(), entries.end(), [](auto& entry) { return entry.starts_with("Keychain: items are kept in the Secret Service"); });
    EXPECT_EQ(said, 1);
    // The secret never reaches the log, and no keychain.json file is written into the data
    // directory.
    EXPECT_FALSE(log().contains("secret-token"));
    EXPECT_FALSE(std::filesystem::exists(dataDirectory() / "keychain.json"));
}

// libsecret is loaded when the first store connects: one that is missing, or lacks a function the
// store calls, is said in the log and in the reason the keychain gives for its file instead.
TEST_F(SecretServiceKeychainTest, ALibsecretThatCannotBeUsedIsSaidAndConnectsNothing)
{
    struct Case {
        const char* library;
        const char* said;
    };
    // The cases are two ways to fail: a library that cannot be loaded at all, and one that loads
    // (libc) but lacks a function the store calls.
    const Case cases[] {
        { "libzumi-no-such-library.so.0", "libzumi-no-such-library.so.0 could not be loaded (" },
        { "libc.so.6", "libc.so.6 has no function secret_service_get_sync" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.library);
        std::string why;
        EXPECT_EQ(SecretServiceKeychainStore::connect(why, c.library), nullptr);
        // A find result of 0 means the reason starts with this text; the log holds the same words
        // after "Keychain: ".
        EXPECT_EQ(why.find(std::string("the Secret Service cannot be used: ") + c.said), 0u) << why;
        EXPECT_TRUE(log().contains(std::string("Keychain: the Secret Service cannot be used: ") + c.said));
    }
}

TEST_F(SecretServiceKeychainTest, ItemsAreStoredThereReadBackAfterARestartAndDeleted)
{
    // The texts include an empty one and one made with an explicit length of 3, so its NUL byte is
    // kept.
    const std::vector<std::string> texts { "token", "", "caf\xc3\xa9 \xf0\x9f\x94\x91", std::string("a\0b", 3) };
    for (auto& text : texts) {
        SCOPED_TRACE(testing::PrintToString(text));
        ASSERT_TRUE(Keychain::setPassword(text, "zumi", "42"));
        // Each set replaces the last one, so exactly one item stays for the pair after every
        // round.
        auto stored = outside().itemsFor("zumi", "42");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].secret, text);
        // Without a call to setAccessibilityType, items are stored as "whenUnlocked".
        EXPECT_EQ(stored[0].attributes["accessibility"], "whenUnlocked");

        // After the reset, the password is read back by a newly chosen store rather than the one
        // that wrote it.
        Keychain::resetForTesting();
        EXPECT_EQ(Keychain::passwordForService("zumi", "42"), text);
    }
    // This item shares the account but not the service, so the deletion below must leave it in
    // place.
    EXPECT_TRUE(Keychain::setPassword("other", "elsewhere", "42"));
    EXPECT_TRUE(Keychain::deletePasswordForService("zumi", "42"));
    EXPECT_TRUE(outside().itemsFor("zumi", "42").empty());
    EXPECT_FALSE(Keychain::deletePasswordForService("zumi", "42")) << "nothing left to delete";
    Keychain::resetForTesting();
    EXPECT_FALSE(Keychain::passwordForService("zumi", "42"));
    EXPECT_EQ(Keychain::passwordForService("elsewhere", "42"), "other");
}

TEST_F(SecretServiceKeychainTest, ReplacingWithAnotherAccessibilityLeavesOneItem)
{
    ASSERT_TRUE(Keychain::setPassword("before", "zumi", "42"));
    // The new accessibility applies to the next setPassword, which must replace the item even
    // though its accessibility attribute differs.
    Keychain::setAccessibilityType(Accessibility::Always);
    ASSERT_TRUE(Keychain::setPassword("after", "zumi", "42"));
    auto stored = outside().itemsFor("zumi", "42");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].secret, "after");
    EXPECT_EQ(stored[0].attributes["accessibility"], "always");

    Keychain::resetForTesting();
    EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "after");
    EXPECT_EQ(Keychain::accessibilityOfItem("zumi", "42"), Accessibility::Always);
}

TEST_F(SecretServiceKeychainTest, ItemsOfAnotherFormAreLeftAlone)
{
    // One item lacks the accessibility attribute and the other holds bytes that are not UTF-8;
    // both are counted as not in the keychain's form.
    outside().store({ { "service", "zumi" }, { "account", "no-class" } }, "t");
    outside().store({ { "service", "zumi" }, { "account", "binary" }, { "accessibility", "always" } }, "\xff\xfe");
    ASSERT_TRUE(Keychain::setPassword("mine", "zumi", "42"));

    EXPECT_FALSE(Keychain::passwordForService("zumi", "no-class"));
    EXPECT_FALSE(Keychain::passwordForService("zumi", "binary"));
    EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "mine");
    EXPECT_TRUE(log().contains("2 item(s) of the Secret Service are not in the keychain's form"));
    // The keychain reads around them without deleting them: both foreign items and its own remain.
    EXPECT_EQ(outside().items().size(), 3u);
}

TEST_F(SecretServiceKeychainTest, TextsItCannotHoldAreRefused)
{
    EXPECT_FALSE(Keychain::setPassword("\xff", "zumi", "42"));
    // The literal is split as "4\0" "2" so the escape is a single NUL and not \02; the view's
    // length of 3 keeps the NUL inside the account.
    EXPECT_FALSE(Keychain::setPassword("t", "zumi", std::string_view("4\0" "2", 3)));
    EXPECT_TRUE(log().contains("not valid UTF-8"));
    EXPECT_TRUE(log().contains("contains a NUL character"));
    EXPECT_TRUE(outside().items().empty());
    // The refusals leave the store working: a valid call right after still succeeds.
    EXPECT_TRUE(Keychain::setPassword("t", "zumi", "42")) << "the keychain works on";
}
