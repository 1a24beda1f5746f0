#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform::realtime {

// How a WebSocket connection ended.
struct CloseStatus {
    // Whether the opening handshake had completed.
    bool wasOpen { false };
    // The close code of the peer's close frame; 1006 when the connection ended without one.
    int code { 1006 };
    std::string reason;
    // The transport's own account of a failure (resolve, connect, TLS, handshake, read); empty
    // when the peer closed the connection in good order.
    std::string failure;
    // Set when this side closed the connection because the peer broke the protocol: it sent a
    // binary message where only text is spoken (close code 1003). Empty otherwise.
    std::string protocolError;
};

// One client-side WebSocket connection. It lives on the I/O thread of the transport that opened
// it; its callbacks run there, once each and in this order: onOpen (when the handshake is done),
// onMessage for every text message, onClose (always last, also when opening failed). onPong
// runs for every pong frame, between them. The protocols spoken over it are text: a binary
// message is refused, the connection closed with 1003 and nothing after it delivered.
class WebSocket {
public:
    struct Target {
        std::string host;
        std::uint16_t port { 0 };
        std::string path { "/" };
        bool tls { true };
    };

    struct Callbacks {
        std::function<void()> onOpen;
        std::function<void(std::string text)> onMessage;
        std::function<void()> onPong;
        // Runs once a ping frame asked for by ping() has been written.
        std::function<void()> onPingSent;
        std::function<void(const CloseStatus&)> onClose;
    };

    virtual ~WebSocket() = default;

    // Any thread. Messages sent before the handshake completes wait for it.
    virtual void send(std::string text) = 0;
    // Any thread. Sends a close frame when open, otherwise abandons the attempt.
    virtual void close(int code = 1000, std::string reason = {}) = 0;
    // Any thread. Sends a ping frame when open (one at a time; a ping while one is on its way is
    // dropped); onPingSent runs once it is written. The peer's pong arrives through onPong.
    virtual void ping() = 0;
    // Any thread. Drops the TCP connection at once, without a close frame, as a lost link does;
    // onClose follows.
    virtual void abort() = 0;
};

// Certificate authorities that TLS connections trust besides the system's own: the PEM text of one
// or more certificates (a service whose certificate a private authority signed). A platform
// setting, empty by default, safe from any thread; a transport takes it when it next sets up TLS
// for a connection. A text that holds no certificate, or a damaged one, is refused (false) and the
// setting stays as it was. Peers are still verified, their host name too.
bool setTrustedAuthorities(std::string_view pem);
std::string trustedAuthorities();
void resetTrustedAuthorities();

// An I/O thread for WebSocket connections, with the TLS settings they share: peers are verified
// against the system's certificate authorities (and the trusted authorities above) and the host
// name. TLS is set up on the I/O thread, when a connection first needs it (loading the system's
// authorities takes tens of milliseconds): opening a connection never waits for it. The thread
// stops when the transport is destroyed, or when the process exits (before OpenSSL is taken down:
// a handler under way finishes first); connections still open then end without callbacks.
class WebSocketTransport {
public:
    WebSocketTransport();
    ~WebSocketTransport();
    WebSocketTransport(const WebSocketTransport&) = delete;
    WebSocketTransport& operator=(const WebSocketTransport&) = delete;

    std::shared_ptr<WebSocket> open(const WebSocket::Target& target, WebSocket::Callbacks callbacks);

    bool isIoThread() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}
