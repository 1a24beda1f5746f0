#pragma once

#include "Platform/security/KeychainItem.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::security {

// Where the keychain's items live. The keychain keeps them in memory and writes every change
// through to its store; it calls its store under its own lock only.
class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // What and where the store is, for the log; never anything of an item.
    virtual std::string description() const = 0;
    // Every item; nothing when the store cannot be read at the moment (the keychain then writes
    // nothing and asks again at its next use).
    virtual std::optional<std::vector<KeychainItem>> load() = 0;
    // Whether the store may have changed from outside since it was last loaded or written (asked
    // before each write).
    virtual bool changedSinceLoad() { return false; }
    // Writes the item in place of the one it replaces (same service and account), if any;
    // `items` is every item once it is written.
    virtual bool save(const KeychainItem& item, const std::optional<KeychainItem>& replaced, const std::vector<KeychainItem>& items) = 0;
    // Deletes the item; `items` is every item once it is gone.
    virtual bool remove(const KeychainItem& item, const std::vector<KeychainItem>& items) = 0;
};

}
