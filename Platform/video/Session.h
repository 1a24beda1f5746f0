#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/foundation/Error.h"
#include "Platform/video/SessionDelegate.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace platform::video {

class Connection;
class Publisher;
class Stream;
class Subscriber;

// The connection status of a session, with the platform's numbering.
enum class ConnectionStatus {
    NotConnected = 0, // also once a disconnect has completed
    Connected = 1,
    Connecting = 2,
    Reconnecting = 3, // the link was lost; the session is resuming it
    Disconnecting = 4,
    Failed = 5,       // the last connection attempt failed
};

// A video session: one participant's connection to a session of the video service, the streams
// of the other participants in it, and the publishers and subscribers that send and receive
// media through it. It reaches the service at serviceEndpoint() over a WebSocket.
//
// Main queue only: every call, and every callback of the session, its publishers and its
// subscribers, which always arrive on the main queue as tasks of their own (never inside a call).
// The operations answer an immediate error (not connected, wrong state) or nothing; what the
// service answers arrives through the delegates.
//
// Limits, on the main queue's clock: the service answers a connection within ConnectTimeout of
// the WebSocket's opening, or the attempt fails (sessionDidFailWithError with ConnectionTimedOut).
// A connected session that hears nothing from the service for KeepAliveInterval pings it; with no
// answer within KeepAliveTimeout of the ping's writing the link counts as lost and the session
// ends at once (sessionDidDisconnect): a link silent that long is not worth waiting for, and the
// delegate hears of it while it can still act. A link that breaks (the socket closes without a
// close frame) is resumed once, with the same connection; a resumption not answered within
// ResumeTimeout of the break (its socket's opening included) ends the session. A disconnect
// whose close handshake has not finished within DisconnectTimeout is cut: the link is dropped
// and the session is NotConnected. A binary message from the service is a protocol error: the
// link is closed (1003).
class Session : public std::enable_shared_from_this<Session> {
public:
    static constexpr dispatch::Duration ConnectTimeout = std::chrono::seconds(15);
    static constexpr dispatch::Duration KeepAliveInterval = std::chrono::seconds(5);
    static constexpr dispatch::Duration KeepAliveTimeout = std::chrono::seconds(4);
    static constexpr dispatch::Duration ResumeTimeout = std::chrono::seconds(5);
    static constexpr dispatch::Duration DisconnectTimeout = std::chrono::seconds(5);

    // The keep-alive judges silence by the kit's clock. A program whose clock does not move with
    // real time (a test that moves it by minutes at once while the service answers over real
    // sockets) turns it off, or an answer still on its way would count as a lost link. On by
    // default and after every reset of shared state; sessions connected later follow the switch.
    static void setKeepAliveEnabled(bool enabled);
    static bool isKeepAliveEnabled();

