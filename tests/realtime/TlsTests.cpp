#include "RealtimeFixture.h"
#include "SelfSignedCertificate.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <atomic>
#include <thread>

namespace realtimetest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A TLS server for "localhost" whose certificate is self-signed: no system authority vouches for
// it. It records how each handshake ended.
class UntrustedTlsServer {
public:
    UntrustedTlsServer()
    {
        auto certificate = testsupport::SelfSignedCertificate::forHost("localhost");
        m_tls.use_certificate_chain(asio::buffer(certificate.certificatePem));
        m_tls.use_private_key(asio::buffer(certificate.keyPem), asio::ssl::context::pem);

        m_acceptor.open(tcp::v4());
        m_acceptor.bind({ asio::ip::make_address("127.0.0.1"), 0 });
        m_acceptor.listen();
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }

    ~UntrustedTlsServer()
    {
        m_io.stop();
        m_thread.join();
    }

    unsigned short port() const { return m_acceptor.local_endpoint().port(); }
    int failedHandshakes() const { return m_failed.load(); }

private:
    void accept()
    {
        m_acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error)
                return;
            auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), m_tls);
            stream->async_handshake(asio::ssl::stream_base::server, [this, stream](boost::system::error_code handshakeError) {
                if (handshakeError) {
                    ++m_failed;
                    // A wait on the count looks again.
                    platform::dispatch::mainQueue().wake();
                }
            });
            accept();
        });
    }

    asio::io_context m_io;
    asio::ssl::context m_tls { asio::ssl::context::tls_server };
    tcp::acceptor m_acceptor { m_io };
    std::thread m_thread;
    std::atomic<int> m_failed { 0 };
};

}

TEST_F(RealtimeTest, UntrustedCertificateFailsTheConnection)
{
    UntrustedTlsServer server;
    platform::realtime::setServiceEndpoint({ "localhost", server.port(), true });
    makeClient()->connect();
    runUntil([&] { return delegate->count("failed") == 1; });
    EXPECT_EQ(delegate->lastError->code, platform::realtime::ConnectionFailed);
    EXPECT_THAT(delegate->lastError->localizedDescription(), testing::HasSubstr("certificate verify failed"));
    runUntil([&] { return server.failedHandshakes() == 1; });
    EXPECT_EQ(client->state(), Client::State::Disconnected);
}

TEST_F(RealtimeTest, TlsEndpointThatSpeaksPlainTextFails)
{
    platform::realtime::setServiceEndpoint({ "127.0.0.1", simulator->port(), true });
    makeClient()->connect();
    runUntil([&] { return delegate->count("failed") == 1; });
    EXPECT_EQ(delegate->lastError->code, platform::realtime::ConnectionFailed);
    EXPECT_EQ(service().connectionsAccepted(), 0u);
}

}
