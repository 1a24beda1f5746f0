#pragma once

#include "Classes/Libs/BoundUserDefaults.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The kit's persisted flags and last-customer fields. Each persisted property is the user-defaults
// key of its own name: reading reads the key (nothing when absent), writing writes it at once
// (nothing removes it). Flags are stored as booleans, the other fields as texts.
class ZMUserDefaults : public BoundUserDefaults {
public:
    static std::shared_ptr<ZMUserDefaults> shared();
    // Drops the shared instance; the next shared() makes a new one (a test that reopens the
    // defaults; the test environment drops it after every test).
    static void resetSharedForTesting();

    std::optional<bool> hasShownInitialScreen() { return flag("hasShownInitialScreen"); }
    void setHasShownInitialScreen(std::optional<bool> value) { setFlag("hasShownInitialScreen", value); }

    std::optional<bool> userAuthenticated() { return flag("userAuthenticated"); }
    void setUserAuthenticated(std::optional<bool> value) { setFlag("userAuthenticated", value); }

    std::optional<bool> lastCustomerUsesTouchId() { return flag("lastCustomerUsesTouchId"); }
    void setLastCustomerUsesTouchId(std::optional<bool> value) { setFlag("lastCustomerUsesTouchId", value); }

    std::optional<bool> loggedIn() { return flag("loggedIn"); }
    void setLoggedIn(std::optional<bool> value) { setFlag("loggedIn", value); }

    std::optional<std::string> lastCustomerEmail() { return text("lastCustomerEmail"); }
    void setLastCustomerEmail(std::optional<std::string> value) { setText("lastCustomerEmail", std::move(value)); }

    std::optional<std::string> lastCustomerFirstName() { return text("lastCustomerFirstName"); }
    void setLastCustomerFirstName(std::optional<std::string> value) { setText("lastCustomerFirstName", std::move(value)); }

    std::optional<std::string> oldState() { return text("oldState"); }
    void setOldState(std::optional<std::string> value) { setText("oldState", std::move(value)); }

    std::optional<std::string> overrideBaseUrl() { return text("overrideBaseUrl"); }
    void setOverrideBaseUrl(std::optional<std::string> value) { setText("overrideBaseUrl", std::move(value)); }

    // Held in memory only, never persisted.
    std::optional<std::string> ignoreUpgradeForVersion() const;
    void setIgnoreUpgradeForVersion(std::optional<std::string> value);
    bool ignoreForcedUpgrade() const { return m_ignoreForcedUpgrade; }
    void setIgnoreForcedUpgrade(bool value) { m_ignoreForcedUpgrade = value; }

    // The declared properties and their types, for typeNameStringForProperty<ZMUserDefaults>().
    static const std::vector<std::pair<std::string_view, std::string_view>>& declaredPropertyTypes();

private:
    std::optional<bool> flag(const std::string& key);
    void setFlag(const std::string& key, std::optional<bool> value);
    std::optional<std::string> text(const std::string& key);
    void setText(const std::string& key, std::optional<std::string> value);

    mutable std::mutex m_memoryMutex;
    std::optional<std::string> m_ignoreUpgradeForVersion;
    std::atomic<bool> m_ignoreForcedUpgrade { false };
};
