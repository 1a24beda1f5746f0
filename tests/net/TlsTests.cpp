/*
 * Checks that URLSession verifies TLS peers, using a loopback server whose self-signed certificate
 * is made for 127.0.0.1. A session with only system trust must refuse it. A session given the
 * certificate as an extra authority file must accept it. An https answer that redirects to plain
 * http must be refused before any connection reaches the listener. TlsServer serves connections
 * one at a time on its own thread. fetch blocks on a promise until the task's completion has run.
 */
#include "Platform/net/URLError.h"
#include "Platform/net/URLSession.h"

#include "BeyondLoopbackListener.h"
#include "SelfSignedCertificate.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <filesystem>
#include <future>
#include <optional>
#include <thread>

using namespace platform::net;
namespace asio = boost::asio;
namespace http = boost::beast::http;

namespace {

using Certificate = testsupport::SelfSignedCertificate;

// A TLS server on loopback that answers each connection's one request with "secure", or with a
// redirect to `location` when one is given.
class TlsServer {
public:
    explicit TlsServer(const Certificate& certificate, std::optional<std::string> location = std::nullopt)
        : m_location(std::move(location))
        , m_context(asio::ssl::context::tls_server)
        , m_acceptor(m_io, { asio::ip::make_address("127.0.0.1"), 0 })
    {
        // The server presents the PEM certificate chain and key from the generated certificate; a
        // client accepts it only if it trusts that certificate.
        m_context.use_certificate_chain(asio::buffer(certificate.certificatePem));
        m_context.use_private_key(asio::buffer(certificate.keyPem), asio::ssl::context::pem);
        // The thread starts only after the context and acceptor are ready, since serve uses both.
        m_thread = std::thread([this] { serve(); });
    }

    ~TlsServer()
    {
        // The flag must be set before the poke. The blocked accept then returns with the poke's
        // connection, and serve sees the flag and leaves instead of serving it.
        m_stopping = true;
        boost::system::error_code ignored;
        asio::ip::tcp::socket poke(m_io);
        poke.connect(m_acceptor.local_endpoint(), ignored);
        m_thread.join();
    }

    unsigned short port() const { return m_acceptor.local_endpoint().port(); }

private:
    void serve()
    {
        while (!m_stopping) {
            asio::ip::tcp::socket socket(m_io);
            boost::system::error_code error;
            m_acceptor.accept(socket, error);
            // The flag is checked after accept as well, so the destructor's poke connection is
            // never handshaken.
            if (error || m_stopping)
                return;
            asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), m_context);
            stream.handshake(asio::ssl::stream_base::server, error);
            if (error)
                continue; // the client refused the certificate
            boost::beast::flat_buffer buffer;
            http::request<http::string_body> request;
            http::read(stream, buffer, request, error);
            if (error)
                continue;
            // A location turns the answer into a 307 whose body is still "secure". Without one,
            // the answer is a 200.
            http::response<http::string_body> response(m_location ? http::status::temporary_redirect : http::status::ok, request.version());
            response.set(http::field::content_type, "text/plain");
            if (m_location)
                response.set(http::field::location, *m_location);
            response.body() = "secure";
            // keep_alive(false) makes each connection carry one exchange; the next request arrives
            // on a new connection through the loop.
            response.keep_alive(false);
            response.prepare_payload();
            http::write(stream, response, error);
            stream.shutdown(error);
        }
    }

    std::optional<std::string> m_location;
    asio::io_context m_io;
    asio::ssl::context m_context;
    asio::ip::tcp::acceptor m_acceptor;
    std::atomic<bool> m_stopping { false };
    std::thread m_thread;
};

struct Outcome {
    std::optional<Data> data;
    platform::foundation::OptionalError error;
};

// The certificate in a PEM file of its own, for a session that trusts it; removed with it.
struct TrustedAuthorityFile {
    explicit TrustedAuthorityFile(const Certificate& certificate)
        : path(std::filesystem::temp_directory_path() / ("zumi-test-ca-" + std::to_string(::getpid()) + ".pem"))
    {
        FILE* out = std::fopen(path.c_str(), "w");
        std::fwrite(certificate.certificatePem.data(), 1, certificate.certificatePem.size(), out);
        std::fclose(out);
    }
    ~TrustedAuthorityFile() { std::filesystem::remove(path); }
    std::filesystem::path path;
};

Outcome fetch(URLSession& session, const std::string& url)
{
    std::promise<Outcome> promise;
    // Capturing the promise by reference holds only because fetch waits on its future before
    // returning. The response argument is ignored.
    session.dataTaskWithRequest(URLRequest(*URL::withString(url)), [&](auto data, auto, auto error) {
        promise.set_value({ std::move(data), std::move(error) });
    })->resume();
    return promise.get_future().get();
}

}

TEST(Tls, PeersAreVerifiedAndATrustedAuthorityLetsThemIn)
{
    auto certificate = Certificate::forHost("127.0.0.1");
    TlsServer server(certificate);
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/";

    URLSession systemTrustOnly;
    auto refused = fetch(systemTrustOnly, url);
    // The refusal must come from certificate checking, reported as ServerCertificateUntrusted,
    // with no data handed back.
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, URLErrorCode::ServerCertificateUntrusted) << refused.error->userInfo.dump();
    EXPECT_FALSE(refused.data);

    TrustedAuthorityFile file(certificate);
    URLSession trusting(URLSessionConfiguration { .additionalCertificateAuthorities = file.path });
    auto accepted = fetch(trusting, url);
    EXPECT_FALSE(accepted.error) << (accepted.error ? accepted.error->userInfo.dump() : "");
    // The same server and URL now succeed, so only the trusted authority changed the outcome.
    EXPECT_EQ(accepted.data, "secure");
}

TEST(Tls, AnHttpsExchangeIsNeverRedirectedToPlainHttpNotEvenOnThisMachine)
{
    testsupport::BeyondLoopbackListener listener;
    auto certificate = Certificate::forHost("127.0.0.1");
    // The redirect target is the listener's plain-http address on loopback. The exchange itself is
    // https to a trusted server, so only the downgrade can cause the refusal.
    TlsServer server(certificate, listener.loopbackRoot() + "/taken");
    TrustedAuthorityFile file(certificate);
    URLSession trusting(URLSessionConfiguration { .additionalCertificateAuthorities = file.path });
    auto redirected = fetch(trusting, "https://127.0.0.1:" + std::to_string(server.port()) + "/");
    ASSERT_TRUE(redirected.error);
    EXPECT_EQ(redirected.error->code, URLErrorCode::AppTransportSecurityRequiresSecureConnection) << redirected.error->userInfo.dump();
    EXPECT_FALSE(redirected.data);
    // Zero accepted connections shows the refusal happened before the plain-http hop was even
    // attempted.
    EXPECT_EQ(listener.accepted(), 0u) << listener.received();
}
