/*
 * Observers register per key in a registry that the object shares with its observations.
 * didChangeValueForKey snapshots the matching handlers under the mutex and calls them outside it,
 * so a handler may add or remove observers. Observations hold the registry weakly, so cancelling
 * one after the object is gone does nothing.
 */
#include "Platform/foundation/KeyValueObserving.h"

#include <algorithm>

namespace platform::foundation {

void KeyValueObservable::Registry::remove(Token token)
{
    std::lock_guard lock(mutex);
    std::erase_if(registrations, [&](auto& r) { return r.token == token; });
}

Observation KeyValueObservable::observe(std::string key, Handler handler)
{
    Token token = addObserver(std::move(key), std::move(handler));
    // Weak: the observation neither keeps the registry alive nor touches it once the object has
    // been destroyed.
    return Observation([registry = std::weak_ptr(m_registry), token] {
        if (auto strong = registry.lock())
            strong->remove(token);
    });
}

KeyValueObservable::Token KeyValueObservable::addObserver(std::string key, Handler handler)
{
    std::lock_guard lock(m_registry->mutex);
    // Tokens start at 1 and only grow, so a removed token is never handed to a later registration.
    Token token = m_registry->nextToken++;
    m_registry->registrations.push_back({ token, std::move(key), std::make_shared<Handler>(std::move(handler)) });
    return token;
}

void KeyValueObservable::removeObserver(Token token)
{
    m_registry->remove(token);
}

size_t KeyValueObservable::observerCount(const std::string& key) const
{
    std::lock_guard lock(m_registry->mutex);
    return std::count_if(m_registry->registrations.begin(), m_registry->registrations.end(), [&](auto& r) { return r.key == key; });
}

void KeyValueObservable::didChangeValueForKey(const std::string& key, const Json& oldValue, const Json& newValue)
{
    // Handlers are held by shared pointer, so one removed while it runs stays alive until this
    // call ends. Observers added during the change are not in the snapshot and hear only later
    // changes.
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> handlers;
    {
        std::lock_guard lock(m_registry->mutex);
        for (auto& r : m_registry->registrations)
            if (r.key == key)
                handlers.emplace_back(r.token, r.handler);
    }
    KeyValueChange change { key, oldValue, newValue };
    for (auto& [token, handler] : handlers) {
        // An observation cancelled by an earlier handler of this change hears nothing more.
        bool stillRegistered;
        {
            std::lock_guard lock(m_registry->mutex);
            stillRegistered = std::any_of(m_registry->registrations.begin(), m_registry->registrations.end(), [&](auto& r) { return r.token == token; });
        }
        if (stillRegistered)
            (*handler)(change);
    }
}

}
