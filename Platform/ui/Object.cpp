/*
 * Keeps values attached by key in an ordered map; setting an empty std::any removes the key
 * instead of storing it.
 */
#include "Platform/ui/Object.h"

namespace platform::ui {

void Object::setAssociatedValue(const std::string& key, std::any value)
{
    if (!value.has_value())
        m_associated.erase(key);
    else
        m_associated[key] = std::move(value);
}

const std::any* Object::associatedValue(const std::string& key) const
{
    auto it = m_associated.find(key);
    return it == m_associated.end() ? nullptr : &it->second;
}

}
