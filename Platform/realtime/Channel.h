#pragma once

#include "Platform/realtime/Event.h"
#include "Platform/realtime/Protocol.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::realtime {

class Client;

// A channel of a realtime client, known to the client by its full name from its subscription
// until it is unsubscribed. Main thread only; handlers run on the main queue.
class Channel : public std::enable_shared_from_this<Channel> {
public:
    using Handler = std::function<void(const Event&)>;
    using BindingId = std::uint64_t;

    virtual ~Channel() = default;
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    const std::string& name() const { return m_name; }
    protocol::ChannelKind kind() const { return m_kind; }
    // The service has confirmed the subscription on the current connection.
    bool isSubscribed() const { return m_subscribed; }
    // The channel was unsubscribed; it takes no handlers and sends nothing any more.
    bool isUnsubscribed() const { return m_unsubscribed; }

    // Several handlers may be bound to one event; they run in the order they were bound. The
    // protocol's own events reach a channel as "pusher:subscription_succeeded",
    // "pusher:member_added" and "pusher:member_removed".
    BindingId bind(std::string eventName, Handler handler);
    void unbind(BindingId binding);
    void unbindAll();
    size_t bindingCount() const;

    // Sends a client event (a name beginning "client-") to the other members of this private or
    // presence channel. An event triggered before the subscription has succeeded is held and sent,
    // in order, once it does. False when the event can never be sent: another name, a public
    // channel, or a channel that was unsubscribed.
    bool trigger(const std::string& eventName, const foundation::Json& data);
    size_t heldEventCount() const { return m_held.size(); }

    // Drops every handler and held event, leaves the channel on the service when connected, and
    // makes the client forget it. A second call does nothing.
    void unsubscribe();

protected:
    friend class Client;
    Channel(std::string name, std::weak_ptr<Client> client);

    // Called by the client, on the main thread.
    virtual void subscriptionSucceeded(const foundation::Json& data);
    virtual void connectionLost();
    virtual void handleInternalEvent(const Event& event);
    void dispatch(const Event& event);
    void markUnsubscribed();

private:
    struct Binding {
        BindingId id;
        std::string eventName;
        Handler handler;
        bool bound { true };
    };
    struct HeldEvent {
        std::string name;
        foundation::Json data;
    };

    std::string m_name;
    protocol::ChannelKind m_kind;
    std::weak_ptr<Client> m_client;
    std::vector<std::shared_ptr<Binding>> m_bindings;
    std::vector<HeldEvent> m_held;
    BindingId m_nextBinding { 1 };
    bool m_subscribed { false };
    bool m_unsubscribed { false };
};

}
