/*
 * Runs one session's signalling link to the video service and keeps the local picture of the
 * session: its own connection, the other participants' connections and streams, and the publishers
 * and subscribers attached to it. connect opens a WebSocket through openSocket; its callbacks hop
 * from the I/O thread to the main queue and are filtered by a generation number. handleMessage
 * parses each text and dispatches by type. handleClose decides by status whether a close means a
 * failed connect, a lost link to resume once, or the session's end. fail and endSession clear the
 * state and detach every publisher and subscriber before telling the delegate.
 */
#include "Platform/video/Session.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/dispatch/Timer.h"
#include "Platform/foundation/Log.h"
#include "Platform/net/Host.h"
#include "Platform/realtime/Endpoint.h"
#include "Platform/realtime/WebSocket.h"
#include "Platform/video/Connection.h"
#include "Platform/video/Endpoint.h"
#include "Platform/video/Errors.h"
#include "Platform/video/Protocol.h"
#include "Platform/video/Publisher.h"
#include "Platform/video/Stream.h"
#include "Platform/video/Subscriber.h"

#include <atomic>
#include <cassert>
#include <tuple>
#include <limits>

namespace platform::video {

using foundation::Error;
using foundation::Json;
using foundation::OptionalError;

namespace {

constexpr const char* ClientName = "platform-video";

// Process-wide for all sessions, and atomic. armKeepAlive reads it each time a connected link's
// keep-alive is armed.
std::atomic<bool> keepAliveEnabled { true };

Error makeError(const char* domain, long code, std::string description)
{
    Error error { domain, code };
    error.userInfo[foundation::LocalizedDescriptionKey] = std::move(description);
    return error;
}

Error sessionError(long code, std::string description)
{
    return makeError(SessionErrorDomain, code, std::move(description));
}

// The session error that a refusal of the service names; codes it does not know become a
// connection failure with the service's text.
Error refusalError(const Json& message)
{
    // A code above 100000, missing or not a whole number becomes ConnectionFailed. A known but
    // unlisted code also falls to the default: 1010 (NotConnected) is reported as
    // ConnectionFailed, carrying the service's text.
    auto code = protocol::count(message, "code", 100000).value_or(ConnectionFailed);
    auto text = protocol::text(message, "message", protocol::MaximumErrorTextLength).value_or("The video service refused the connection.");
    switch (code) {
    case AuthorizationFailure:
    case InvalidSessionId:
    case InvalidApiKey:
    case ConnectionFailed:
    case ProtocolError:
        return sessionError(static_cast<long>(code), text);
    default:
        return sessionError(ConnectionFailed, text);
    }
}

}

// The link to the service and what the session has announced on it.
struct Session::Link {
    // Created by the first openSocket and reused for every later socket. Only the destructor
    // releases it.
    std::unique_ptr<realtime::WebSocketTransport> transport;
    std::shared_ptr<realtime::WebSocket> socket;
    // Bumped for every socket and whenever one is abandoned: callbacks of another generation are dropped.
    std::uint64_t generation { 0 };
    std::string token;
    // Lets the service give a lost connection back to this session.
    std::string resumeKey;
    // What the service said before it closed the link, if it refused.
    std::optional<Error> refusal;
    // One counter serves both prefixes. A first publish gets "p1", and a subscribe after it gets
    // "s2", not "s1".
    std::uint64_t nextId { 0 };
    // Publishers and subscribers by the ids under which the service knows them.
    std::map<std::string, std::shared_ptr<Publisher>> publishers;
    // Unpublished publishers whose streams end when the service confirms, with those streams.
    std::map<std::string, std::pair<std::shared_ptr<Publisher>, std::shared_ptr<Stream>>> unpublishing;
    std::map<std::string, std::shared_ptr<Subscriber>> subscribers;

    // The answer to "connect" (or to a resumption) awaited.
    dispatch::Timer answerTimer;
    // The keep-alive of a connected link: the last moment anything came from the service, and
    // whether a ping is waiting for its answer.
    dispatch::Timer keepAliveTimer;
    // Set when the keep-alive is armed and whenever anything arrives. keepAliveDue measures
    // idleness from it.
    dispatch::TimePoint lastHeard {};
    // A ping has been asked of the socket but is not yet written.
    bool pingPending { false };
    // The ping is written, and its answer (or any message) is awaited.
    bool awaitingPong { false };
    // The close handshake of a disconnect awaited.
    dispatch::Timer closeTimer;

