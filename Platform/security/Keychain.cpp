/*
 * Keeps the process's keychain in one shared State behind one mutex and answers the Keychain calls
 * from it. A call that needs items goes through items(), which picks a store on first need and
 * loads it. Reads are served from the cached vector. A write edits a copy, hands the item and that
 * copy to the store, and makes the copy the cache only on success. The current accessibility is
 * stamped by name onto each written item and is mapped back through the same table.
 */
#include "Platform/security/Keychain.h"

#include "Platform/foundation/Log.h"
#include "Platform/security/FileKeychainStore.h"
#include "Platform/security/SecretServiceKeychainStore.h"

#include <algorithm>
#include <array>
#include <mutex>

namespace platform::security {

namespace {

// Both lookups walk this table, and these texts are what items carry in the store, so renaming one
// would make items already written with it answer no accessibility.
constexpr std::array<std::pair<Accessibility, std::string_view>, 6> accessibilityNames { {
    { Accessibility::WhenUnlocked, "whenUnlocked" },
    { Accessibility::AfterFirstUnlock, "afterFirstUnlock" },
    { Accessibility::Always, "always" },
    { Accessibility::WhenUnlockedThisDeviceOnly, "whenUnlockedThisDeviceOnly" },
    { Accessibility::AfterFirstUnlockThisDeviceOnly, "afterFirstUnlockThisDeviceOnly" },
    { Accessibility::AlwaysThisDeviceOnly, "alwaysThisDeviceOnly" },
} };

// Answers nothing for a text not in the table, so accessibilityOfItem then answers nothing even
// though the item exists.
std::optional<Accessibility> accessibilityNamed(std::string_view name)
{
    for (auto& [value, text] : accessibilityNames) {
        if (text == name)
            return value;
    }
    return std::nullopt;
}

struct State {
    std::mutex mutex;
    Accessibility accessibility = Accessibility::WhenUnlocked;
    // Picked at the first use.
    std::shared_ptr<KeychainStore> store;
    // What the store holds, as last loaded or written; nothing until it could be read.
    std::optional<std::vector<KeychainItem>> items;
};

// A function-local static is built once, on its first call, even when threads reach it together,
// so every call shares the same mutex and cache.
State& state()
{
    static State shared;
    return shared;
}

// Prefers the Secret Service; otherwise the file store is used, and the reason connect gave for
// refusing is appended to its log line.
std::shared_ptr<KeychainStore> pickStore()
{
    std::string why;
    if (auto secretService = SecretServiceKeychainStore::connect(why)) {
        foundation::log("Keychain: items are kept in " + secretService->description());
        return secretService;
    }
    auto file = std::make_shared<FileKeychainStore>();
    foundation::log("Keychain: items are kept in " + file->description() + "; " + why);
    return file;
}

enum class Use { Reading, Writing };

// The items, loaded at the first use; nothing when the store cannot be read. Reads are answered
// from memory; a write first loads again what changed from outside, so that it never undoes
// another's change nor writes over a file that was damaged meanwhile. Called under the lock.
std::vector<KeychainItem>* items(State& keychain, Use use)
{
    if (!keychain.store)
        keychain.store = pickStore();
    if (!keychain.items || (use == Use::Writing && keychain.store->changedSinceLoad()))
        keychain.items = keychain.store->load();
    // The pointer is into State, so it stays valid only while the caller holds the lock and until
    // items is reassigned or reset.
    return keychain.items ? &*keychain.items : nullptr;
}

// A write that failed, said without the item's account or text.
void logFailedWrite(const State& keychain, std::string_view what, std::string_view service, std::string_view why)
{
    foundation::log("Keychain: an item of \"" + std::string(service) + "\" could not be " + std::string(what) + " in "
        + (keychain.store ? keychain.store->description() : std::string("the keychain")) + ": " + std::string(why));
}

std::vector<KeychainItem>::iterator findItem(std::vector<KeychainItem>& items, std::string_view service, std::string_view account)
{
    return std::find_if(items.begin(), items.end(), [&](auto& item) { return item.service == service && item.account == account; });
}

}

// Every enumerator is in the table, so the whenUnlocked fallback is reached only for a value
// outside the enumeration.
std::string_view accessibilityName(Accessibility accessibility)
{
    for (auto& [value, text] : accessibilityNames) {
        if (value == accessibility)
            return text;
    }
    return "whenUnlocked";
}

std::optional<std::string> Keychain::passwordForService(std::string_view service, std::optional<std::string_view> account)
{
    // Without an account it answers before taking the lock, so the store is neither picked nor
    // loaded.
    if (!account)
        return std::nullopt;
    auto& keychain = state();
    std::lock_guard lock(keychain.mutex);
    auto* all = items(keychain, Use::Reading);
    if (!all)
        return std::nullopt;
    auto it = findItem(*all, service, *account);
    if (it == all->end())
        return std::nullopt;
    return it->password;
}

bool Keychain::setPassword(std::optional<std::string_view> password, std::string_view service, std::optional<std::string_view> account)
{
    if (!password || !account)
        return false;
    // Checked before the lock is taken, so a rejected text never causes the store to be picked or
    // loaded.
    if (!isValidUtf8(*password) || !isValidUtf8(service) || !isValidUtf8(*account)) {
        foundation::log("Keychain: an item was not stored: its text, service or account is not valid UTF-8");
        return false;
    }
    auto& keychain = state();
    std::lock_guard lock(keychain.mutex);
    auto* all = items(keychain, Use::Writing);
    if (!all) {
        logFailedWrite(keychain, "stored", service, "the store cannot be read");
        return false;
    }
    // The accessibility is read under the same lock as the write, so a concurrent
    // setAccessibilityType takes effect wholly before or wholly after this item.
    KeychainItem item { std::string(service), std::string(*account), std::string(*password), std::string(accessibilityName(keychain.accessibility)) };
    // Edits go into a copy so that the cache still matches the store if save fails. For example,
    // with items A and B, replacing B's text gives the store B's old form as replaced and [A, B']
    // as the full list.
    auto changed = *all;
    std::optional<KeychainItem> replaced;
    if (auto it = findItem(changed, service, *account); it != changed.end()) {
        replaced = *it;
        *it = item;
    } else {
        changed.push_back(item);
    }
    if (!keychain.store->save(item, replaced, changed)) {
        logFailedWrite(keychain, "stored", service, "the write failed");
        // What the store holds now is read again at the next use.
        keychain.items.reset();
        return false;
    }
    keychain.items = std::move(changed);
    return true;
}

bool Keychain::deletePasswordForService(std::string_view service, std::optional<std::string_view> account)
{
    if (!account)
        return false;
    auto& keychain = state();
    std::lock_guard lock(keychain.mutex);
    auto* all = items(keychain, Use::Writing);
    if (!all) {
        logFailedWrite(keychain, "deleted", service, "the store cannot be read");
        return false;
    }
    auto changed = *all;
    auto it = findItem(changed, service, *account);
    // A missing item answers false with no log entry and no call to the store.
    if (it == changed.end())
        return false;
    // The item is moved out before erase, since erase invalidates the iterator and shifts the
    // later items.
    auto removed = std::move(*it);
    changed.erase(it);
    if (!keychain.store->remove(removed, changed)) {
        logFailedWrite(keychain, "deleted", service, "the write failed");
        keychain.items.reset();
        return false;
    }
    keychain.items = std::move(changed);
    return true;
}

void Keychain::setAccessibilityType(Accessibility accessibility)
{
    auto& keychain = state();
    std::lock_guard lock(keychain.mutex);
    keychain.accessibility = accessibility;
}

Accessibility Keychain::accessibilityType()
{
    auto& keychain = state();
    std::lock_guard lock(keychain.mutex);
    return keychain.accessibility;
}

std::optional<Accessibility> Keychain::accessibilityOfItem(std::string_view service, std::string_view account)
{
    auto& keychain = state();
    std::lock_guard lock(keychain.mutex);
    auto* all = items(keychain, Use::Reading);
    if (!all)
        return std::nullopt;
    auto it = findItem(*all, service, account);
    if (it == all->end())
        return std::nullopt;
    return accessibilityNamed(it->accessibility);
}

void Keychain::resetForTesting(std::shared_ptr<KeychainStore> store)
{
    auto& keychain = state();
    std::lock_guard lock(keychain.mutex);
    keychain.accessibility = Accessibility::WhenUnlocked;
    keychain.store = std::move(store);
    // Dropping the cache makes the next call load from whichever store is now set.
    keychain.items.reset();
}

}