    // A session of the service's application `apiKey` with the id that the call request gave.
    static std::shared_ptr<Session> create(std::string apiKey, std::string sessionId, std::weak_ptr<SessionDelegate> delegate);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& apiKey() const { return m_apiKey; }
    const std::string& sessionId() const { return m_sessionId; }
    std::shared_ptr<SessionDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<SessionDelegate> delegate) { m_delegate = std::move(delegate); }

    // Connects with the token that the service minted for this session (status Connecting, then
    // Connected or Failed). An error when the session is connecting, connected, reconnecting or
    // disconnecting.
    foundation::OptionalError connect(const std::string& token);
    // Ends the connection (status Disconnecting, then NotConnected and sessionDidDisconnect). A
    // connection attempt in progress is abandoned without a callback; a failed session becomes
    // NotConnected at once. An error when there is nothing to disconnect.
    foundation::OptionalError disconnect();

    // Publishes the publisher's camera; its delegate hears publisherStreamCreated.
    foundation::OptionalError publish(const std::shared_ptr<Publisher>& publisher);
    // Withdraws the publisher's stream; its delegate hears publisherStreamDestroyed.
    foundation::OptionalError unpublish(const std::shared_ptr<Publisher>& publisher);
    // Starts receiving the subscriber's stream; its delegate hears subscriberDidConnectToStream,
    // then media (video data, audio levels) at the service's steady rate.
    foundation::OptionalError subscribe(const std::shared_ptr<Subscriber>& subscriber);
    // Stops receiving; the subscriber hears nothing more.
    foundation::OptionalError unsubscribe(const std::shared_ptr<Subscriber>& subscriber);

    ConnectionStatus connectionStatus() const { return m_status; }
    // This participant's own connection while connected (and while resuming); null otherwise.
    const std::shared_ptr<Connection>& connection() const { return m_connection; }
    // The other participants' streams now in the session, by stream id.
    const std::map<std::string, std::shared_ptr<Stream>>& streams() const { return m_streams; }
    // Whether a keep-alive ping is on the wire and nothing has come back since.
    bool isAwaitingKeepAlive() const;
    // How many keep-alive pings have been answered (or made needless by the service speaking
    // first) since the session was made.
    std::uint64_t keepAliveAnswers() const { return m_keepAliveAnswers; }
    // The other participants' connections now in the session, by connection id.
    const std::map<std::string, std::shared_ptr<Connection>>& connections() const { return m_connections; }

    // Handles a text as if the service had sent it on the current link (for the fuzz target of
    // the message handling; a session connecting without an endpoint has no socket).
    void handleMessageForTesting(const std::string& text);

private:
    struct Link;
    friend class Publisher;
    Session(std::string apiKey, std::string sessionId, std::weak_ptr<SessionDelegate> delegate);

    void openSocket(bool resume);
    void handleMessage(std::uint64_t generation, const std::string& text);
    void handleClose(std::uint64_t generation, int closeCode, const std::string& failure, const std::string& protocolError);
    void heardFromService(std::uint64_t generation);
    void armKeepAlive(dispatch::Duration delay);
    void keepAliveDue(std::uint64_t generation);
    void answerOverdue(std::uint64_t generation);
    void linkOpened(std::uint64_t generation);
    void pingSent(std::uint64_t generation);
    void disconnectOverdue(std::uint64_t generation);
    // Drops the socket now, without a close frame; its callbacks are not heard any more.
    void dropSocket();
    // The link of a connected session broke: one attempt to resume the same connection, or the end.
    void linkLost();
    void handleConnected(std::uint64_t generation, const foundation::Json& message);
    void handleStreamCreated(const foundation::Json& message);
    void handleStreamChanged(const foundation::Json& message);
    void handleStreamDestroyed(const foundation::Json& message);
    void handleConnectionCreated(const foundation::Json& message);
    void handleConnectionDestroyed(const foundation::Json& message);
    void handlePublished(const foundation::Json& message);
    void handleUnpublished(const foundation::Json& message);
    void handlePublisherError(const foundation::Json& message);
    void handleSubscribed(const foundation::Json& message);
    void handleSubscriberError(const foundation::Json& message);
    void handleVideoDisabled(const foundation::Json& message);
    void handleMedia(const foundation::Json& message);
    void handleSignal(const foundation::Json& message);

    std::shared_ptr<Subscriber> subscriberFor(const foundation::Json& message) const;
    void fail(foundation::Error error);
    void endSession(bool notify);
    void detachAll();
    void send(const foundation::Json& message);
    // Called by a published publisher whose audio changed.
    void publisherChanged(Publisher& publisher);

    const std::string m_apiKey;
    const std::string m_sessionId;
    std::weak_ptr<SessionDelegate> m_delegate;
    ConnectionStatus m_status { ConnectionStatus::NotConnected };
    std::uint64_t m_keepAliveAnswers { 0 };
    std::shared_ptr<Connection> m_connection;
    std::map<std::string, std::shared_ptr<Stream>> m_streams;
    std::map<std::string, std::shared_ptr<Connection>> m_connections;
    // The WebSocket, the protocol state and the publishers and subscribers attached to the session.
    std::unique_ptr<Link> m_link;
};

}
