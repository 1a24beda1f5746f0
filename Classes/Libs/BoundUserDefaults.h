#pragma once

#include "Classes/Libs/DynamicPropertyResolver.h"
#include "Platform/foundation/UserDefaults.h"

#include <memory>
#include <mutex>

// Dynamic properties kept in a user-defaults store: each property is the store key of its name.
class BoundUserDefaults : public DynamicPropertyResolver {
public:
    // The store set with setUserDefaults(), else the process's standard store, looked up anew at
    // each access.
    std::shared_ptr<platform::foundation::UserDefaults> userDefaults() const;
    void setUserDefaults(std::shared_ptr<platform::foundation::UserDefaults> store);

    // The store's value for the key, or nothing.
    std::optional<Json> getDynamicProperty(const std::string& name) override;
    // Stores the value under the key (nothing removes the key); the store writes itself out at once.
    void setDynamicProperty(const std::string& name, std::optional<Json> value) override;

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<platform::foundation::UserDefaults> m_userDefaults;
};
