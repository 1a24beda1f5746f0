#pragma once

#include "Platform/dispatch/Timer.h"
#include "Platform/foundation/Error.h"
#include "Platform/net/URL.h"
#include "Platform/realtime/Channel.h"
#include "Platform/realtime/ClientDelegate.h"
#include "Platform/realtime/PresenceChannel.h"
#include "Platform/realtime/WebSocket.h"

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::realtime {

// Errors of the realtime client. A connection that the service closed with a close code carries
// that code (4000-4299 and the others); the client's own failures use the codes below.
inline constexpr const char* ErrorDomain = "RealtimeErrorDomain";
enum ErrorCode : long {
    ConnectionFailed = 1,   // the link could not be opened or broke
    InsecureEndpoint = 2,   // an encrypted client asked to speak plain text beyond this machine
    AuthorizationFailed = 3, // the authorisation endpoint did not sign the subscription
    SubscriptionRefused = 4, // the service refused the subscription
    ActivityTimeout = 5,    // the service did not answer a ping in time
};

// A client of the realtime service's protocol, version 7, over a WebSocket: one connection to
// /app/<key>, channels (public, private and presence) subscribed by full name, client events,
// pings on inactivity and reconnection. It reads the service's address from serviceEndpoint() at
// each connection attempt. Private and presence channels are authorised by an HTTP POST of the
// socket id and channel name to the authorisation URL, through the URL session, after the
// delegate has seen the request.
//
// Messages of up to 1 MiB are read; a larger one ends the connection (close code 1009) and the
// client reconnects. The service relays client events of 10 KB at most, so only a service that
// breaks its own limit sends one. A message nested deeper than foundation::MaximumJsonDepth is
// dropped.
//
// Everything runs on the main queue: calls (connect() excepted, which any thread may call),
// delegate callbacks and event handlers. Timers (pings, reconnection pauses) run on the main
// queue's clock.
class Client : public std::enable_shared_from_this<Client> {
public:
    enum class State {
        Disconnected,
        Connecting,
        Connected,
        // Waiting to reconnect after a lost connection.
        Reconnecting,
    };

    // Sent in the connection URL (client=...&version=...).
    static constexpr const char* ClientName = "platform-realtime-cpp";
    static constexpr const char* ClientVersion = "1.0.0";
    // What the client proposes as the longest silence before it pings; the service may ask for less.
    static constexpr dispatch::Duration DefaultActivityTimeout = std::chrono::seconds(120);
    // How long the client waits for the answer to its ping.
    static constexpr dispatch::Duration PongTimeout = std::chrono::seconds(30);
    static constexpr dispatch::Duration MaximumReconnectDelay = std::chrono::seconds(30);
    // How long a connection must have lasted for its end to start a fresh series of reconnections:
    // only then does a close that asks for it (4200-4299) reconnect at once. A connection the
    // service ends sooner counts as a failed round, and the next attempt waits as the back-off says.
    static constexpr dispatch::Duration LastingConnection = std::chrono::seconds(10);

    // `encrypted` asks for TLS. An encrypted client connects in plain text only to an endpoint on
    // this machine (the service simulator); anywhere else the attempt fails.
    static std::shared_ptr<Client> create(std::string key, std::weak_ptr<ClientDelegate> delegate, bool encrypted = true);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    const std::string& key() const { return m_key; }
    bool isEncrypted() const { return m_encrypted; }
    void setDelegate(std::weak_ptr<ClientDelegate> delegate) { m_delegate = std::move(delegate); }

    const std::optional<net::URL>& authorizationURL() const { return m_authorizationURL; }
    void setAuthorizationURL(std::optional<net::URL> url) { m_authorizationURL = std::move(url); }

    // Starts connecting. Does nothing while connecting or connected; while waiting to reconnect it
    // connects at once. Safe from any thread: off the main thread it moves to the main queue.
    void connect();
    // Closes the connection and stops reconnecting; channels stay known and are subscribed again
    // on the next connect().
    void disconnect();

    // Safe from any thread.
    State state() const { return m_state.load(); }
    bool isConnected() const { return state() == State::Connected; }
    const std::optional<std::string>& socketId() const { return m_socketId; }
    dispatch::Duration activityTimeout() const { return m_activityTimeout; }
    // Whether a ping was sent and its answer is awaited.
    bool isAwaitingPong() const { return m_pongTimer != nullptr; }
    // Connection attempts made so far (connect() calls that opened a socket, and reconnections).
    unsigned connectAttemptCount() const { return m_connectAttempts.load(); }

    // The channel known under that full name, or nothing.
    std::shared_ptr<Channel> channelNamed(const std::string& name) const;
    // The channel known under the name, or a new one: a name beginning "presence-" makes a
    // PresenceChannel. It is subscribed now when connected, otherwise once the connection is up.
    std::shared_ptr<Channel> subscribe(const std::string& name);
    std::vector<std::shared_ptr<Channel>> channels() const;

    // Handles one message as if the service had sent it on the current connection (for the fuzz
    // target of the client's message handling).
    void handleMessageForTesting(const std::string& text) { handleMessage(m_generation, text); }

private:
    friend class Channel;
    Client(std::string key, std::weak_ptr<ClientDelegate> delegate, bool encrypted);

    void openConnection();
    void handleOpen(std::uint64_t generation);
    void handleMessage(std::uint64_t generation, const std::string& text);
    void handleClose(std::uint64_t generation, const CloseStatus& status);
    void connectionEnded(const foundation::OptionalError& error, protocol::CloseAction action, bool wasEstablished);
    void scheduleReconnect(dispatch::Duration delay);
    void dropConnection();

    void handleConnectionEstablished(const Event& event);
    void handleErrorEvent(const Event& event);
    // The service answers a subscription whose signature it rejects with a "pusher:error" whose
    // message quotes what should have been signed, "<socket id>:<channel name>[:<channel data>]":
    // the pending channel so named, or nothing.
    std::shared_ptr<Channel> channelRefusedBy(const Event& event) const;
    void handleChannelEvent(const Event& event);

    void noteActivity();
    void armActivityTimer(dispatch::Duration delay);
    void stopActivityTimers();
    void activityTimeoutFired();

    void subscribeOnService(const std::shared_ptr<Channel>& channel);
    void authorize(const std::shared_ptr<Channel>& channel);
    void authorizationAnswered(const std::weak_ptr<Channel>& channel, const std::string& socketId, int status, const std::string& body, const foundation::OptionalError& error);
    void subscriptionFailed(Channel& channel, foundation::Error error);

    // Called by channels.
    void sendClientEvent(Channel& channel, const std::string& event, const foundation::Json& data);
    void unsubscribe(Channel& channel);

    void send(const std::string& event, const std::optional<std::string>& channel, const foundation::Json& data);
    std::shared_ptr<ClientDelegate> delegate() const { return m_delegate.lock(); }

    const std::string m_key;
    const bool m_encrypted { true };
    std::weak_ptr<ClientDelegate> m_delegate;
    std::optional<net::URL> m_authorizationURL;

    std::unique_ptr<WebSocketTransport> m_transport;
    std::shared_ptr<WebSocket> m_socket;
    std::uint64_t m_generation { 0 };
    std::atomic<State> m_state { State::Disconnected };
    std::atomic<unsigned> m_connectAttempts { 0 };
    bool m_established { false };
    bool m_reconnectSeries { false };
    // Rounds of the current reconnection series: ended only by a connection that lasted.
    unsigned m_reconnectRound { 0 };
    dispatch::TimePoint m_establishedAt {};
    std::optional<int> m_lastErrorCode;
    std::optional<std::string> m_socketId;
    dispatch::Duration m_activityTimeout { DefaultActivityTimeout };
    dispatch::TimePoint m_lastActivity {};

    std::unique_ptr<dispatch::Timer> m_activityTimer;
    std::unique_ptr<dispatch::Timer> m_pongTimer;
    std::unique_ptr<dispatch::Timer> m_reconnectTimer;

    // Channels by name, and the order they were subscribed in.
    std::map<std::string, std::shared_ptr<Channel>, std::less<>> m_channels;
    std::vector<std::string> m_channelOrder;
    // Channels whose subscription was sent on this connection and not yet answered.
    std::set<std::string> m_pendingSubscriptions;
};

}
