#include "TlsFront.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>

namespace servicesim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto awaitResult = asio::as_tuple(asio::use_awaitable);

// The listener and what its connections share.
struct Front {
    explicit Front(asio::io_context& io)
        : acceptor(io)
    {
    }

    asio::ssl::context tls { asio::ssl::context::tls_server };
    tcp::acceptor acceptor;
    tcp::endpoint backend;
    TlsFront::Settings settings;
};

// One client's connection and its twin towards the simulator's plain side.
struct Link {
    Link(tcp::socket socket, std::shared_ptr<Front> front)
        : front(std::move(front))
        , client(std::move(socket), this->front->tls)
        , backend(client.get_executor())
        , deadline(client.get_executor())
    {
    }

    // Drops both connections at once; what is under way on either ends with an error.
    void drop()
    {
        boost::system::error_code ignored;
        client.next_layer().close(ignored);
        backend.close(ignored);
        deadline.cancel();
    }

    // Drops both connections unless they have ended by then.
    void dropAfter(std::chrono::milliseconds limit, const std::shared_ptr<Link>& self)
    {
        deadline.expires_after(limit);
        deadline.async_wait([weak = std::weak_ptr<Link>(self)](boost::system::error_code ec) {
            if (auto link = weak.lock(); link && !ec)
                link->drop();
        });
    }

    // Keeps the TLS settings the connection was made with.
    std::shared_ptr<Front> front;
    asio::ssl::stream<tcp::socket> client;
    tcp::socket backend;
    asio::steady_timer deadline;
};

// The client's bytes to the simulator. The client's close_notify shuts the simulator's side down
// for sending, as a client's own TCP shutdown would; a broken TLS link drops both.
asio::awaitable<void> clientToBackend(std::shared_ptr<Link> link)
{
    std::array<char, 16 * 1024> buffer;
    for (;;) {
        auto [readError, count] = co_await link->client.async_read_some(asio::buffer(buffer), awaitResult);
        if (readError) {
            boost::system::error_code ignored;
            if (readError == asio::error::eof)
                link->backend.shutdown(tcp::socket::shutdown_send, ignored);
            else
                link->drop();
            co_return;
        }
        auto [writeError, written] = co_await asio::async_write(link->backend, asio::buffer(buffer.data(), count), awaitResult);
        if (writeError) {
            link->drop();
            co_return;
        }
    }
}

// The simulator's bytes to the client. When the simulator has sent all it will, the TLS link is
// closed in good order (close_notify both ways, within the close timeout); a simulator that
// drops its side drops the client.
asio::awaitable<void> backendToClient(std::shared_ptr<Link> link, std::chrono::milliseconds closeTimeout)
{
    std::array<char, 16 * 1024> buffer;
    for (;;) {
        auto [readError, count] = co_await link->backend.async_read_some(asio::buffer(buffer), awaitResult);
        if (readError) {
            if (readError != asio::error::eof) {
                link->drop();
                co_return;
            }
            // The client's close_notify, which this waits for, also ends the other direction.
            link->dropAfter(closeTimeout, link);
            auto [shutdownError] = co_await link->client.async_shutdown(awaitResult);
            if (shutdownError && shutdownError != asio::error::eof)
                link->drop();
            co_return;
        }
        auto [writeError, written] = co_await asio::async_write(link->client, asio::buffer(buffer.data(), count), awaitResult);
        if (writeError) {
            link->drop();
            co_return;
        }
    }
}

asio::awaitable<void> serve(std::shared_ptr<Front> front, tcp::socket socket)
{
    boost::system::error_code ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    auto backend = front->backend;
    auto closeTimeout = front->settings.closeTimeout;
    auto link = std::make_shared<Link>(std::move(socket), std::move(front));
    link->dropAfter(link->front->settings.handshakeTimeout, link);
    auto [handshakeError] = co_await link->client.async_handshake(asio::ssl::stream_base::server, awaitResult);
    if (handshakeError) {
        link->drop();
        co_return;
    }
    auto [connectError] = co_await link->backend.async_connect(backend, awaitResult);
    if (connectError) {
        link->drop();
        co_return;
    }
    link->deadline.cancel();
    link->backend.set_option(tcp::no_delay(true), ignored);
    auto executor = link->client.get_executor();
    asio::co_spawn(executor, clientToBackend(link), asio::detached);
    asio::co_spawn(executor, backendToClient(link, closeTimeout), asio::detached);
}

void accept(const std::shared_ptr<Front>& front)
{
    front->acceptor.async_accept([weak = std::weak_ptr<Front>(front)](boost::system::error_code error, tcp::socket socket) {
        auto front = weak.lock();
        if (!front || error == asio::error::operation_aborted || !front->acceptor.is_open())
            return;
        if (!error) {
            auto executor = socket.get_executor();
            asio::co_spawn(executor, serve(front, std::move(socket)), asio::detached);
        }
        accept(front);
    });
}

}

struct TlsFront::State : Front {
    using Front::Front;
};

TlsFront::TlsFront(asio::io_context& io, Settings settings, const std::string& address, unsigned short port)
    : m_state(std::make_shared<State>(io))
{
    auto& tls = m_state->tls;
    tls.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 | asio::ssl::context::no_sslv3
        | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
    tls.use_certificate_chain(asio::buffer(settings.certificateChainPem));
    tls.use_private_key(asio::buffer(settings.privateKeyPem), asio::ssl::context::pem);
    m_state->backend = tcp::endpoint(asio::ip::make_address(settings.backendAddress), settings.backendPort);
    m_state->settings = std::move(settings);

    auto& acceptor = m_state->acceptor;
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    accept(m_state);
}

TlsFront::~TlsFront()
{
    boost::system::error_code ignored;
    m_state->acceptor.close(ignored);
}

unsigned short TlsFront::port() const
{
    return m_state->acceptor.local_endpoint().port();
}

}
