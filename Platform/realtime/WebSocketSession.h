#pragma once

// The connection behind a WebSocket, for either kind of stream (TCP, or TLS over TCP). Only the
// two files that open connections include it: each kind is compiled in a file of its own, as
// Beast's stream code is the heaviest code of the library to compile.

#include "Platform/realtime/WebSocket.h"
#include "Platform/realtime/WebSocketOpen.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <optional>

namespace platform::realtime::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

inline constexpr auto connectTimeout = std::chrono::seconds(15);

template<typename Stream>
class Session final : public WebSocket, public std::enable_shared_from_this<Session<Stream>> {
public:
    static constexpr bool IsTls = !std::is_same_v<Stream, beast::tcp_stream>;

    // `tls` gives the TLS settings of a TLS stream (nothing for a plain one): asked for on the I/O
    // thread, where the stream is made, never on the caller's.
    Session(asio::io_context& ioc, WebSocket::Target target, WebSocket::Callbacks callbacks, TlsContextSource tls)
        : m_ioc(ioc)
        , m_target(std::move(target))
        , m_callbacks(std::move(callbacks))
        , m_tlsSource(std::move(tls))
    {
    }

    void start()
    {
        asio::co_spawn(m_ioc, run(this->shared_from_this()), asio::detached);
    }

    void send(std::string text) override
    {
        asio::post(m_ioc, [self = this->shared_from_this(), text = std::move(text)]() mutable {
            if (self->m_finished || self->m_closing)
                return;
            self->m_outbox.push_back(std::move(text));
            if (self->m_open && !self->m_writing)
                self->writeNext();
        });
    }

    void close(int code, std::string reason) override
    {
        asio::post(m_ioc, [self = this->shared_from_this(), code, reason = std::move(reason)] {
            if (self->m_finished || self->m_closing)
                return;
            self->m_closing = true;
            if (!self->m_open) {
                self->closeSocket();
                return;
            }
            websocket::close_reason why(static_cast<websocket::close_code>(code), reason);
            self->withoutControlCallback();
            self->m_closeSent = true;
            self->m_ws->async_close(why, [self](beast::error_code ec) {
                // The read loop sees the close completing; a failure here means the link is gone.
                if (ec)
                    self->closeSocket();
            });
        });
    }

    void ping() override
    {
        asio::post(m_ioc, [self = this->shared_from_this()] {
            if (self->m_finished || self->m_closing || !self->m_open || self->m_pinging)
                return;
            self->m_pinging = true;
            self->m_ws->async_ping({}, [self](beast::error_code ec) {
                self->m_pinging = false;
                if (!ec && !self->m_finished && self->m_callbacks.onPingSent)
                    self->m_callbacks.onPingSent();
            });
        });
    }

    void abort() override
    {
        asio::post(m_ioc, [self = this->shared_from_this()] {
            if (self->m_finished)
                return;
            self->m_closing = true;
            self->closeSocket();
        });
    }

private:
    static asio::awaitable<void> run(std::shared_ptr<Session> self)
    {
        beast::error_code failure;
        try {
            self->makeStream();
            co_await self->openConnection();
            self->m_open = true;
            if (self->m_callbacks.onOpen)
                self->m_callbacks.onOpen();
            if (!self->m_outbox.empty() && !self->m_writing)
                self->writeNext();
            for (;;) {
                beast::flat_buffer buffer;
                co_await self->m_ws->async_read(buffer, asio::use_awaitable);
                if (!self->m_protocolError.empty())
                    continue;
                if (self->m_ws->got_binary()) {
                    // The read goes on until the peer answers the close.
                    self->refuse("The peer sent a binary message; only text is accepted.");
                    continue;
                }
                if (self->m_callbacks.onMessage)
                    self->m_callbacks.onMessage(beast::buffers_to_string(buffer.data()));
            }
        } catch (const boost::system::system_error& error) {
            failure = error.code();
        }
        self->finish(failure);
    }

    // On the I/O thread, before anything else touches the stream. A TLS stream takes the
    // transport's settings, made now if this is the first connection to need them.
    void makeStream()
    {
        if constexpr (IsTls) {
            m_tls = m_tlsSource();
            m_ws.emplace(m_ioc, *m_tls);
        } else {
            m_ws.emplace(m_ioc);
        }
        m_tlsSource = nullptr;
        if (m_closing)
            throw boost::system::system_error(asio::error::operation_aborted);
    }

    void closeSocket()
    {
        if (!m_ws)
            return;
        beast::error_code ignored;
        beast::get_lowest_layer(*m_ws).socket().close(ignored);
    }

