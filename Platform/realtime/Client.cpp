/*
 * Runs a realtime connection over a WebSocket and the channel subscriptions carried on it, all on
 * the main queue. openConnection starts a numbered generation, and socket callbacks and timers
 * tagged with an older generation are ignored. The service's established event marks the
 * connection as Connected, which arms idle pings and subscribes every known channel. Public
 * channels subscribe directly; private and presence channels are first signed by an HTTP
 * authorisation request. A closed or silent connection goes through dropConnection and
 * connectionEnded, which pick a reconnect delay by close action and backoff round, and the
 * delegate may refuse the reconnect.
 */
#include "Platform/realtime/Client.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/JsonParsing.h"
#include "Platform/net/Host.h"
#include "Platform/net/URLSession.h"
#include "Platform/realtime/Endpoint.h"

#include <algorithm>
#include <cassert>

namespace platform::realtime {

using foundation::Error;
using foundation::Json;
using foundation::OptionalError;

namespace {

Error makeError(long code, std::string description)
{
    Error error { ErrorDomain, code };
    error.userInfo[foundation::LocalizedDescriptionKey] = std::move(description);
    return error;
}

// The delay doubles per round, with the shift held at 5. Round 0 gives 1 s and round 3 gives 8 s;
// round 7 gives 32 s, unless MaximumReconnectDelay is lower.
dispatch::Duration backoffDelay(unsigned round)
{
    // 1 s, 2 s, 4 s ... up to the maximum.
    auto delay = std::chrono::seconds(1) * (1u << std::min(round, 5u));
    return std::min<dispatch::Duration>(delay, Client::MaximumReconnectDelay);
}

}

std::shared_ptr<Client> Client::create(std::string key, std::weak_ptr<ClientDelegate> delegate, bool encrypted)
{
    return std::shared_ptr<Client>(new Client(std::move(key), std::move(delegate), encrypted));
}

Client::Client(std::string key, std::weak_ptr<ClientDelegate> delegate, bool encrypted)
    : m_key(std::move(key))
    , m_encrypted(encrypted)
    , m_delegate(std::move(delegate))
{
}

Client::~Client()
{
    stopActivityTimers();
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    // 1000 is the WebSocket normal-closure code.
    if (m_socket)
        m_socket->close(1000, {});
    m_socket.reset();
    // Stops the I/O thread; a socket still open ends there without callbacks.
    m_transport.reset();
}

void Client::connect()
{
    // A call from another thread is replayed on the main queue. It is dropped if the client is
    // gone by then.
    if (!dispatch::mainQueue().isMainThread()) {
        dispatch::async([weak = weak_from_this()] {
            if (auto self = weak.lock())
                self->connect();
        });
        return;
    }
    auto current = state();
    if (current == State::Connecting || current == State::Connected)
        return;
    // A pending reconnect is cancelled so the timer cannot open a second connection next to this
    // one.
    if (m_reconnectTimer) {
        m_reconnectTimer->stop();
        m_reconnectTimer.reset();
    }
    openConnection();
}

void Client::disconnect()
{
    dispatch::assertMainThread();
    // An explicit disconnect ends any backoff series, so the next connect starts at round 0.
    m_reconnectSeries = false;
    m_reconnectRound = 0;
    if (m_reconnectTimer) {
        m_reconnectTimer->stop();
        m_reconnectTimer.reset();
    }
    auto current = state();
    if (current == State::Disconnected)
        return;
    bool wasEstablished = m_established;
    if (m_socket)
        m_socket->close(1000, "client disconnected");
    dropConnection();
    m_state = State::Disconnected;
    // The delegate hears of a disconnect only for a connection the service had established. A
    // connection still opening ends silently here.
    if (wasEstablished) {
        if (auto d = delegate())
            d->clientDidDisconnect(*this, std::nullopt, false);
    }
}

void Client::openConnection()
{
    auto endpoint = serviceEndpoint();
    m_state = State::Connecting;
    m_established = false;
    m_lastErrorCode.reset();
    ++m_connectAttempts;
    // Every callback and timer created for this connection carries this number. Any later
    // dropConnection or openConnection makes them stale.
    auto generation = ++m_generation;

    if (m_encrypted && !endpoint.tls && !net::isLoopbackHost(endpoint.host)) {
        // Never fall back to plain text on the network; the failure is reported like any other.
        dispatch::async([weak = weak_from_this(), generation, host = endpoint.host] {
            auto self = weak.lock();
            if (!self || self->m_generation != generation)
                return;
            CloseStatus status;
            status.failure = "plain-text connection to " + host + " refused for an encrypted client";
            self->handleClose(generation, status);
        });
        return;
    }

    if (!m_transport)
        m_transport = std::make_unique<WebSocketTransport>();
    WebSocket::Target target;
    target.host = endpoint.host;
    target.port = endpoint.port;
    target.tls = endpoint.tls;
    target.path = "/app/" + m_key + "?protocol=" + std::to_string(protocol::Version) + "&client=" + ClientName + "&version=" + ClientVersion;

    // The socket's callbacks run on its I/O thread; each moves to the main queue, where a
    // callback of an abandoned connection finds another generation and is dropped.
    auto weak = weak_from_this();
    WebSocket::Callbacks callbacks;
    callbacks.onOpen = [weak, generation] {
        dispatch::async([weak, generation] {
            if (auto self = weak.lock())
                self->handleOpen(generation);
        });
    };
    callbacks.onMessage = [weak, generation](std::string text) {
        dispatch::async([weak, generation, text = std::move(text)] {
            if (auto self = weak.lock())
                self->handleMessage(generation, text);
        });
    };
    callbacks.onClose = [weak, generation](const CloseStatus& status) {
        dispatch::async([weak, generation, status] {
            if (auto self = weak.lock())
                self->handleClose(generation, status);
        });
    };
    m_socket = m_transport->open(target, std::move(callbacks));
}

void Client::handleOpen(std::uint64_t generation)
{
    // This ignores callbacks from sockets of earlier generations.
    if (generation != m_generation)
        return;
    // The connection counts as established once the service says so.
    noteActivity();
}

void Client::handleMessage(std::uint64_t generation, const std::string& text)
{
    if (generation != m_generation)
        return;
    noteActivity();
    auto event = protocol::decode(text);
    if (!event)
        return;
    if (event->name == events::ConnectionEstablished) {
        handleConnectionEstablished(*event);
    } else if (event->name == events::Ping) {
        // The service's ping is answered with a pong right away.
        send(events::Pong, std::nullopt, Json::object());
    } else if (event->name == events::Pong) {
        // noteActivity() above already ended the wait.
    } else if (event->name == events::Error) {
        handleErrorEvent(*event);
    } else if (event->channel) {
        handleChannelEvent(*event);
    }
}

void Client::handleConnectionEstablished(const Event& event)
{
    // This ignores a repeated established event on the same connection. Without a socket id, the
    // event is not treated as established.
    if (m_established)
        return;
    auto socketId = foundation::jsonString(foundation::objectForKeyNotNull(event.data, "socket_id"));
    if (!socketId)
        return;
    m_socketId = *socketId;
    m_activityTimeout = DefaultActivityTimeout;
    if (auto* timeout = foundation::objectForKeyNotNull(event.data, "activity_timeout"); timeout && timeout->is_number()) {
        // Only a shorter interval than the client's own is taken; the number is checked before
        // it becomes a duration.
        double proposed = timeout->get<double>();
        // The proposal must be positive and below the default. The converted duration must also
        // still be above zero before it replaces the timeout.
        if (proposed > 0 && proposed < std::chrono::duration<double>(DefaultActivityTimeout).count()) {
            auto interval = dispatch::seconds(proposed);
            if (interval > dispatch::Duration::zero())
                m_activityTimeout = interval;
        }
    }
    m_established = true;
    m_establishedAt = dispatch::mainQueue().clock().now();
    // Establishing ends the reconnect series but leaves the backoff round unchanged. A connection
    // that drops before LastingConnection keeps the delays growing.
    m_reconnectSeries = false;
    m_state = State::Connected;
    armActivityTimer(m_activityTimeout);
    if (auto d = delegate())
        d->clientDidConnect(*this);
    // Subscribe every known channel, in the order they were subscribed. A delegate callback may
    // have changed the table, so look each one up again.
    auto order = m_channelOrder;
    for (auto& name : order) {
        if (!isConnected())
            break;
        if (auto channel = channelNamed(name))
            subscribeOnService(channel);
    }
}

void Client::handleErrorEvent(const Event& event)
{
    if (auto* code = foundation::objectForKeyNotNull(event.data, "code"); code && code->is_number_integer()) {
        auto value = code->get<std::int64_t>();
        // Only codes from 4000 to 4999 are kept. handleClose later uses them when the socket's own
        // close code falls outside that range.
        if (value >= 4000 && value <= 4999)
            m_lastErrorCode = static_cast<int>(value);
    }
    auto refused = channelRefusedBy(event);
    if (refused)
        m_pendingSubscriptions.erase(refused->name());
    if (auto d = delegate())
        d->clientDidReceiveErrorEvent(*this, event);
    // The error is reported only if the refused channel is still the one in the table under that
    // name and has not been unsubscribed.
    if (refused && !refused->isUnsubscribed() && channelNamed(refused->name()) == refused) {
        auto text = foundation::jsonString(foundation::objectForKeyNotNull(event.data, "message"));
        auto error = makeError(SubscriptionRefused, text.value_or("The service refused the subscription."));
        error.userInfo["data"] = event.data;
        subscriptionFailed(*refused, std::move(error));
    }
}

std::shared_ptr<Channel> Client::channelRefusedBy(const Event& event) const
{
    auto message = foundation::jsonString(foundation::objectForKeyNotNull(event.data, "message"));
    // A match needs the socket id, because the message names a channel as "<socket id>:<name>".
    if (!message || !m_socketId)
        return nullptr;
    // Several pending names may match where one is the start of another ("private-a" and
    // "private-a,b"); the longest match is the channel.
    std::shared_ptr<Channel> found;
    size_t foundLength = 0;
    for (auto& name : m_pendingSubscriptions) {
        auto quoted = *m_socketId + ":" + name;
        for (auto at = message->find(quoted); at != std::string::npos; at = message->find(quoted, at + 1)) {
            auto end = at + quoted.size();
            // The match must end the message or be followed by ':', ',' or a space. With socket id
            // "1.2", a message containing "1.2:private-a,b " matches both pending names
            // "private-a" and "private-a,b". The longer name wins.
            bool whole = end == message->size() || (*message)[end] == ':' || (*message)[end] == ',' || (*message)[end] == ' ';
            if (whole && name.size() > foundLength) {
                found = channelNamed(name);
                foundLength = name.size();
            }
        }
    }
    return found;
}

void Client::handleChannelEvent(const Event& event)
{
    auto channel = channelNamed(*event.channel);
    if (!channel)
        return;
    if (event.name == events::InternalSubscriptionSucceeded) {
        m_pendingSubscriptions.erase(channel->name());
        // A repeated success for a channel already subscribed is ignored.
        if (channel->isSubscribed())
            return;
        channel->subscriptionSucceeded(event.data);
        if (auto d = delegate())
            d->clientDidSubscribe(*this, *channel);
        // The delegate may have unsubscribed the channel in its callback, so the check happens
        // before handlers or held events run.
        if (channel->isUnsubscribed())
            return;
        Event succeeded { events::SubscriptionSucceeded, event.channel, event.data, std::nullopt };
        channel->dispatch(succeeded);
        // Events triggered before the subscription succeeded go out now, in order.
        auto held = std::move(channel->m_held);
        // A moved-from vector has an unspecified state, so it is cleared to make it empty before
        // events are put back into it.
        channel->m_held.clear();
        for (auto& h : held) {
            // If a handler dropped the subscription or the connection, the rest are held again in
            // their order.
            if (!channel->isSubscribed() || !isConnected()) {
                channel->m_held.push_back(std::move(h));
                continue;
            }
            sendClientEvent(*channel, h.name, h.data);
        }
        return;
    }
    if (event.name == events::SubscriptionError) {
        m_pendingSubscriptions.erase(channel->name());
        long status = 0;
        // A missing or non-integer "status" is reported as 0.
        if (auto* s = foundation::objectForKeyNotNull(event.data, "status"); s && s->is_number_integer())
            status = s->get<long>();
        auto text = foundation::jsonString(foundation::objectForKeyNotNull(event.data, "error"));
        auto error = makeError(SubscriptionRefused, text.value_or("The service refused the subscription."));
        error.userInfo["status"] = status;
        error.userInfo["data"] = event.data;
        subscriptionFailed(*channel, std::move(error));
        return;
    }
    // Internal events go to the channel's own hook and never reach bound handlers.
    if (event.name.starts_with("pusher_internal:")) {
        channel->handleInternalEvent(event);
        return;
    }
    // Other events for a channel not yet confirmed on this connection are dropped.
    if (!channel->isSubscribed())
        return;
    channel->dispatch(event);
}

void Client::handleClose(std::uint64_t generation, const CloseStatus& status)
{
    if (generation != m_generation)
        return;
    bool wasEstablished = m_established;
    dropConnection();

    int code = status.code;
    // For example, if the socket reports 1006 after an error event with code 4100, the code
    // becomes 4100. Both the error and the close action then come from 4100.
    if ((code < 4000 || code > 4999) && m_lastErrorCode && *m_lastErrorCode >= 4000 && *m_lastErrorCode <= 4999)
        code = *m_lastErrorCode;
    Error error;
    if (code >= 4000 && code <= 4999) {
        error = makeError(code, status.reason.empty() ? "The service closed the connection." : status.reason);
    } else {
        // Outside 4000 to 4999, the text is the protocol error, then the transport failure, then a
        // generic text. The raw socket code is kept as closeCode.
        std::string text = !status.protocolError.empty() ? status.protocolError
            : !status.failure.empty()                    ? status.failure
                                                         : "The connection was closed (" + std::to_string(status.code) + ").";
        error = makeError(ConnectionFailed, text);
        error.userInfo["closeCode"] = status.code;
    }
    connectionEnded(error, protocol::closeAction(code), wasEstablished);
}

void Client::connectionEnded(const OptionalError& error, protocol::CloseAction action, bool wasEstablished)
{
    // A service that ends every connection at once must not be met with a connection (and the
    // authorisation of every channel) at once, over and over: only a connection that lasted
    // starts the series afresh.
    bool lasted = wasEstablished && dispatch::mainQueue().clock().now() - m_establishedAt >= LastingConnection;
    if (lasted)
        m_reconnectRound = 0;
    std::optional<dispatch::Duration> delay;
    // A connection that never became established reconnects only inside a series already under
    // way. A first connect that fails is reported and not retried.
    if (wasEstablished || m_reconnectSeries) {
        switch (action) {
        case protocol::CloseAction::DoNotReconnect:
            break;
        case protocol::CloseAction::ReconnectNow:
            delay = lasted ? dispatch::Duration::zero() : backoffDelay(m_reconnectRound);
            break;
        case protocol::CloseAction::ReconnectAfterPause:
            delay = std::max<dispatch::Duration>(std::chrono::seconds(1), backoffDelay(m_reconnectRound));
            break;
        case protocol::CloseAction::ReconnectWithBackoff:
            delay = backoffDelay(m_reconnectRound);
            break;
        }
    }
    bool willReconnect = false;
    auto d = delegate();
    if (delay)
        willReconnect = d ? d->clientShouldReconnectAutomatically(*this, *delay) : true;
    m_state = willReconnect ? State::Reconnecting : State::Disconnected;
    m_reconnectSeries = willReconnect;
    if (willReconnect)
        scheduleReconnect(*delay);
    if (d) {
        if (wasEstablished)
            d->clientDidDisconnect(*this, error, willReconnect);
        else
            d->clientDidFailToConnect(*this, error.value_or(makeError(ConnectionFailed, "The connection failed.")));
    }
}

// The round grows with each scheduled attempt, so consecutive failures lengthen the next
// backoffDelay.
void Client::scheduleReconnect(dispatch::Duration delay)
{
    ++m_reconnectRound;
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    m_reconnectTimer = dispatch::Timer::createSingleShot(delay, [weak = weak_from_this()] {
        auto self = weak.lock();
        // If disconnect or connect has changed the state since scheduling, the timer does nothing.
        if (!self || self->state() != State::Reconnecting)
            return;
        self->m_reconnectTimer.reset();
        self->openConnection();
    });
}

void Client::dropConnection()
{
    // Raising the generation turns every callback and timer of the old socket stale. Channels lose
    // their subscription, and pending names are forgotten so the next connection resubscribes
    // them.
    ++m_generation;
    stopActivityTimers();
    m_socket.reset();
    m_established = false;
    m_socketId.reset();
    m_pendingSubscriptions.clear();
    for (auto& [name, channel] : m_channels)
        channel->connectionLost();
}

void Client::noteActivity()
{
    m_lastActivity = dispatch::mainQueue().clock().now();
    // Anything the service sends answers a ping.
    if (m_pongTimer) {
        m_pongTimer->stop();
        m_pongTimer.reset();
    }
    // This arms the activity timer on the first message after it has fired or been stopped. If a
    // timer is already running, it is left alone; that timer measures idleness from m_lastActivity
    // when it fires.
    if (!m_activityTimer)
        armActivityTimer(m_activityTimeout);
}

void Client::armActivityTimer(dispatch::Duration delay)
{
    if (m_activityTimer)
        m_activityTimer->stop();
    m_activityTimer = dispatch::Timer::createSingleShot(delay, [weak = weak_from_this(), generation = m_generation] {
        auto self = weak.lock();
        if (!self || self->m_generation != generation)
            return;
        self->m_activityTimer.reset();
        auto idle = dispatch::mainQueue().clock().now() - self->m_lastActivity;
        // If there was activity since arming, the timer rearms for the remainder. For example,
        // with a 30 s timeout and the last message 10 s ago, it rearms for 20 s. Only a full
        // timeout of silence sends a ping.
        if (idle < self->m_activityTimeout)
            self->armActivityTimer(self->m_activityTimeout - idle);
        else
            self->activityTimeoutFired();
    });
}

void Client::stopActivityTimers()
{
    if (m_activityTimer)
        m_activityTimer->stop();
    if (m_pongTimer)
        m_pongTimer->stop();
    m_activityTimer.reset();
    m_pongTimer.reset();
}

void Client::activityTimeoutFired()
{
    m_activityTimer.reset();
    send(events::Ping, std::nullopt, Json::object());
    m_pongTimer = dispatch::Timer::createSingleShot(PongTimeout, [weak = weak_from_this(), generation = m_generation] {
        // The pong timer is cancelled by noteActivity when anything arrives. It is stale after a
        // newer generation.
        auto self = weak.lock();
        if (!self || self->m_generation != generation)
            return;
        // No answer: the link is dead even if the socket does not know it yet.
        bool wasEstablished = self->m_established;
        // 4201 is sent to the service as the close code, together with the reason "pong timeout".
        if (self->m_socket)
            self->m_socket->close(4201, "pong timeout");
        self->dropConnection();
        self->connectionEnded(makeError(ActivityTimeout, "The service did not answer a ping."), protocol::CloseAction::ReconnectNow, wasEstablished);
    });
}

std::shared_ptr<Channel> Client::channelNamed(const std::string& name) const
{
    auto it = m_channels.find(name);
    return it == m_channels.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<Channel>> Client::channels() const
{
    std::vector<std::shared_ptr<Channel>> result;
    for (auto& name : m_channelOrder) {
        if (auto channel = channelNamed(name))
            result.push_back(channel);
    }
    return result;
}

std::shared_ptr<Channel> Client::subscribe(const std::string& name)
{
    dispatch::assertMainThread();
    // Subscribing a name twice returns the same channel.
    if (auto existing = channelNamed(name))
        return existing;
    std::shared_ptr<Channel> channel;
    if (protocol::channelKind(name) == protocol::ChannelKind::Presence)
        channel.reset(new PresenceChannel(name, weak_from_this()));
    else
        channel.reset(new Channel(name, weak_from_this()));
    m_channels.emplace(name, channel);
    m_channelOrder.push_back(name);
    // When the client is not connected, the channel is subscribed once the service establishes the
    // next connection.
    if (isConnected())
        subscribeOnService(channel);
    return channel;
}

void Client::subscribeOnService(const std::shared_ptr<Channel>& channel)
{
    // This fails with no request sent. The channel stays in the table, and the next establishment
    // tries it again.
    if (!protocol::isValidChannelName(channel->name())) {
        // The service would refuse it; nothing is sent and nothing is signed for it.
        subscriptionFailed(*channel, makeError(SubscriptionRefused, "\"" + channel->name() + "\" is not a valid channel name."));
        return;
    }
    if (channel->kind() == protocol::ChannelKind::Public) {
        Json data = { { "channel", channel->name() } };
        m_pendingSubscriptions.insert(channel->name());
        send(events::Subscribe, std::nullopt, data);
        return;
    }
    authorize(channel);
}

void Client::authorize(const std::shared_ptr<Channel>& channel)
{
    if (!m_authorizationURL) {
        subscriptionFailed(*channel, makeError(AuthorizationFailed, "No authorization URL is set for " + channel->name() + "."));
        return;
    }
    // The request carries the customer's token: never in clear text beyond this machine.
    if (!net::isSecureOrLoopback(*m_authorizationURL)) {
        subscriptionFailed(*channel, makeError(AuthorizationFailed, "The authorization URL for " + channel->name() + " must use https."));
        return;
    }
    // The socket id of this connection travels with the request. authorizationAnswered compares
    // it, so an answer meant for an earlier connection is dropped.
    auto socketId = *m_socketId;
    net::URLRequest request(*m_authorizationURL);
    request.setHTTPMethod("POST");
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    request.setHTTPBody(protocol::authorizationBody(socketId, channel->name()));
    if (auto d = delegate())
        d->clientWillAuthorizeChannel(*this, *channel, request);

    std::weak_ptr<Channel> weakChannel = channel;
    auto task = net::URLSession::shared().dataTaskWithRequest(std::move(request),
        [weak = weak_from_this(), weakChannel = std::move(weakChannel), socketId](std::optional<net::Data> data, std::shared_ptr<const net::HTTPURLResponse> response, OptionalError error) mutable {
            // A missing response gives status 0, which fails the 2xx check.
            int status = response ? static_cast<int>(response->statusCode()) : 0;
            // The answer is moved to the main queue before any client state is touched.
            dispatch::async([weak = std::move(weak), weakChannel = std::move(weakChannel), socketId = std::move(socketId), status, body = data.value_or(std::string {}), error = std::move(error)] {
                if (auto self = weak.lock())
                    self->authorizationAnswered(weakChannel, socketId, status, body, error);
            });
        });
    task->resume();
}

void Client::authorizationAnswered(const std::weak_ptr<Channel>& weakChannel, const std::string& socketId, int status, const std::string& body, const OptionalError& error)
{
    auto channel = weakChannel.lock();
    // An answer for a channel that was left, or for an earlier connection, is dropped; the
    // current connection authorises anew.
    if (!channel || channel->isUnsubscribed() || channelNamed(channel->name()) != channel)
        return;
    if (!isConnected() || m_socketId != socketId)
        return;
    if (error || status < 200 || status > 299) {
        auto failure = makeError(AuthorizationFailed, "The channel authorization was refused.");
        failure.userInfo["status"] = status;
        if (error)
            failure.userInfo["underlyingError"] = { { "domain", error->domain }, { "code", error->code } };
        subscriptionFailed(*channel, std::move(failure));
        return;
    }
    // A body that does not parse is treated as an empty value and then fails the "auth" check.
    Json answer = foundation::parseJson(body).value_or(Json());
    auto auth = foundation::jsonString(foundation::objectForKeyNotNull(answer, "auth"));
    if (!auth) {
        auto failure = makeError(AuthorizationFailed, "The channel authorization answer holds no signature.");
        failure.userInfo["status"] = status;
        subscriptionFailed(*channel, std::move(failure));
        return;
    }
    auto channelData = foundation::jsonString(foundation::objectForKeyNotNull(answer, "channel_data"));
    if (channel->kind() == protocol::ChannelKind::Presence && !channelData) {
        auto failure = makeError(AuthorizationFailed, "The presence channel authorization answer holds no channel data.");
        failure.userInfo["status"] = status;
        subscriptionFailed(*channel, std::move(failure));
        return;
    }
    if (auto* presence = dynamic_cast<PresenceChannel*>(channel.get()))
        presence->setChannelData(channelData);
    Json data = { { "channel", channel->name() }, { "auth", *auth } };
    if (channelData)
        data["channel_data"] = *channelData;
    // The name stays pending until the service confirms or refuses it, so that channelRefusedBy
    // can match error messages against it.
    m_pendingSubscriptions.insert(channel->name());
    send(events::Subscribe, std::nullopt, data);
}

void Client::subscriptionFailed(Channel& channel, Error error)
{
    // This only informs the delegate. The channel stays known and is subscribed again on the next
    // establishment.
    if (auto d = delegate())
        d->clientDidFailToSubscribe(*this, channel, error);
}

void Client::sendClientEvent(Channel& channel, const std::string& event, const Json& data)
{
    send(event, channel.name(), data);
}

void Client::unsubscribe(Channel& channel)
{
    auto it = m_channels.find(channel.name());
    // A different channel object under the same name is left alone.
    if (it == m_channels.end() || it->second.get() != &channel)
        return;
    // This keeps the channel alive after erasing it from the table, while markUnsubscribed and the
    // delegate callback still use it.
    auto keep = it->second;
    m_channels.erase(it);
    std::erase(m_channelOrder, channel.name());
    m_pendingSubscriptions.erase(channel.name());
    if (isConnected())
        send(events::Unsubscribe, std::nullopt, Json { { "channel", channel.name() } });
    channel.markUnsubscribed();
    if (auto d = delegate())
        d->clientDidUnsubscribe(*this, channel);
}

void Client::send(const std::string& event, const std::optional<std::string>& channel, const Json& data)
{
    // Without a socket, the event is dropped rather than queued. Subscriptions are sent again on
    // the next establishment.
    if (!m_socket)
        return;
    m_socket->send(protocol::encode(event, channel, data));
}

}
