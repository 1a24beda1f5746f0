#include "Platform/realtime/WebSocket.h"
#include "Platform/realtime/WebSocketOpen.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include <cassert>
#include <thread>

namespace platform::realtime {

namespace asio = boost::asio;
struct WebSocketTransport::Impl {
    asio::io_context ioc;
    asio::executor_work_guard<asio::io_context::executor_type> work { ioc.get_executor() };
    // Made on first use: setting up TLS is costly and plain connections (loopback) need none.
    std::unique_ptr<asio::ssl::context> tls;
    std::thread thread;

    asio::ssl::context& tlsContext()
    {
        if (!tls) {
            tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
            tls->set_default_verify_paths();
            tls->set_verify_mode(asio::ssl::verify_peer);
            tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2
                | asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        }
        return *tls;
    }
};

WebSocketTransport::WebSocketTransport()
    : m_impl(std::make_unique<Impl>())
{
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->ioc.run(); });
}

WebSocketTransport::~WebSocketTransport()
{
    m_impl->work.reset();
    m_impl->ioc.stop();
    // Destroyed from its own I/O thread the transport could not stop that thread.
    assert(!isIoThread());
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

bool WebSocketTransport::isIoThread() const
{
    return m_impl->thread.get_id() == std::this_thread::get_id();
}

std::shared_ptr<WebSocket> WebSocketTransport::open(const WebSocket::Target& target, WebSocket::Callbacks callbacks)
{
    if (target.tls)
        return detail::openTlsWebSocket(m_impl->ioc, m_impl->tlsContext(), target, std::move(callbacks));
    return detail::openPlainWebSocket(m_impl->ioc, target, std::move(callbacks));
}

}
