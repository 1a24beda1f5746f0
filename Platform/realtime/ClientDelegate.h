#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/foundation/Error.h"
#include "Platform/net/URLRequest.h"
#include "Platform/realtime/Event.h"

namespace platform::realtime {

class Channel;
class Client;

// What a realtime client reports, on the main queue. Every callback has a default that does nothing.
class ClientDelegate {
public:
    virtual ~ClientDelegate() = default;

    virtual void clientDidConnect(Client&) { }
    // An established connection ended; `error` is nothing when it was closed on request.
    virtual void clientDidDisconnect(Client&, const foundation::OptionalError& /*error*/, bool /*willAttemptReconnect*/) { }
    // A connection attempt failed before the service accepted it.
    virtual void clientDidFailToConnect(Client&, const foundation::Error&) { }
    // Asked before the client reconnects by itself after a lost connection; false stops it.
    virtual bool clientShouldReconnectAutomatically(Client&, dispatch::Duration /*delay*/) { return true; }
    // The authorisation request of a private or presence channel, before it is sent: the delegate
    // may change it (method, URL, headers).
    virtual void clientWillAuthorizeChannel(Client&, Channel&, net::URLRequest&) { }
    virtual void clientDidSubscribe(Client&, Channel&) { }
    virtual void clientDidUnsubscribe(Client&, Channel&) { }
    // The authorisation endpoint did not sign the subscription, the service refused it (a
    // "pusher:subscription_error", or a "pusher:error" that names the channel's signature), or
    // the channel's name is one the service refuses.
    virtual void clientDidFailToSubscribe(Client&, Channel&, const foundation::Error&) { }
    // A "pusher:error" event from the service.
    virtual void clientDidReceiveErrorEvent(Client&, const Event&) { }
};

}
