#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::security {

class KeychainStore;

// When an item may be read, as the platform's keychain classes say it. Here the class is recorded
// with each item; every class can be read while the program runs.
enum class Accessibility {
    WhenUnlocked,
    AfterFirstUnlock,
    Always,
    WhenUnlockedThisDeviceOnly,
    AfterFirstUnlockThisDeviceOnly,
    AlwaysThisDeviceOnly,
};

std::string_view accessibilityName(Accessibility);

// The keychain password store: secret texts by service and account. At its first use it picks
// where they live and says so once in the log: the desktop's Secret Service when one answers on
// the session bus with a default keyring, otherwise one file of the user's data folder
// ("keychain.json", mode 0600, the folder 0700). The items are read once and kept in memory;
// every change is written through. Before a write the file is read again if it changed on disk
// meanwhile, so a write builds on what it holds; reads do not look at the disk. Safe from any
// thread. Nothing here writes a secret to the log.
class Keychain {
public:
    // The stored text, or nothing (also without an account).
    static std::optional<std::string> passwordForService(std::string_view service, std::optional<std::string_view> account);
    // Stores the text in place of an earlier one, with the store's accessibility at this moment.
    // Without an account or a text, nothing happens and the answer is false; so too, with a log
    // entry, when a text is not valid UTF-8 or the store could not be read or written (the entry
    // names the service, never the account or the text).
    static bool setPassword(std::optional<std::string_view> password, std::string_view service, std::optional<std::string_view> account);
    // False without an account, when there was no such item, or (logged as for setPassword) when
    // the store could not be read or written.
    static bool deletePasswordForService(std::string_view service, std::optional<std::string_view> account);

    // The class given to the items written from now on; the store's own default is WhenUnlocked.
    static void setAccessibilityType(Accessibility);
    static Accessibility accessibilityType();
    // The class recorded with an item, or nothing when there is no such item.
    static std::optional<Accessibility> accessibilityOfItem(std::string_view service, std::string_view account);

    // Between tests: the default accessibility, no items in memory, and the store to use (none:
    // pick one again at the next use, as at start).
    static void resetForTesting(std::shared_ptr<KeychainStore> store = nullptr);
};

}
