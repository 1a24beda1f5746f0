#include "Platform/security/Keychain.h"

#include "Platform/foundation/Files.h"
#include "Platform/foundation/Json.h"
#include "Platform/foundation/Log.h"

#include <array>
#include <mutex>
#include <sys/stat.h>

namespace platform::security {

using foundation::Json;

namespace {

std::mutex storeMutex;
Accessibility currentAccessibility = Accessibility::WhenUnlocked;

constexpr std::array<std::pair<Accessibility, std::string_view>, 6> accessibilityNames { {
    { Accessibility::WhenUnlocked, "whenUnlocked" },
    { Accessibility::AfterFirstUnlock, "afterFirstUnlock" },
    { Accessibility::Always, "always" },
    { Accessibility::WhenUnlockedThisDeviceOnly, "whenUnlockedThisDeviceOnly" },
    { Accessibility::AfterFirstUnlockThisDeviceOnly, "afterFirstUnlockThisDeviceOnly" },
    { Accessibility::AlwaysThisDeviceOnly, "alwaysThisDeviceOnly" },
} };

std::optional<Accessibility> accessibilityNamed(std::string_view name)
{
    for (auto& [value, text] : accessibilityNames) {
        if (text == name)
            return value;
    }
    return std::nullopt;
}

std::filesystem::path storeFile()
{
    auto folder = foundation::dataDirectory();
    // The store's folder admits its owner only.
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
        ::chmod(folder.c_str(), 0700);
    return folder / "keychain.json";
}

// The items: {"items": [{"service", "account", "password", "accessibility"}]}. A file that
// cannot be read is moved aside (never overwritten) and the store starts empty.
Json load()
{
    auto file = storeFile();
    auto bytes = foundation::readFile(file);
    if (!bytes)
        return Json { { "items", Json::array() } };
    Json store = Json::parse(*bytes, nullptr, false);
    if (store.is_discarded() || !store.is_object() || !store.contains("items") || !store["items"].is_array()) {
        auto aside = file;
        aside += ".unreadable";
        std::error_code ignored;
        std::filesystem::rename(file, aside, ignored);
        foundation::log("Keychain: unreadable store moved aside to " + aside.string());
        return Json { { "items", Json::array() } };
    }
    return store;
}

bool save(const Json& store)
{
    return foundation::writeFileAtomically(storeFile(), store.dump(), 0600);
}

Json::iterator findItem(Json& store, std::string_view service, std::string_view account)
{
    auto& items = store["items"];
    for (auto it = items.begin(); it != items.end(); ++it) {
        if (it->value("service", "") == service && it->value("account", "") == account)
            return it;
    }
    return items.end();
}

}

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
    if (!account)
        return std::nullopt;
    std::lock_guard lock(storeMutex);
    Json store = load();
    auto it = findItem(store, service, *account);
    if (it == store["items"].end() || !(*it)["password"].is_string())
        return std::nullopt;
    return (*it)["password"].get<std::string>();
}

bool Keychain::setPassword(std::optional<std::string_view> password, std::string_view service, std::optional<std::string_view> account)
{
    if (!password || !account)
        return false;
    std::lock_guard lock(storeMutex);
    Json store = load();
    Json item {
        { "service", service },
        { "account", *account },
        { "password", *password },
        { "accessibility", accessibilityName(currentAccessibility) },
    };
    auto it = findItem(store, service, *account);
    if (it == store["items"].end())
        store["items"].push_back(std::move(item));
    else
        *it = std::move(item);
    return save(store);
}

bool Keychain::deletePasswordForService(std::string_view service, std::optional<std::string_view> account)
{
    if (!account)
        return false;
    std::lock_guard lock(storeMutex);
    Json store = load();
    auto it = findItem(store, service, *account);
    if (it == store["items"].end())
        return false;
    store["items"].erase(it);
    return save(store);
}

void Keychain::setAccessibilityType(Accessibility accessibility)
{
    std::lock_guard lock(storeMutex);
    currentAccessibility = accessibility;
}

Accessibility Keychain::accessibilityType()
{
    std::lock_guard lock(storeMutex);
    return currentAccessibility;
}

std::optional<Accessibility> Keychain::accessibilityOfItem(std::string_view service, std::string_view account)
{
    std::lock_guard lock(storeMutex);
    Json store = load();
    auto it = findItem(store, service, account);
    if (it == store["items"].end())
        return std::nullopt;
    return accessibilityNamed(it->value("accessibility", ""));
}

void Keychain::resetForTesting()
{
    setAccessibilityType(Accessibility::WhenUnlocked);
}

}