    asio::awaitable<void> openConnection()
    {
        auto& ws = *m_ws;
        tcp::resolver resolver(m_ioc);
        auto endpoints = co_await resolver.async_resolve(m_target.host, std::to_string(m_target.port), asio::use_awaitable);
        if (m_closing)
            throw boost::system::system_error(asio::error::operation_aborted);
        auto& lowest = beast::get_lowest_layer(ws);
        lowest.expires_after(connectTimeout);
        co_await lowest.async_connect(endpoints, asio::use_awaitable);
        // Events are small and must not wait for a delayed acknowledgement.
        lowest.socket().set_option(tcp::no_delay(true));
        if constexpr (IsTls) {
            if (!SSL_set_tlsext_host_name(ws.next_layer().native_handle(), m_target.host.c_str()))
                throw boost::system::system_error(beast::error_code(static_cast<int>(::ERR_get_error()), asio::error::get_ssl_category()));
            ws.next_layer().set_verify_mode(asio::ssl::verify_peer);
            ws.next_layer().set_verify_callback(asio::ssl::host_name_verification(m_target.host));
            co_await ws.next_layer().async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
        }
        lowest.expires_never();
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
        // The service's messages are a few kilobytes at most: it relays client events of 10 KB
        // at most. A message over 1 MiB ends the connection (close code 1009) and the client
        // reconnects; only a service that breaks its own limit could send one.
        ws.read_message_max(1 << 20);
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::pong && m_callbacks.onPong && m_protocolError.empty())
                m_callbacks.onPong();
        });
        ws.set_option(websocket::stream_base::decorator([](websocket::request_type& request) {
            request.set(beast::http::field::user_agent, "platform-realtime");
        }));
        std::string host = m_target.host;
        bool defaultPort = (m_target.tls && m_target.port == 443) || (!m_target.tls && m_target.port == 80);
        if (!defaultPort)
            host += ":" + std::to_string(m_target.port);
        co_await ws.async_handshake(host, m_target.path, asio::use_awaitable);
    }

    void refuse(std::string text)
    {
        m_protocolError = std::move(text);
        if (m_closing)
            return;
        m_closing = true;
        withoutControlCallback();
        m_ws->async_close(websocket::close_reason(websocket::close_code::unknown_data),
            [self = this->shared_from_this()](beast::error_code ec) {
                if (ec)
                    self->closeSocket();
            });
    }

    // Before this side starts a close. With a control callback, a read that finds a control frame
    // already buffered defers itself while it holds the stream's read lock; a close started
    // meanwhile sends its frame, keeps the write lock and waits for the read lock, and if that
    // frame was the peer's close the read then waits for the write lock: neither ever finishes,
    // and with nothing left on the socket no time-out ends them. Nothing here needs a control
    // frame once this side closes (pongs are not delivered then).
    void withoutControlCallback() { m_ws->control_callback(); }

    void writeNext()
    {
        m_writing = true;
        m_ws->text(true);
        m_ws->async_write(asio::buffer(m_outbox.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->m_writing = false;
            if (ec)
                return; // the read loop reports the broken connection
            self->m_outbox.pop_front();
            if (!self->m_outbox.empty() && !self->m_finished)
                self->writeNext();
        });
    }

    void finish(beast::error_code failure)
    {
        if (m_finished)
            return;
        m_finished = true;
        // A close this side started ends the pending read as aborted once the peer's answering
        // close frame has come and the link is down: the close handshake completed all the same.
        if (failure == asio::error::operation_aborted && m_closeSent && m_ws->reason().code != websocket::close_code::none)
            failure = websocket::error::closed;
        CloseStatus status;
        status.wasOpen = m_open;
        if (failure == websocket::error::closed) {
            auto reason = m_ws->reason();
            status.code = reason.code == websocket::close_code::none ? 1005 : static_cast<int>(reason.code);
            status.reason = std::string(reason.reason.data(), reason.reason.size());
        } else if (failure) {
            status.failure = failure.message();
        }
        status.protocolError = m_protocolError;
        closeSocket();
        auto onClose = std::move(m_callbacks.onClose);
        m_callbacks = {};
        if (onClose)
            onClose(status);
    }

    asio::io_context& m_ioc;
    WebSocket::Target m_target;
    WebSocket::Callbacks m_callbacks;
    TlsContextSource m_tlsSource;
    // The TLS settings the stream was made with; kept as long as the stream.
    std::shared_ptr<asio::ssl::context> m_tls;
    // Made on the I/O thread when the connection starts.
    std::optional<websocket::stream<Stream>> m_ws;
    std::deque<std::string> m_outbox;
    bool m_open { false };
    bool m_writing { false };
    bool m_closing { false };
    // This side sent its close frame.
    bool m_closeSent { false };
    bool m_finished { false };
    bool m_pinging { false };
    // Why this side refused the peer; nothing is delivered after it.
    std::string m_protocolError;
};

}
