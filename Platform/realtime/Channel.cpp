/*
 * Keeps one channel's event handlers, its client events not yet sent, and the subscription flags
 * the client sets. Handlers live in shared Binding records with a bound flag. dispatch works from
 * a snapshot of these records and skips any record whose flag was cleared meanwhile. trigger sends
 * at once when the channel is subscribed and connected, otherwise it holds the event; the client
 * flushes held events when the subscription succeeds. markUnsubscribed is final: after it, bind
 * and trigger refuse.
 */
#include "Platform/realtime/Channel.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/realtime/Client.h"

#include <algorithm>

namespace platform::realtime {

Channel::Channel(std::string name, std::weak_ptr<Client> client)
    : m_name(std::move(name))
    , m_kind(protocol::channelKind(m_name))
    , m_client(std::move(client))
{
}

Channel::BindingId Channel::bind(std::string eventName, Handler handler)
{
    dispatch::assertMainThread();
    // Zero means refused. Ids start at 1 and only grow, so zero never names a binding.
    if (m_unsubscribed || !handler)
        return 0;
    auto id = m_nextBinding++;
    m_bindings.push_back(std::make_shared<Binding>(Binding { id, std::move(eventName), std::move(handler) }));
    return id;
}

// An unknown or already removed id does nothing. The flag is cleared so that a dispatch already
// under way skips the handler.
void Channel::unbind(BindingId binding)
{
    auto it = std::ranges::find_if(m_bindings, [&](auto& b) { return b->id == binding; });
    if (it == m_bindings.end())
        return;
    (*it)->bound = false;
    m_bindings.erase(it);
}

void Channel::unbindAll()
{
    for (auto& binding : m_bindings)
        binding->bound = false;
    // Handlers are released here; one that is running keeps itself alive through dispatch().
    m_bindings.clear();
}

size_t Channel::bindingCount() const
{
    return m_bindings.size();
}

bool Channel::trigger(const std::string& eventName, const foundation::Json& data)
{
    dispatch::assertMainThread();
    // True means the event was sent or held. Held events survive a lost connection, because
    // connectionLost keeps them, and only unsubscription drops them.
    if (m_unsubscribed || m_kind == protocol::ChannelKind::Public || !protocol::isClientEvent(eventName))
        return false;
    auto client = m_client.lock();
    if (!client)
        return false;
    if (m_subscribed && client->isConnected())
        client->sendClientEvent(*this, eventName, data);
    else
        m_held.push_back({ eventName, data });
    return true;
}

void Channel::unsubscribe()
{
    dispatch::assertMainThread();
    if (m_unsubscribed)
        return;
    // This keeps the channel alive while the client erases its own reference to it.
    auto self = shared_from_this();
    if (auto client = m_client.lock())
        client->unsubscribe(*this);
    markUnsubscribed();
}

void Channel::markUnsubscribed()
{
    m_unsubscribed = true;
    m_subscribed = false;
    m_held.clear();
    unbindAll();
}

void Channel::subscriptionSucceeded(const foundation::Json&)
{
    m_subscribed = true;
}

void Channel::connectionLost()
{
    m_subscribed = false;
}

void Channel::handleInternalEvent(const Event&)
{
}

// For example, with A and B bound to "x": if A unbinds B, B's flag is cleared and B is skipped. A
// handler that unsubscribes the channel leaves it alive through self until the loop ends.
void Channel::dispatch(const Event& event)
{
    // Handlers bound while this runs wait for the next event; handlers unbound (or dropped by an
    // unsubscription) while this runs are skipped.
    std::vector<std::shared_ptr<Binding>> matching;
    for (auto& binding : m_bindings) {
        if (binding->eventName == event.name)
            matching.push_back(binding);
    }
    auto self = shared_from_this();
    for (auto& binding : matching) {
        if (!binding->bound)
            continue;
        // The local copy keeps the running function alive even if unbindAll clears the list under
        // it.
        auto handler = binding->handler;
        handler(event);
    }
}

}
