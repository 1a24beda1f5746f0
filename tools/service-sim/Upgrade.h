#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <functional>

namespace servicesim {

// Takes over a connection whose request asks for a protocol upgrade (a WebSocket handshake):
// the socket and the request as read; the simulator does nothing more with either. Only the
// sources that serve such connections include this header (and so Asio and Beast).
class UpgradeHandler : public std::function<void(boost::asio::ip::tcp::socket, boost::beast::http::request<boost::beast::http::string_body>)> {
public:
    using function::function;
};

}
