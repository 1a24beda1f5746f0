/*
 * A notification centre that is shared and never destroyed. Registrations are kept in insertion
 * order. post snapshots the handlers whose name matches and whose sender filter is empty or equals
 * the posted object's address, then calls them outside the mutex. Each call first rechecks that
 * its token is still registered, so removals made during a post take effect at once, while
 * additions wait for the next post.
 */
#include "Platform/foundation/NotificationCenter.h"

#include "Platform/dispatch/MainQueue.h"

#include <algorithm>

namespace platform::foundation {

NotificationCenter& NotificationCenter::shared()
{
    // Allocated once and never deleted, so observations that capture `this` stay valid for the
    // life of the process.
    static NotificationCenter* center = new NotificationCenter;
    return *center;
}

NotificationCenter::Token NotificationCenter::addObserver(const void* observer, std::string name, const void* object, Handler handler)
{
    dispatch::assertMainThread();
    std::lock_guard lock(m_mutex);
    Token token = m_nextToken++;
    m_registrations.push_back({ token, observer, std::move(name), object, std::make_shared<Handler>(std::move(handler)) });
    return token;
}

Observation NotificationCenter::observe(std::string name, const void* object, Handler handler)
{
    // Registered under a null observer address, so removeObserver(nullptr) would drop every
    // registration made through observe.
    Token token = addObserver(nullptr, std::move(name), object, std::move(handler));
    return Observation([this, token] { removeObserver(token); });
}

void NotificationCenter::removeObserver(Token token)
{
    dispatch::assertMainThread();
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [&](auto& r) { return r.token == token; });
}

void NotificationCenter::removeObserver(const void* observer)
{
    dispatch::assertMainThread();
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [&](auto& r) { return r.observer == observer; });
}

void NotificationCenter::removeObserver(const void* observer, const std::string& name)
{
    dispatch::assertMainThread();
    std::lock_guard lock(m_mutex);
    std::erase_if(m_registrations, [&](auto& r) { return r.observer == observer && r.name == name; });
}

void NotificationCenter::post(const std::string& name, std::shared_ptr<void> object, Json userInfo)
{
    dispatch::assertMainThread();
    Notification notification { name, std::move(object), std::move(userInfo) };
    std::vector<std::pair<Token, std::shared_ptr<Handler>>> matching;
    {
        std::lock_guard lock(m_mutex);
        for (auto& r : m_registrations)
            if (r.name == name && (!r.object || r.object == notification.object.get()))
                matching.emplace_back(r.token, r.handler);
    }
    for (auto& [token, handler] : matching) {
        // An observer removed by an earlier handler of this post hears nothing more.
        bool stillRegistered;
        {
            std::lock_guard lock(m_mutex);
            stillRegistered = std::any_of(m_registrations.begin(), m_registrations.end(), [&](auto& r) { return r.token == token; });
        }
        if (stillRegistered)
            (*handler)(notification);
    }
}

size_t NotificationCenter::observerCount(const std::string& name) const
{
    // This count is not asserted to the main thread; the mutex alone guards it.
    std::lock_guard lock(m_mutex);
    return std::count_if(m_registrations.begin(), m_registrations.end(), [&](auto& r) { return r.name == name; });
}

}