    std::string nextIdentifier(char prefix) { return prefix + std::to_string(++nextId); }
};

void Session::setKeepAliveEnabled(bool enabled)
{
    // Registers a reset to the default of true, which runs when shared state is reset, so a
    // disabled keep-alive does not carry over.
    dispatch::registerSharedStateReset("video.keepAlive", [] { keepAliveEnabled = true; });
    keepAliveEnabled = enabled;
}

bool Session::isKeepAliveEnabled()
{
    return keepAliveEnabled;
}

std::shared_ptr<Session> Session::create(std::string apiKey, std::string sessionId, std::weak_ptr<SessionDelegate> delegate)
{
    // Sessions live in a shared_ptr because every callback and timer holds a weak_from_this and
    // checks it before touching the session.
    return std::shared_ptr<Session>(new Session(std::move(apiKey), std::move(sessionId), std::move(delegate)));
}

Session::Session(std::string apiKey, std::string sessionId, std::weak_ptr<SessionDelegate> delegate)
    : m_apiKey(std::move(apiKey))
    , m_sessionId(std::move(sessionId))
    , m_delegate(std::move(delegate))
    , m_link(std::make_unique<Link>())
{
}

Session::~Session()
{
    // Publishers and subscribers are released without delegate reports. The close below gets no
    // callback that could reach this object.
    detachAll();
    ++m_link->generation;
    if (m_link->socket)
        m_link->socket->close(1000, {});
    m_link->socket.reset();
    // Stops the I/O thread; a socket still open ends there without callbacks.
    m_link->transport.reset();
}

OptionalError Session::connect(const std::string& token)
{
    assert(dispatch::mainQueue().isMainThread());
    // A Failed session may connect again at once, without a disconnect first.
    switch (m_status) {
    case ConnectionStatus::NotConnected:
    case ConnectionStatus::Failed:
        break;
    case ConnectionStatus::Connected:
    case ConnectionStatus::Connecting:
    case ConnectionStatus::Reconnecting:
        return sessionError(IllegalState, "The session is already connected or connecting.");
    case ConnectionStatus::Disconnecting:
        return sessionError(IllegalState, "The session is still disconnecting.");
    }
    // The key is cleared so that a lost link cannot try to resume with a key from an earlier
    // connection before the new "connected" supplies one.
    m_link->token = token;
    m_link->resumeKey.clear();
    m_status = ConnectionStatus::Connecting;
    openSocket(false);
    return std::nullopt;
}

OptionalError Session::disconnect()
{
    assert(dispatch::mainQueue().isMainThread());
    switch (m_status) {
    case ConnectionStatus::NotConnected:
        return sessionError(NotConnected, "The session is not connected.");
    case ConnectionStatus::Disconnecting:
        return sessionError(IllegalState, "The session is already disconnecting.");
    case ConnectionStatus::Failed:
        // A failed session holds no socket, so leaving it is immediate and nothing is reported.
        m_status = ConnectionStatus::NotConnected;
        return std::nullopt;
    case ConnectionStatus::Connecting:
        // The attempt is abandoned: nothing was connected, so nothing is reported.
        ++m_link->generation;
        if (m_link->socket)
            m_link->socket->close(1000, "client disconnected");
        m_link->socket.reset();
        m_status = ConnectionStatus::NotConnected;
        return std::nullopt;
    case ConnectionStatus::Connected:
    case ConnectionStatus::Reconnecting:
        break;
    }
    m_status = ConnectionStatus::Disconnecting;
    // Stopping these timers keeps a keep-alive or resumption timeout from ending the session
    // during the close.
    m_link->keepAliveTimer.stop();
    m_link->answerTimer.stop();
    if (m_link->socket) {
        // The close handshake ends in handleClose, which reports the end; a peer that does not
        // answer it is cut off.
        m_link->socket->close(1000, "client disconnected");
        m_link->closeTimer.start(DisconnectTimeout, [weak = weak_from_this(), generation = m_link->generation] {
            if (auto self = weak.lock())
                self->disconnectOverdue(generation);
        });
        return std::nullopt;
    }
    // This is reached without a socket, for instance in Reconnecting when openSocket refused
    // before opening one. The bump drops that refusal's queued handleClose. The end is reported on
    // a later turn, so the caller has its answer first, and only if nothing has connected again
    // meanwhile.
    ++m_link->generation;
    dispatch::async([weak = weak_from_this(), generation = m_link->generation] {
        auto self = weak.lock();
        if (self && self->m_link->generation == generation && self->m_status == ConnectionStatus::Disconnecting)
            self->endSession(true);
    });
    return std::nullopt;
}

OptionalError Session::publish(const std::shared_ptr<Publisher>& publisher)
{
    assert(dispatch::mainQueue().isMainThread());
    if (!publisher)
        return sessionError(IllegalState, "There is no publisher to publish.");
    if (m_status != ConnectionStatus::Connected)
        return sessionError(NotConnected, "The session is not connected.");
    if (!publisher->m_publisherId.empty())
        return sessionError(IllegalState, "The publisher is already published.");
    // Only the request is sent here. The publisher's stream appears in handlePublished when the
    // service confirms. Setting the id before sending is what makes a second publish fail.
    auto id = m_link->nextIdentifier('p');
    publisher->m_publisherId = id;
    publisher->m_session = weak_from_this();
    m_link->publishers[id] = publisher;
    send(Json { { "type", "publish" }, { "publisherId", id }, { "name", publisher->name() },
        { "hasAudio", publisher->publishAudio() }, { "hasVideo", true } });
    return std::nullopt;
}

OptionalError Session::unpublish(const std::shared_ptr<Publisher>& publisher)
{
    assert(dispatch::mainQueue().isMainThread());
    // A publisher published on another session fails this check, since its weak session pointer
    // names that one.
    if (!publisher || publisher->m_publisherId.empty() || publisher->session().get() != this)
        return makeError(PublisherErrorDomain, PublisherFailed, "The publisher is not published on this session.");
    auto id = publisher->m_publisherId;
    auto stream = publisher->m_stream;
    m_link->publishers.erase(id);
    // The publisher is free at once (it may be published again); its stream ends when the service
    // confirms.
    publisher->m_publisherId.clear();
    publisher->m_session.reset();
    publisher->m_stream.reset();
    // When not connected nothing is sent and nothing goes into unpublishing, so the delegate never
    // hears publisherStreamDestroyed for this stream.
    if (m_status == ConnectionStatus::Connected) {
        m_link->unpublishing[id] = { publisher, stream };
        send(Json { { "type", "unpublish" }, { "publisherId", id } });
    }
    return std::nullopt;
}

OptionalError Session::subscribe(const std::shared_ptr<Subscriber>& subscriber)
{
    assert(dispatch::mainQueue().isMainThread());
    if (!subscriber || !subscriber->stream())
        return sessionError(IllegalState, "There is no stream to subscribe to.");
    if (m_status != ConnectionStatus::Connected)
        return sessionError(NotConnected, "The session is not connected.");
    // The stream must be one this session created, not one of another session.
    if (subscriber->stream()->session().get() != this)
        return sessionError(IllegalState, "The stream belongs to another session.");
    if (!subscriber->m_subscriptionId.empty())
        return sessionError(IllegalState, "The subscriber is already subscribed.");
    auto id = m_link->nextIdentifier('s');
    subscriber->m_subscriptionId = id;
    subscriber->m_session = weak_from_this();
    // The flags are reset so a resubscription waits for "subscribed" again and counts media
    // sequences afresh.
    subscriber->m_connected = false;
    subscriber->m_lastSequence.reset();
    m_link->subscribers[id] = subscriber;
    send(Json { { "type", "subscribe" }, { "subscriptionId", id }, { "streamId", subscriber->stream()->streamId() } });
    return std::nullopt;
}

OptionalError Session::unsubscribe(const std::shared_ptr<Subscriber>& subscriber)
{
    assert(dispatch::mainQueue().isMainThread());
    if (!subscriber || subscriber->m_subscriptionId.empty() || subscriber->session().get() != this)
        return makeError(SubscriberErrorDomain, SubscriberFailed, "The subscriber is not subscribed on this session.");
    auto id = subscriber->m_subscriptionId;
    m_link->subscribers.erase(id);
    subscriber->m_subscriptionId.clear();
    subscriber->m_session.reset();
    subscriber->m_connected = false;
    if (m_status == ConnectionStatus::Connected)
        send(Json { { "type", "unsubscribe" }, { "subscriptionId", id } });
    return std::nullopt;
}

void Session::publisherChanged(Publisher& publisher)
{
    // Updates are only sent for a publisher that is published while the link is connected.
    // Otherwise the flag stays local.
    if (m_status != ConnectionStatus::Connected || publisher.m_publisherId.empty())
        return;
    send(Json { { "type", "publisher.update" }, { "publisherId", publisher.m_publisherId }, { "hasAudio", publisher.publishAudio() } });
}

void Session::openSocket(bool resume)
{
    // Every open gets a new generation, so anything still queued from an earlier socket is
    // dropped.
    auto generation = ++m_link->generation;
    m_link->refusal.reset();
    auto endpoint = serviceEndpoint();
    std::optional<std::string> refusal;
    if (endpoint.host.empty())
        refusal = "No video service is configured.";
    else if (!endpoint.tls && !net::isLoopbackHost(endpoint.host))
        refusal = "A plain-text connection to " + endpoint.host + " is refused; the video service must use TLS.";
    if (refusal) {
        dispatch::async([weak = weak_from_this(), generation, text = *refusal] {
            if (auto self = weak.lock())
                self->handleClose(generation, 1006, text, {});
        });
        return;
    }

    if (!m_link->transport)
        m_link->transport = std::make_unique<realtime::WebSocketTransport>();
    realtime::WebSocket::Target target;
    target.host = endpoint.host;
    target.port = endpoint.port;
    target.tls = endpoint.tls;
    // The path always begins with a slash: "video" becomes "/video", and an empty path becomes
    // "/".
    target.path = endpoint.path.empty() || endpoint.path.front() != '/' ? "/" + endpoint.path : endpoint.path;

    // The socket's callbacks run on its I/O thread; each moves to the main queue, where a
    // callback of an abandoned socket finds another generation and is dropped.
    auto weak = weak_from_this();
    realtime::WebSocket::Callbacks callbacks;
    // Each callback captures the generation of this socket, which is checked again on the main
    // queue.
    callbacks.onMessage = [weak, generation](std::string text) {
        dispatch::async([weak, generation, text = std::move(text)] {
            if (auto self = weak.lock())
                self->handleMessage(generation, text);
        });
    };
    callbacks.onOpen = [weak, generation] {
        dispatch::async([weak, generation] {
            if (auto self = weak.lock())
                self->linkOpened(generation);
        });
    };
    callbacks.onPingSent = [weak, generation] {
        dispatch::async([weak, generation] {
            if (auto self = weak.lock())
                self->pingSent(generation);
        });
    };
    callbacks.onPong = [weak, generation] {
        dispatch::async([weak, generation] {
            if (auto self = weak.lock())
                self->heardFromService(generation);
        });
    };
    callbacks.onClose = [weak, generation](const realtime::CloseStatus& status) {
        auto failure = status.failure;
        // A socket that closed without a failure text and was never open gets one, so handleClose
        // treats it as unreachable rather than a clean close.
        if (failure.empty() && !status.wasOpen)
            failure = "The video service could not be reached.";
        dispatch::async([weak, generation, code = status.code, failure, protocolError = status.protocolError] {
            if (auto self = weak.lock())
                self->handleClose(generation, code, failure, protocolError);
        });
    };
    m_link->socket = m_link->transport->open(target, std::move(callbacks));

    Json hello { { "type", "connect" }, { "protocol", protocol::Version }, { "client", ClientName },
        { "apiKey", m_apiKey }, { "sessionId", m_sessionId }, { "token", m_link->token } };
    // The resume block goes only with a resumption, and only while the session still knows its own
    // connection. It carries the key from the last "connected".
    if (resume && m_connection)
        hello["resume"] = Json { { "connectionId", m_connection->connectionId() }, { "resumeKey", m_link->resumeKey } };
    // Sent once the handshake is done.
    m_link->socket->send(protocol::encode(hello));
}

void Session::send(const Json& message)
{
    // With no socket the message is dropped silently.
    if (m_link->socket)
        m_link->socket->send(protocol::encode(message));
}

void Session::handleMessageForTesting(const std::string& text)
{
    // The current generation is used so the message passes the generation check.
    handleMessage(m_link->generation, text);
}

void Session::handleMessage(std::uint64_t generation, const std::string& text)
{
    if (generation != m_link->generation)
        return;
    // Any text counts for the keep-alive, even one that does not parse.
    heardFromService(generation);
    auto message = protocol::parse(text);
    if (!message) {
        foundation::log("video: ignored a message that is not a valid signalling message");
        return;
    }
    const auto& type = protocol::typeOf(*message);
    // "connected" and "error" are handled in any status. Every other type is taken only while
    // Connected.
    if (type == "connected") {
        handleConnected(generation, *message);
        return;
    }
    if (type == "error") {
        // A refusal ends the link; the close reports it.
        m_link->refusal = refusalError(*message);
        if (m_link->socket)
            m_link->socket->close(1000, "refused");
        return;
    }
    if (m_status != ConnectionStatus::Connected)
        return;
    if (type == "media")
        handleMedia(*message);
    else if (type == "stream.created")
        handleStreamCreated(*message);
    else if (type == "stream.changed")
        handleStreamChanged(*message);
    else if (type == "stream.destroyed")
        handleStreamDestroyed(*message);
    else if (type == "connection.created")
        handleConnectionCreated(*message);
    else if (type == "connection.destroyed")
        handleConnectionDestroyed(*message);
    else if (type == "published")
        handlePublished(*message);
    else if (type == "unpublished")
        handleUnpublished(*message);
    else if (type == "publisher.error")
        handlePublisherError(*message);
    else if (type == "subscribed")
        handleSubscribed(*message);
    else if (type == "subscriber.error")
        handleSubscriberError(*message);
    else if (type == "subscriber.video_disabled")
        handleVideoDisabled(*message);
    else if (type == "signal")
        handleSignal(*message);
}

void Session::handleConnected(std::uint64_t generation, const Json& message)
{
    // Both the own connection's info and a resume key are required. Without them the stored
    // ProtocolError becomes the reported failure when the 1002 close arrives.
    auto own = protocol::connectionInfo(message.contains("connection") ? message["connection"] : Json());
    auto resumeKey = protocol::identifier(message, "resumeKey");
    bool resumed = protocol::flag(message, "resumed").value_or(false);
    if (!own || !resumeKey) {
        foundation::log("video: the service's connection message could not be read");
        m_link->refusal = sessionError(ProtocolError, "The video service's answer could not be read.");
        if (m_link->socket)
            m_link->socket->close(1002, "protocol error");
        return;
    }
    // The key is kept even when a duplicate "connected" arrives while Connected, which otherwise
    // changes nothing.
    m_link->resumeKey = *resumeKey;

    if (m_status == ConnectionStatus::Reconnecting) {
        // A resumption must say so and must return the same connection id. Otherwise the stored
        // refusal is only logged when handleClose ends the session.
        if (!resumed || !m_connection || own->connectionId != m_connection->connectionId()) {
            m_link->refusal = sessionError(ConnectionFailed, "The connection could not be resumed.");
            if (m_link->socket)
                m_link->socket->close(1000, "not resumed");
            return;
        }
        // The resumed session keeps its connections, streams, publishers and subscribers as they
        // were.
        m_status = ConnectionStatus::Connected;
        m_link->answerTimer.stop();
        armKeepAlive(KeepAliveInterval);
        if (auto d = delegate())
            d->sessionDidReconnect(*this);
        return;
    }
    if (m_status != ConnectionStatus::Connecting)
        return;

    // A fresh connect replaces all of the session's view with what this message lists.
    m_connection = std::make_shared<Connection>(own->connectionId, own->data, own->creationTime);
    m_connections.clear();
    m_streams.clear();
    m_status = ConnectionStatus::Connected;
    m_link->answerTimer.stop();
    armKeepAlive(KeepAliveInterval);

    std::vector<std::shared_ptr<Connection>> connections;
    // A list longer than MaximumListLength is ignored whole, not cut short. Unreadable items,
    // duplicates and the own connection are skipped.
    if (auto* list = foundation::objectForKeyNotNull(message, "connections"); list && list->is_array() && list->size() <= protocol::MaximumListLength) {
        for (auto& item : *list) {
            auto info = protocol::connectionInfo(item);
            if (!info || info->connectionId == m_connection->connectionId() || m_connections.contains(info->connectionId))
                continue;
            auto connection = std::make_shared<Connection>(info->connectionId, info->data, info->creationTime);
            m_connections[info->connectionId] = connection;
            connections.push_back(connection);
        }
    }
    std::vector<std::shared_ptr<Stream>> streams;
    if (auto* list = foundation::objectForKeyNotNull(message, "streams"); list && list->is_array() && list->size() <= protocol::MaximumListLength) {
        for (auto& item : *list) {
            auto info = protocol::streamInfo(item);
            if (!info || m_streams.contains(info->streamId))
                continue;
            // Streams whose connection is not among the listed participants are skipped, which
            // also leaves out the session's own streams.
            auto owner = m_connections.find(info->connectionId);
            if (owner == m_connections.end())
                continue;
            auto stream = std::make_shared<Stream>(info->streamId, info->name, owner->second, weak_from_this(), info->creationTime, info->hasAudio, info->hasVideo);
            m_streams[info->streamId] = stream;
            streams.push_back(stream);
        }
    }

    // A delegate may end the session from any callback; the rest is then not reported.
    auto stillCurrent = [&] { return generation == m_link->generation && m_status == ConnectionStatus::Connected; };
    // Everything is recorded before the first report, so delegates see the full state from
    // sessionDidConnect on.
    if (auto d = delegate())
        d->sessionDidConnect(*this);
    for (auto& connection : connections) {
        if (!stillCurrent())
            return;
        if (auto d = delegate())
            d->sessionConnectionCreated(*this, connection);
    }
    for (auto& stream : streams) {
        // Once a listed stream is no longer known, because a delegate removed it, reporting of the
        // remaining streams stops.
        if (!stillCurrent() || !m_streams.contains(stream->streamId()))
            return;
        if (auto d = delegate())
            d->sessionStreamCreated(*this, stream);
    }
}

void Session::handleConnectionCreated(const Json& message)
{
    auto info = protocol::connectionInfo(message.contains("connection") ? message["connection"] : Json());
    // Duplicates and the session's own connection are ignored, and beyond MaximumListLength
    // participants new ones are dropped without a report.
    if (!info || m_connections.contains(info->connectionId) || (m_connection && info->connectionId == m_connection->connectionId()))
        return;
    if (m_connections.size() >= protocol::MaximumListLength)
        return;
    auto connection = std::make_shared<Connection>(info->connectionId, info->data, info->creationTime);
    m_connections[info->connectionId] = connection;
    if (auto d = delegate())
        d->sessionConnectionCreated(*this, connection);
}

void Session::handleConnectionDestroyed(const Json& message)
{
    auto id = protocol::identifier(message, "connectionId");
    if (!id)
        return;
    auto it = m_connections.find(*id);
    if (it == m_connections.end())
        return;
    auto connection = it->second;
    // The connection's remaining streams are removed without a sessionStreamDestroyed report.
    m_connections.erase(it);
    // The service ends a connection's streams first; any it left are gone with it.
    std::vector<std::shared_ptr<Stream>> orphans;
    for (auto& [streamId, stream] : m_streams) {
        if (stream->connection() == connection)
            orphans.push_back(stream);
    }
    for (auto& stream : orphans)
        m_streams.erase(stream->streamId());
    if (auto d = delegate())
        d->sessionConnectionDestroyed(*this, connection);
}

void Session::handleStreamCreated(const Json& message)
{
    auto info = protocol::streamInfo(message.contains("stream") ? message["stream"] : Json());
    if (!info || m_streams.contains(info->streamId) || m_streams.size() >= protocol::MaximumListLength)
        return;
    auto owner = m_connections.find(info->connectionId);
    if (owner == m_connections.end())
        return;
    auto stream = std::make_shared<Stream>(info->streamId, info->name, owner->second, weak_from_this(), info->creationTime, info->hasAudio, info->hasVideo);
    m_streams[info->streamId] = stream;
    if (auto d = delegate())
        d->sessionStreamCreated(*this, stream);
}

void Session::handleStreamChanged(const Json& message)
{
    auto id = protocol::identifier(message, "streamId");
    if (!id)
        return;
    std::shared_ptr<Stream> stream;
    if (auto it = m_streams.find(*id); it != m_streams.end()) {
        stream = it->second;
    } else {
        // A changed stream may also be one of this participant's own published streams, found by
        // scanning the publishers.
        for (auto& [publisherId, publisher] : m_link->publishers) {
            if (publisher->m_stream && publisher->m_stream->streamId() == *id)
                stream = publisher->m_stream;
        }
    }
    if (!stream)
        return;
    // A missing or unreadable flag leaves that property as it was.
    if (auto audio = protocol::flag(message, "hasAudio"))
        stream->m_hasAudio = *audio;
    if (auto video = protocol::flag(message, "hasVideo"))
        stream->m_hasVideo = *video;
    for (auto& [subscriptionId, subscriber] : m_link->subscribers) {
        if (subscriber->stream() == stream)
            subscriber->updateCaption();
    }
}

void Session::handleStreamDestroyed(const Json& message)
{
    auto id = protocol::identifier(message, "streamId");
    if (!id)
        return;
    auto it = m_streams.find(*id);
    if (it == m_streams.end())
        return;
    // The stream is kept so the delegate still receives it after removal.
    auto stream = it->second;
    m_streams.erase(it);
    if (auto d = delegate())
        d->sessionStreamDestroyed(*this, stream);
    // The service has ended the subscriptions to the stream; subscribers still attached to it are
    // detached now (a delegate usually unsubscribes them above).
    std::vector<std::string> ended;
    // Ids are collected first, because the delegate above may already have removed some
    // subscribers and the map changes while they are detached. These subscribers are detached
    // without a delegate report.
    for (auto& [subscriptionId, subscriber] : m_link->subscribers) {
        if (subscriber->stream() && subscriber->stream()->streamId() == *id)
            ended.push_back(subscriptionId);
    }
    for (auto& subscriptionId : ended) {
        auto subscriber = m_link->subscribers[subscriptionId];
        m_link->subscribers.erase(subscriptionId);
        subscriber->m_subscriptionId.clear();
        subscriber->m_session.reset();
        subscriber->m_connected = false;
    }
}

void Session::handlePublished(const Json& message)
{
    auto id = protocol::identifier(message, "publisherId");
    auto info = protocol::streamInfo(message.contains("stream") ? message["stream"] : Json());
    // Only a stream of the own connection is accepted. A repeated "published" for a publisher that
    // already has its stream is ignored.
    if (!id || !info || !m_connection || info->connectionId != m_connection->connectionId())
        return;
    auto it = m_link->publishers.find(*id);
    if (it == m_link->publishers.end() || it->second->m_stream)
        return;
    auto publisher = it->second;
    publisher->m_stream = std::make_shared<Stream>(info->streamId, info->name, m_connection, weak_from_this(), info->creationTime, info->hasAudio, info->hasVideo);
    if (auto d = publisher->delegate())
        d->publisherStreamCreated(*publisher, publisher->m_stream);
}

void Session::handleUnpublished(const Json& message)
{
    auto id = protocol::identifier(message, "publisherId");
    if (!id)
        return;
    std::shared_ptr<Publisher> publisher;
    std::shared_ptr<Stream> stream;
    // This is either the confirmation of unpublish, with the stream saved then, or the service
    // ending a live publication. The delegate hears nothing when no stream had been created yet.
    if (auto it = m_link->unpublishing.find(*id); it != m_link->unpublishing.end()) {
        std::tie(publisher, stream) = it->second;
        m_link->unpublishing.erase(it);
    } else if (auto it = m_link->publishers.find(*id); it != m_link->publishers.end()) {
        // The service ended the stream by itself.
        publisher = it->second;
        m_link->publishers.erase(it);
        stream = publisher->m_stream;
        publisher->m_stream.reset();
        publisher->m_publisherId.clear();
        publisher->m_session.reset();
    }
    if (publisher && stream) {
        if (auto d = publisher->delegate())
            d->publisherStreamDestroyed(*publisher, stream);
    }
}

void Session::handlePublisherError(const Json& message)
{
    auto id = protocol::identifier(message, "publisherId");
    if (!id)
        return;
    auto it = m_link->publishers.find(*id);
    if (it == m_link->publishers.end())
        return;
    auto publisher = it->second;
    // The publisher is detached before the delegate hears, so it can be published again from the
    // callback.
    m_link->publishers.erase(it);
    publisher->m_stream.reset();
    publisher->m_publisherId.clear();
    publisher->m_session.reset();
    auto text = protocol::text(message, "message", protocol::MaximumErrorTextLength).value_or("The video service lost the published stream.");
    if (auto d = publisher->delegate())
        d->publisherDidFailWithError(*publisher, makeError(PublisherErrorDomain, PublisherFailed, text));
}

std::shared_ptr<Subscriber> Session::subscriberFor(const Json& message) const
{
    auto id = protocol::identifier(message, "subscriptionId");
    if (!id)
        return nullptr;
    auto it = m_link->subscribers.find(*id);
    return it == m_link->subscribers.end() ? nullptr : it->second;
}

void Session::handleSubscribed(const Json& message)
{
    auto subscriber = subscriberFor(message);
    if (!subscriber || subscriber->m_connected)
        return;
    subscriber->m_connected = true;
    if (auto d = subscriber->delegate())
        d->subscriberDidConnectToStream(*subscriber);
}

void Session::handleSubscriberError(const Json& message)
{
    auto subscriber = subscriberFor(message);
    if (!subscriber)
        return;
    // Only SubscriberTimeout is kept. Any other code, or none, becomes SubscriberFailed; for
    // example 1500 is reported as 1600.
    auto code = protocol::count(message, "code", 100000).value_or(SubscriberFailed);
    if (code != SubscriberTimeout)
        code = SubscriberFailed;
    auto text = protocol::text(message, "message", protocol::MaximumErrorTextLength).value_or("The subscription failed.");
    // The subscriber is detached before the report, so the delegate may subscribe it again.
    m_link->subscribers.erase(subscriber->m_subscriptionId);
    subscriber->m_subscriptionId.clear();
    subscriber->m_session.reset();
    subscriber->m_connected = false;
    if (auto d = subscriber->delegate())
        d->subscriberDidFailWithError(*subscriber, makeError(SubscriberErrorDomain, static_cast<long>(code), text));
}

void Session::handleVideoDisabled(const Json& message)
{
    auto subscriber = subscriberFor(message);
    auto reason = protocol::count(message, "reason", 3);
    // Only reasons 1 to 3 are accepted. The number is cast to VideoEventReason unchanged.
    if (!subscriber || !reason || *reason < 1)
        return;
    if (subscriber->stream())
        subscriber->stream()->m_hasVideo = false;
    subscriber->updateCaption();
    if (auto d = subscriber->delegate())
        d->subscriberVideoDisabled(*subscriber, static_cast<VideoEventReason>(*reason));
}

void Session::handleMedia(const Json& message)
{
    auto subscriber = subscriberFor(message);
    if (!subscriber || !subscriber->m_connected)
        return;
    // All four fields must pass or the packet is dropped and nothing is counted.
    auto sequence = protocol::count(message, "seq", std::numeric_limits<std::uint64_t>::max() - 1);
    auto timestamp = protocol::count(message, "ts", std::numeric_limits<std::uint32_t>::max() * 1000ull);
    auto audio = protocol::level(message, "audioLevel");
    auto video = protocol::flag(message, "video");
    if (!sequence || !timestamp || !audio || !video)
        return;
    auto& last = subscriber->m_lastSequence;
    // A packet older than the last one is late: its moment has passed.
    if (last && *sequence <= *last)
        return;
    // Gaps count as lost. After sequence 5, a packet with 9 adds 3 lost. The first packet of a
    // subscription only sets the start.
    if (last)
        subscriber->m_packetsLost += *sequence - *last - 1;
    last = *sequence;
    ++subscriber->m_packetsReceived;
    subscriber->m_audioLevel = *audio;

    auto id = subscriber->m_subscriptionId;
    // The video callback may unsubscribe the subscriber or subscribe it elsewhere. The audio level
    // is then not reported for this subscription.
    auto attached = [&] { return subscriber->m_subscriptionId == id && subscriber->session().get() == this; };
    if (*video) {
        if (auto d = subscriber->delegate())
            d->subscriberVideoDataReceived(*subscriber);
    }
    if (!attached())
        return;
    if (auto d = subscriber->audioLevelDelegate())
        d->subscriberAudioLevelUpdated(*subscriber, *audio);
}

void Session::handleSignal(const Json& message)
{
    auto type = protocol::text(message, "signalType", protocol::MaximumSignalTypeLength, true);
    auto data = protocol::text(message, "data", protocol::MaximumSignalDataLength, true);
    if (!type || !data)
        return;
    // A signal names a participant of the session as its sender, or none (the service's own).
    std::shared_ptr<Connection> from;
    // When objectForKeyNotNull finds a "from" value, it must be a readable id of a known
    // participant or of the own connection. Anything else drops the signal. Otherwise the sender
    // is null.
    if (foundation::objectForKeyNotNull(message, "from")) {
        auto id = protocol::identifier(message, "from");
        if (!id)
            return;
        if (auto it = m_connections.find(*id); it != m_connections.end())
            from = it->second;
        else if (m_connection && m_connection->connectionId() == *id)
            from = m_connection;
        else
            return;
    }
    if (auto d = delegate())
        d->sessionReceivedSignalType(*this, *type, from, *data);
}

void Session::handleClose(std::uint64_t generation, int closeCode, const std::string& failure, const std::string& protocolError)
{
    if (generation != m_link->generation)
        return;
    // The bump drops every later callback and timer of this socket, so one close is handled once.
    ++m_link->generation;
    m_link->socket.reset();
    auto refusal = std::move(m_link->refusal);
    m_link->refusal.reset();
    // A protocol error seen by the transport counts as a refusal unless the service had already
    // sent one.
    if (!refusal && !protocolError.empty()) {
        foundation::log("video: " + protocolError);
        refusal = sessionError(ProtocolError, protocolError);
    }
    // Only an unexplained break, with a failure text or code 1006 and no refusal, is worth
    // resuming. A clean close from the service while Connected ends the session.
    bool linkLost = !refusal && (!failure.empty() || closeCode == 1006);

    switch (m_status) {
    case ConnectionStatus::Connecting: {
        // Without a transport text the close code is named. A 1001 close gives "The video service
        // closed the connection (1001)."
        auto text = failure.empty() ? "The video service closed the connection (" + std::to_string(closeCode) + ")." : failure;
        fail(refusal.value_or(sessionError(ConnectionFailed, text)));
        return;
    }
    case ConnectionStatus::Connected:
        if (linkLost) {
            this->linkLost();
            return;
        }
        endSession(true);
        return;
    case ConnectionStatus::Reconnecting:
        // Any close of a resumption ends the session. A refusal is only logged, and the delegate
        // hears sessionDidDisconnect.
        if (refusal)
            foundation::log("video: the connection was not resumed: " + refusal->localizedDescription());
        endSession(true);
        return;
    case ConnectionStatus::Disconnecting:
        endSession(true);
        return;
    case ConnectionStatus::NotConnected:
    case ConnectionStatus::Failed:
        return;
    }
}

void Session::linkLost()
{
    // Without an own connection and a resume key there is nothing to resume, so the session ends.
    if (!m_connection || m_link->resumeKey.empty()) {
        endSession(true);
        return;
    }
    // One attempt to take the same connection back, its socket's opening included in its time;
    // if it fails the session ends.
    m_link->keepAliveTimer.stop();
    m_status = ConnectionStatus::Reconnecting;
    openSocket(true);
    // The timer takes the generation just set by openSocket. linkOpened ignores Reconnecting, so
    // this one timer covers both the socket's opening and the service's answer.
    m_link->answerTimer.start(ResumeTimeout, [weak = weak_from_this(), generation = m_link->generation] {
        if (auto self = weak.lock())
            self->answerOverdue(generation);
    });
    if (auto d = delegate())
        d->sessionDidBeginReconnecting(*this);
}

bool Session::isAwaitingKeepAlive() const
{
    // Reports a written ping whose answer is still awaited, and only while Connected.
    return m_status == ConnectionStatus::Connected && m_link->awaitingPong;
}

void Session::heardFromService(std::uint64_t generation)
{
    if (generation != m_link->generation)
        return;
    m_link->lastHeard = dispatch::mainQueue().clock().now();
    // m_keepAliveAnswers counts arrivals while a ping was pending or awaited.
    if (m_link->awaitingPong || m_link->pingPending)
        ++m_keepAliveAnswers;
    m_link->awaitingPong = false;
    if (m_link->pingPending) {
        // The service spoke before the ping went out: no answer to wait for.
        m_link->pingPending = false;
        // With pingPending cleared, the coming pingSent does nothing, so no KeepAliveTimeout wait
        // starts for this ping.
        armKeepAlive(KeepAliveInterval);
    }
}

void Session::armKeepAlive(dispatch::Duration delay)
{
    m_link->lastHeard = dispatch::mainQueue().clock().now();
    m_link->pingPending = false;
    m_link->awaitingPong = false;
    // When disabled, the flags are still reset but no ping is ever scheduled.
    if (!keepAliveEnabled) {
        m_link->keepAliveTimer.stop();
        return;
    }
    m_link->keepAliveTimer.start(delay, [weak = weak_from_this(), generation = m_link->generation] {
        if (auto self = weak.lock())
            self->keepAliveDue(generation);
    });
}

void Session::keepAliveDue(std::uint64_t generation)
{
    if (generation != m_link->generation || m_status != ConnectionStatus::Connected || !m_link->socket)
        return;
    // The rearmed timer keeps the generation this call was checked against.
    auto rearm = [&](dispatch::Duration delay) {
        m_link->keepAliveTimer.start(delay, [weak = weak_from_this(), generation] {
            if (auto self = weak.lock())
                self->keepAliveDue(generation);
        });
    };
    // This firing is the KeepAliveTimeout started by pingSent. Any arrival would have cleared
    // awaitingPong before it.
    if (m_link->awaitingPong) {
        // Nothing came back, not even the answer to the ping: the link is dead though the socket
        // may not know it yet. It has been silent for long already: the session ends now, so that
        // the delegate hears of it and connects afresh, rather than after a resumption's wait.
        foundation::log("video: the service did not answer the keep-alive; the link counts as lost");
        dropSocket();
        endSession(true);
        return;
    }
    auto idle = dispatch::mainQueue().clock().now() - m_link->lastHeard;
    // Idleness counts from the last arrival. If the service spoke a third of an interval ago, the
    // timer is rearmed for the remaining two thirds and no ping is sent.
    if (idle < KeepAliveInterval) {
        rearm(KeepAliveInterval - idle);
        return;
    }
    // The wait for the answer starts once the ping is written (pingSent).
    m_link->pingPending = true;
    m_link->socket->ping();
}

void Session::linkOpened(std::uint64_t generation)
{
    // A resumption's time runs from the break.
    if (generation != m_link->generation || m_status != ConnectionStatus::Connecting)
        return;
    // Opening the socket has limits of its own (the transport's); from here the service's answer
    // is awaited.
    m_link->answerTimer.start(ConnectTimeout, [weak = weak_from_this(), generation] {
        if (auto self = weak.lock())
            self->answerOverdue(generation);
    });
}

void Session::pingSent(std::uint64_t generation)
{
    // A ping overtaken by an arrival (pingPending already cleared) starts no wait.
    if (generation != m_link->generation || m_status != ConnectionStatus::Connected || !m_link->pingPending)
        return;
    m_link->pingPending = false;
    m_link->awaitingPong = true;
    m_link->keepAliveTimer.start(KeepAliveTimeout, [weak = weak_from_this(), generation] {
        if (auto self = weak.lock())
            self->keepAliveDue(generation);
    });
}

void Session::answerOverdue(std::uint64_t generation)
{
    if (generation != m_link->generation)
        return;
    // A late connect answer fails with ConnectionTimedOut. A late resumption ends the session. In
    // other states a stale timer does nothing.
    switch (m_status) {
    case ConnectionStatus::Connecting:
        foundation::log("video: the service did not answer the connection in time");
        dropSocket();
        fail(sessionError(ConnectionTimedOut, "The video service did not answer in time."));
        return;
    case ConnectionStatus::Reconnecting:
        foundation::log("video: the service did not answer the resumption in time");
        dropSocket();
        endSession(true);
        return;
    default:
        return;
    }
}

void Session::disconnectOverdue(std::uint64_t generation)
{
    if (generation != m_link->generation || m_status != ConnectionStatus::Disconnecting)
        return;
    foundation::log("video: the service did not finish the close in time; the link is cut");
    dropSocket();
    endSession(true);
}

void Session::dropSocket()
{
    // The bump comes first, so the aborted socket's close callback is dropped and handleClose does
    // not run for it.
    ++m_link->generation;
    if (m_link->socket)
        m_link->socket->abort();
    m_link->socket.reset();
}

void Session::fail(Error error)
{
    // Callers have already dropped the socket or lost it through handleClose, so no close is sent
    // here. Publishers and subscribers are detached without their own delegate reports, and the
    // status becomes Failed, from which connect or disconnect may follow.
    m_link->answerTimer.stop();
    m_link->keepAliveTimer.stop();
    detachAll();
    m_connection.reset();
    m_streams.clear();
    m_connections.clear();
    m_link->resumeKey.clear();
    m_status = ConnectionStatus::Failed;
    if (auto d = delegate())
        d->sessionDidFailWithError(*this, error);
}

void Session::endSession(bool notify)
{
    // The bump drops the close callback of the socket closed below, so handleClose does not run
    // again for it.
    ++m_link->generation;
    m_link->answerTimer.stop();
    m_link->keepAliveTimer.stop();
    m_link->closeTimer.stop();
    if (m_link->socket)
        m_link->socket->close(1000, {});
    m_link->socket.reset();
    detachAll();
    m_connection.reset();
    m_streams.clear();
    m_connections.clear();
    m_link->resumeKey.clear();
    m_status = ConnectionStatus::NotConnected;
    // Each call shown passes true, so every end reaches sessionDidDisconnect.
    if (notify) {
        if (auto d = delegate())
            d->sessionDidDisconnect(*this);
    }
}

void Session::detachAll()
{
    // Only the links to the session are cleared. No publisher or subscriber delegate is told.
    auto detach = [](Publisher& publisher) {
        publisher.m_publisherId.clear();
        publisher.m_session.reset();
        publisher.m_stream.reset();
    };
    for (auto& [id, publisher] : m_link->publishers)
        detach(*publisher);
    for (auto& [id, subscriber] : m_link->subscribers) {
        subscriber->m_subscriptionId.clear();
        subscriber->m_session.reset();
        subscriber->m_connected = false;
    }
    m_link->publishers.clear();
    // Pending unpublishes are dropped, so their publisherStreamDestroyed never comes.
    m_link->unpublishing.clear();
    m_link->subscribers.clear();
}

}
