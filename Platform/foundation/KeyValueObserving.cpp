#include "Platform/foundation/KeyValueObserving.h"

#include <algorithm>

namespace platform::foundation {

KeyValueObservable::Token KeyValueObservable::addObserver(std::string key, Handler handler)
{
    std::lock_guard lock(m_kvoMutex);
    Token token = m_kvoNextToken++;
    m_kvoRegistrations.push_back({ token, std::move(key), std::make_shared<Handler>(std::move(handler)) });
    return token;
}

void KeyValueObservable::removeObserver(Token token)
{
    std::lock_guard lock(m_kvoMutex);
    std::erase_if(m_kvoRegistrations, [&](auto& r) { return r.token == token; });
}

size_t KeyValueObservable::observerCount(const std::string& key) const
{
    std::lock_guard lock(m_kvoMutex);
    return std::count_if(m_kvoRegistrations.begin(), m_kvoRegistrations.end(), [&](auto& r) { return r.key == key; });
}

void KeyValueObservable::didChangeValueForKey(const std::string& key, const Json& oldValue, const Json& newValue)
{
    std::vector<std::shared_ptr<Handler>> handlers;
    {
        std::lock_guard lock(m_kvoMutex);
        for (auto& r : m_kvoRegistrations)
            if (r.key == key)
                handlers.push_back(r.handler);
    }
    KeyValueChange change { key, oldValue, newValue };
    for (auto& handler : handlers)
        (*handler)(change);
}

}
