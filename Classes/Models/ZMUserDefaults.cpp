/*
 * Backs ZMUserDefaults with four parts: one lazily made shared instance kept in a named
 * SharedInstance holder, the two in-memory upgrade fields, the table of declared property types,
 * and four private helpers. Every persisted accessor in the header goes through one of those
 * helpers, which read or write its key as a JSON value through the BoundUserDefaults
 * dynamic-property calls. Flags and texts take the same path: a missing key reads as nullopt, and
 * a nullopt write is passed on to setDynamicProperty as nullopt.
 */
#include "Classes/Models/ZMUserDefaults.h"

#include "Platform/dispatch/SharedInstance.h"

namespace {

platform::dispatch::SharedInstance<ZMUserDefaults>& sharedInstance()
{
    // The holder is made on the heap and never deleted, so it outlives static destructors, and a
    // late shared() during shutdown still finds it. The function-local static makes it once.
    static auto* instance = new platform::dispatch::SharedInstance<ZMUserDefaults>("ZMUserDefaults");
    return *instance;
}

}

std::shared_ptr<ZMUserDefaults> ZMUserDefaults::shared()
{
    return sharedInstance().get();
}

void ZMUserDefaults::resetSharedForTesting()
{
    sharedInstance().reset();
}

std::optional<std::string> ZMUserDefaults::ignoreUpgradeForVersion() const
{
    // The mutex guards the optional string, which, unlike the atomic bool, cannot be read or
    // written in one step. The getter returns a copy taken under the lock.
    std::lock_guard lock(m_memoryMutex);
    return m_ignoreUpgradeForVersion;
}

void ZMUserDefaults::setIgnoreUpgradeForVersion(std::optional<std::string> value)
{
    std::lock_guard lock(m_memoryMutex);
    m_ignoreUpgradeForVersion = std::move(value);
}

const std::vector<std::pair<std::string_view, std::string_view>>& ZMUserDefaults::declaredPropertyTypes()
{
    // Built on the first call. The names must match the accessors in the header, and the two
    // in-memory fields are listed too, although they are never persisted.
    static const std::vector<std::pair<std::string_view, std::string_view>> types {
        { "hasShownInitialScreen", "std::optional<bool>" },
        { "userAuthenticated", "std::optional<bool>" },
        { "lastCustomerUsesTouchId", "std::optional<bool>" },
        { "loggedIn", "std::optional<bool>" },
        { "lastCustomerEmail", "std::optional<std::string>" },
        { "lastCustomerFirstName", "std::optional<std::string>" },
        { "oldState", "std::optional<std::string>" },
        { "overrideBaseUrl", "std::optional<std::string>" },
        { "ignoreUpgradeForVersion", "std::optional<std::string>" },
        { "ignoreForcedUpgrade", "bool" },
    };
    return types;
}

std::optional<bool> ZMUserDefaults::flag(const std::string& key)
{
    auto value = getDynamicProperty(key);
    if (!value)
        return std::nullopt;
    return platform::foundation::jsonBool(*value);
}

void ZMUserDefaults::setFlag(const std::string& key, std::optional<bool> value)
{
    // A present bool is wrapped as a JSON boolean, and nullopt passes through unchanged.
    setDynamicProperty(key, value ? std::optional<Json>(*value) : std::nullopt);
}

std::optional<std::string> ZMUserDefaults::text(const std::string& key)
{
    auto value = getDynamicProperty(key);
    return value ? platform::foundation::jsonString(&*value) : std::nullopt;
}

void ZMUserDefaults::setText(const std::string& key, std::optional<std::string> value)
{
    setDynamicProperty(key, value ? std::optional<Json>(std::move(*value)) : std::nullopt);
}
