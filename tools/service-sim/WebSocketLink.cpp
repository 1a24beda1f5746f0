/*
 * Wraps a Beast WebSocket stream over a TCP stream behind a pimpl, so Beast is compiled only here.
 * A new link is either accepted, with a handshake that uses server timeouts and a read limit, or
 * refused with a plain HTTP 503 written to the raw socket. After it is accepted, read() returns
 * whole messages as a coroutine, while write() and close() report through callbacks. read() stores
 * how it failed in m_closedBy, and peerCloseCode() later uses that to report the peer's close
 * code. drop() skips the WebSocket layer and closes the TCP socket underneath.
 */
#include "WebSocketLink.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <sstream>

namespace servicesim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// Holds the Beast stream; its tcp_stream layer is what get_lowest_layer reaches in refuse() and
// drop().
struct WebSocketLink::Stream {
    explicit Stream(tcp::socket socket)
        : ws(beast::tcp_stream(std::move(socket)))
    {
    }

    websocket::stream<beast::tcp_stream> ws;
};

WebSocketLink::WebSocketLink(tcp::socket socket)
    : m_stream(std::make_unique<Stream>(std::move(socket)))
{
}

WebSocketLink::~WebSocketLink() = default;

asio::any_io_executor WebSocketLink::executor() const
{
    return m_stream->ws.get_executor();
}

asio::awaitable<void> WebSocketLink::accept(const Request& request, std::size_t readLimit)
{
    auto& ws = m_stream->ws;
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(readLimit);
    co_await ws.async_accept(request, asio::use_awaitable);
}

asio::awaitable<void> WebSocketLink::refuse(const Request& request)
{
    http::response<http::string_body> refusal { http::status::service_unavailable, request.version() };
    refusal.set(http::field::content_type, "text/plain");
    refusal.body() = "Service unavailable";
    refusal.keep_alive(false);
    refusal.prepare_payload();
    // Serialized here and written as it is: Beast's asynchronous HTTP writer would be compiled a
    // second time (beside the handshake's) for this one short answer.
    std::ostringstream serialized;
    serialized << refusal;
    // The rvalue str() moves the serialized text out of the stream instead of copying it.
    auto text = std::move(serialized).str();
    // Written to the raw TCP socket because no WebSocket handshake has taken place; `text` is a
    // coroutine local, so it outlives the await.
    co_await asio::async_write(beast::get_lowest_layer(m_stream->ws).socket(), asio::buffer(text), asio::use_awaitable);
}

asio::awaitable<std::string> WebSocketLink::read()
{
    beast::flat_buffer buffer;
    auto [error, size] = co_await m_stream->ws.async_read(buffer, asio::as_tuple(asio::use_awaitable));
    if (error) {
        // Kept so that peerCloseCode() can tell a close frame from a broken connection after the
        // exception has unwound the caller.
        m_closedBy = error;
        throw boost::system::system_error(error);
    }
    co_return beast::buffers_to_string(buffer.data());
}

void WebSocketLink::write(std::string_view text, Completion done)
{
    auto& ws = m_stream->ws;
    // The stream's text/binary mode persists between writes, so it is set on each call.
    ws.text(true);
    ws.async_write(asio::buffer(text), [done = std::move(done)](boost::system::error_code ec, std::size_t) { done(ec); });
}

void WebSocketLink::close(int code, const std::string& reason, Completion done)
{
    // The int is cast straight to Beast's close_code, so application codes such as 4100 or 4301
    // pass through unchanged.
    websocket::close_reason why(static_cast<websocket::close_code>(code), reason);
    m_stream->ws.async_close(why, std::move(done));
}

void WebSocketLink::drop()
{
    boost::system::error_code ignored;
    auto& socket = beast::get_lowest_layer(m_stream->ws).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
}

bool WebSocketLink::isOrderlyClose(const boost::system::error_code& error)
{
    return error == websocket::error::closed;
}

int WebSocketLink::peerCloseCode() const
{
    if (!isOrderlyClose(m_closedBy))
        return 0;
    auto code = m_stream->ws.reason().code;
    // Beast reports a close frame that carried no code as close_code::none; it is mapped to 1005,
    // the WebSocket "no status received" code, so that 0 keeps meaning no close frame yet.
    return code == websocket::close_code::none ? 1005 : static_cast<int>(code);
}

}
