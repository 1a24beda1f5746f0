/*
 * Opens a WebSocket over plain TCP: a Session made without TLS settings, then started as a
 * coroutine on the I/O context.
 */
#include "Platform/realtime/WebSocketSession.h"

namespace platform::realtime::detail {

std::shared_ptr<WebSocket> openPlainWebSocket(asio::io_context& ioc, const WebSocket::Target& target, WebSocket::Callbacks callbacks)
{
    auto session = std::make_shared<Session<beast::tcp_stream>>(ioc, target, std::move(callbacks), nullptr);
    session->start();
    return session;
}

}
