#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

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
};

// One client-side WebSocket connection. It lives on the I/O thread of the transport that opened
// it; its callbacks run there, once each and in this order: on_open (when the handshake is done),
// on_message for every text message, on_close (always last, also when opening failed).
class WebSocket {
public:
    struct Target {
        std::string host;
        std::uint16_t port { 0 };
        std::string path { "/" };
        bool tls { true };
    };

    struct Callbacks {
        std::function<void()> on_open;
        std::function<void(std::string text)> on_message;
        std::function<void(const CloseStatus&)> on_close;
    };

    virtual ~WebSocket() = default;

    // Any thread. Messages sent before the handshake completes wait for it.
    virtual void send(std::string text) = 0;
    // Any thread. Sends a close frame when open, otherwise abandons the attempt.
    virtual void close(int code = 1000, std::string reason = {}) = 0;
};

// An I/O thread for WebSocket connections, with the TLS settings they share: peers are verified
// against the system's certificate authorities and the host name. The thread stops when the
// transport is destroyed; connections still open then end without callbacks.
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
