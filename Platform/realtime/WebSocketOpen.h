#pragma once

#include "Platform/realtime/WebSocket.h"

#include <memory>

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}

namespace platform::realtime::detail {

// Starts a connection on the I/O context's thread, over TCP or over TLS with the context's
// settings (WebSocketPlain.cpp and WebSocketTls.cpp).
std::shared_ptr<WebSocket> openPlainWebSocket(boost::asio::io_context& ioc, const WebSocket::Target& target, WebSocket::Callbacks callbacks);
std::shared_ptr<WebSocket> openTlsWebSocket(boost::asio::io_context& ioc, boost::asio::ssl::context& tls, const WebSocket::Target& target, WebSocket::Callbacks callbacks);

}
