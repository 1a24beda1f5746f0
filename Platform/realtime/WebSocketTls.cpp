/*
 * Opens a WebSocket over TLS: a Session keeps the TLS settings source and calls it only later, on
 * the I/O thread, when the stream is made.
 */
#include "Platform/realtime/WebSocketSession.h"

namespace platform::realtime::detail {

std::shared_ptr<WebSocket> openTlsWebSocket(asio::io_context& ioc, TlsContextSource tls, const WebSocket::Target& target, WebSocket::Callbacks callbacks)
{
    auto session = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(ioc, target, std::move(callbacks), std::move(tls));
    session->start();
    return session;
}

}
