#pragma once

#include "Platform/realtime/WebSocket.h"

#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
namespace ssl {
class context;
}
}

namespace platform::realtime::detail {

// The TLS settings of a connection, asked for on the I/O context's thread when the connection
// starts; it may throw boost::system::system_error.
using TlsContextSource = std::function<std::shared_ptr<boost::asio::ssl::context>()>;

// Starts a connection on the I/O context's thread, over TCP or over TLS with the settings that
// `tls` gives there (WebSocketPlain.cpp and WebSocketTls.cpp).
std::shared_ptr<WebSocket> openPlainWebSocket(boost::asio::io_context& ioc, const WebSocket::Target& target, WebSocket::Callbacks callbacks);
std::shared_ptr<WebSocket> openTlsWebSocket(boost::asio::io_context& ioc, TlsContextSource tls, const WebSocket::Target& target, WebSocket::Callbacks callbacks);

}
