#include "Classes/Libs/BoundUserDefaults.h"

using platform::foundation::UserDefaults;

std::shared_ptr<UserDefaults> BoundUserDefaults::userDefaults() const
{
    {
        std::lock_guard lock(m_mutex);
        if (m_userDefaults)
            return m_userDefaults;
    }
    return UserDefaults::standard();
}

void BoundUserDefaults::setUserDefaults(std::shared_ptr<UserDefaults> store)
{
    std::lock_guard lock(m_mutex);
    m_userDefaults = std::move(store);
}

std::optional<BoundUserDefaults::Json> BoundUserDefaults::getDynamicProperty(const std::string& name)
{
    return userDefaults()->objectForKey(name);
}

void BoundUserDefaults::setDynamicProperty(const std::string& name, std::optional<Json> value)
{
    // setObject() writes the store's file before it returns; a failed write is logged by the store.
    userDefaults()->setObject(name, std::move(value));
}
