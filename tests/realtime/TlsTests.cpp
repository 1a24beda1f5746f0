/*
 * Tests the realtime client's TLS connections: refusal of certificates no trusted authority
 * vouches for, a TLS endpoint that answers in plain text, a fully trusted exchange and close,
 * loading the system's authorities without holding the main thread, and a clean process exit
 * during TLS set-up. UntrustedTlsServer runs its own io_context on a thread and counts failed
 * handshakes, waking the main queue so that runUntil re-checks its condition. RealtimeTlsTest
 * turns on the simulator's TLS before the base set-up and points the client at
 * simulator->tlsPort() after it. The last test checks which PEM input setTrustedAuthorities
 * accepts.
 */
#include "RealtimeFixture.h"
#include "SelfSignedCertificate.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace realtimetest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A TLS server for "localhost" whose certificate is self-signed: no system authority vouches for
// it. It records how each handshake ended.
class UntrustedTlsServer {
public:
    // The certificate and key go into the context before any connection is accepted. accept() is
    // queued before m_io.run() starts, so run() has pending work and does not return at once.
    UntrustedTlsServer()
    {
        // A fresh certificate is made for each server, so none of the client's trusted authorities
        // can cover it.
        auto certificate = testsupport::SelfSignedCertificate::forHost("localhost");
        m_tls.use_certificate_chain(asio::buffer(certificate.certificatePem));
        m_tls.use_private_key(asio::buffer(certificate.keyPem), asio::ssl::context::pem);

        m_acceptor.open(tcp::v4());
        // Port 0 lets the system pick a free port; port() reads back the one it chose.
        m_acceptor.bind({ asio::ip::make_address("127.0.0.1"), 0 });
        m_acceptor.listen();
        accept();
        m_thread = std::thread([this] { m_io.run(); });
    }

    // stop() is needed before join(): accept() always re-arms itself, so run() would otherwise
    // never return.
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
        // On an accept error, for example once the io_context is stopped, the handler returns
        // without re-arming, which ends the accept loop.
        m_acceptor.async_accept([this](boost::system::error_code error, tcp::socket socket) {
            if (error)
                return;
            // The shared_ptr is captured by the handshake handler, which keeps the stream alive
            // until that handler runs.
            auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), m_tls);
            stream->async_handshake(asio::ssl::stream_base::server, [this, stream](boost::system::error_code handshakeError) {
                if (handshakeError) {
                    ++m_failed;
                    // A wait on the count looks again.
                    platform::dispatch::mainQueue().wake();
                }
            });
            // The next accept is armed at once, without waiting for the handshake, so several
            // connections can be in progress at the same time.
            accept();
        });
    }

    asio::io_context m_io;
    asio::ssl::context m_tls { asio::ssl::context::tls_server };
    tcp::acceptor m_acceptor { m_io };
    std::thread m_thread;
    // m_failed is atomic because the server thread increments it while the test thread reads it
    // through failedHandshakes().
    std::atomic<int> m_failed { 0 };
};

}

TEST_F(RealtimeTest, UntrustedCertificateFailsTheConnection)
{
    UntrustedTlsServer server;
    platform::realtime::setServiceEndpoint({ "localhost", server.port(), true });
    makeClient()->connect();
    // The client reports its failure first. The server's failed handshake is counted on its own
    // thread and may land later, so it gets a separate wait.
    runUntil([&] { return delegate->count("failed") == 1; });
    EXPECT_EQ(delegate->lastError->code, platform::realtime::ConnectionFailed);
    EXPECT_THAT(delegate->lastError->localizedDescription(), testing::HasSubstr("certificate verify failed"));
    runUntil([&] { return server.failedHandshakes() == 1; });
    EXPECT_EQ(client->state(), Client::State::Disconnected);
}

// The TLS flag is on, but the port is the simulator's plain one, so the handshake cannot complete
// and the service records no accepted connection.
TEST_F(RealtimeTest, TlsEndpointThatSpeaksPlainTextFails)
{
    platform::realtime::setServiceEndpoint({ "127.0.0.1", simulator->port(), true });
    makeClient()->connect();
    runUntil([&] { return delegate->count("failed") == 1; });
    EXPECT_EQ(delegate->lastError->code, platform::realtime::ConnectionFailed);
    EXPECT_EQ(service().connectionsAccepted(), 0u);
}

// The simulator serving TLS as well, for "localhost", with a certificate made for the test: no
// system authority vouches for it.
class RealtimeTlsTest : public RealtimeTest {
protected:
    // simulatorOptions is filled before the base SetUp() runs. The endpoint is set only
    // afterwards, once simulator->tlsPort() can be read.
    void SetUp() override
    {
        simulatorOptions.tls = servicesim::Options::Tls { certificate.certificatePem, certificate.keyPem };
        RealtimeTest::SetUp();
        platform::realtime::setServiceEndpoint({ "localhost", simulator->tlsPort(), true });
    }

    // The member is initialised at construction, before SetUp(), so the simulator serves this
    // certificate and tests can trust the same one.
    testsupport::SelfSignedCertificate certificate = testsupport::SelfSignedCertificate::forHost("localhost");
};

TEST_F(RealtimeTlsTest, ATrustedAuthorityConnectsExchangesAndClosesInOrder)
{
    // The simulator's own certificate becomes the only trusted authority, so verification succeeds
    // for "localhost".
    ASSERT_TRUE(platform::realtime::setTrustedAuthorities(certificate.certificatePem));
    servicesim::RealtimeService::VirtualMember doctor;
    doctor.member = { "doctor-1", Json { { "name", "Dr. Test" } } };
    service().join("presence-room", doctor);
    connectedClient();
    auto channel = subscribed("presence-room");
    ASSERT_TRUE(channel->isSubscribed());

    std::optional<Json> heard;
    channel->bind("client-start_call", [&](const platform::realtime::Event& event) { heard = event.data; });
    service().trigger("presence-room", "doctor-1", "client-start_call", Json { { "id", 42 } });
    runUntil([&] { return heard.has_value(); });
    EXPECT_EQ(*heard, (Json { { "id", 42 } }));
    EXPECT_TRUE(channel->trigger("client-status_update", Json { { "muted", true } }));
    // The wait is for two client events, and the status update is checked as the second one.
    runUntil([&] { return service().clientEvents().size() == 2; });
    EXPECT_EQ(service().clientEvents()[1].data, (Json { { "muted", true } }));

    client->disconnect();
    runUntil([&] { return !service().closeCodesHeard().empty(); });
    // The comparison with a one-element vector means exactly one close, with code 1000, reached
    // the service.
    EXPECT_EQ(service().closeCodesHeard(), std::vector<int> { 1000 });
}

TEST_F(RealtimeTlsTest, TheSystemsAuthoritiesAreLoadedOffTheMainThread)
{
    // The system's authorities come from a pipe that gives them only once connect() has returned:
    // read on the main thread, they would hold it until the feeder gives up waiting.
    auto authorities = dataDirectory() / "authorities.pem";
    // Opening a FIFO for reading blocks until a writer opens it. The feeder opens it only after
    // connect() has returned, so a read on the main thread would block there.
    ASSERT_EQ(::mkfifo(authorities.c_str(), 0600), 0);
    // The variable as it was comes back when the test ends, however it ends.
    struct SystemAuthorities {
        // The constructor saves any existing SSL_CERT_FILE and then points it at the pipe; the
        // destructor restores the saved value or unsets the variable.
        explicit SystemAuthorities(const char* file)
        {
            if (const char* before = std::getenv("SSL_CERT_FILE"))
                previous = before;
            ::setenv("SSL_CERT_FILE", file, 1);
        }
        ~SystemAuthorities()
        {
            if (previous)
                ::setenv("SSL_CERT_FILE", previous->c_str(), 1);
            else
                ::unsetenv("SSL_CERT_FILE");
        }
        std::optional<std::string> previous;
    } fromThePipe(authorities.c_str());
    std::mutex mutex;
    std::condition_variable changed;
    bool connectReturned = false;
    bool mainThreadHeld = false;
    bool readerCame = false;
    std::thread feeder([&] {
        {
            std::unique_lock lock(mutex);
            // wait_for with a predicate returns false only on timeout. mainThreadHeld therefore
            // becomes true only if connect() did not return within 60 s.
            mainThreadHeld = !changed.wait_for(lock, std::chrono::seconds(60), [&] { return connectReturned; });
        }
        // The pipe opens for writing once a reader has it open: the TLS set-up, within 60 s.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int fd = -1;
        // A non-blocking write-only open of a FIFO fails with ENXIO while no reader has it open.
        // It is retried every millisecond until a reader appears or the deadline passes.
        while ((fd = ::open(authorities.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd < 0)
            return;
        readerCame = true;
        ::fcntl(fd, F_SETFL, 0);
        const std::string& pem = certificate.certificatePem;
        // The loop resumes after partial writes and after EINTR; any other failure stops it, and
        // the reader then sees a short file.
        for (size_t written = 0; written < pem.size();) {
            auto n = ::write(fd, pem.data() + written, pem.size() - written);
            if (n <= 0 && errno != EINTR)
                break;
            if (n > 0)
                written += static_cast<size_t>(n);
        }
        ::close(fd);
    });
    makeClient()->connect();
    {
        std::lock_guard lock(mutex);
        connectReturned = true;
    }
    changed.notify_all();
    // The feeder is joined before readerCame is read, so the flag it set is visible here.
    feeder.join();
    ASSERT_TRUE(readerCame) << "the TLS set-up never opened the system's authorities";
    // Waiting for either outcome keeps a failed connection from hanging the test; the checks below
    // tell the two apart.
    runUntil([&] { return client->isConnected() || delegate->count("failed") > 0; });
    EXPECT_FALSE(mainThreadHeld) << "connect() waited for the system's authorities";
    EXPECT_TRUE(client->isConnected()) << "the authorities from the pipe were used";
}

// Under the "threadsafe" style the death test re-executes the test binary for its child, so
// threads already running in the parent do not disturb it.
TEST_F(RealtimeTlsTest, AProcessThatEndsWhileTlsIsSetUpEndsCleanly)
{
    // The process ends at once, while the transport's thread loads the system's authorities:
    // OpenSSL's own exit handler must not take it down under that thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The transport and socket are created with new and never deleted, so no destructor of theirs
    // runs. The transport's thread is still live when std::exit runs the exit handlers, and the
    // child must exit with code 0.
    EXPECT_EXIT(
        {
            static auto* transport = new platform::realtime::WebSocketTransport;
            static auto* socket = new std::shared_ptr<platform::realtime::WebSocket>(transport->open({ "localhost", simulator->tlsPort(), "/", true }, {}));
            std::exit(socket ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

struct RefusalCase {
    const char* what;
    // Which certificate is trusted: the service's own, another one, or none.
    enum class Trust { Service, Other, None } trust;
    const char* host;
};

// googletest uses PrintTo to show each parameter, so a failure is reported with the case's
// description.
void PrintTo(const RefusalCase& param, std::ostream* out)
{
    *out << param.what;
}

class TlsRefusalTest : public RealtimeTlsTest
    , public testing::WithParamInterface<RefusalCase> { };

TEST_P(TlsRefusalTest, AServiceThatCannotBeVerifiedIsRefused)
{
    auto [what, trust, host] = GetParam();
    if (trust == RefusalCase::Trust::Service) {
        ASSERT_TRUE(platform::realtime::setTrustedAuthorities(certificate.certificatePem));
    }
    if (trust == RefusalCase::Trust::Other) {
        ASSERT_TRUE(platform::realtime::setTrustedAuthorities(testsupport::SelfSignedCertificate::forHost("localhost").certificatePem));
    }
    platform::realtime::setServiceEndpoint({ host, simulator->tlsPort(), true });
    makeClient()->connect();
    runUntil([&] { return delegate->count("failed") == 1; });
    EXPECT_EQ(delegate->lastError->code, platform::realtime::ConnectionFailed);
    EXPECT_THAT(delegate->lastError->localizedDescription(), testing::HasSubstr("certificate verify failed"));
    EXPECT_EQ(client->state(), Client::State::Disconnected);
    EXPECT_EQ(service().connectionsAccepted(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, TlsRefusalTest,
    testing::Values(RefusalCase { "no authority vouches for the certificate", RefusalCase::Trust::None, "localhost" },
        RefusalCase { "another authority is trusted", RefusalCase::Trust::Other, "localhost" },
        RefusalCase { "the certificate names another host", RefusalCase::Trust::Service, "127.0.0.1" }));

// setTrustedAuthorities either takes the whole input or rejects it and keeps the earlier setting.
// Each case starts from a reset followed by trusting `second`, so a rejection shows up as `second`
// still being in place.
TEST(TrustedAuthorities, OnlyWholeCertificatesAreTaken)
{
    auto first = testsupport::SelfSignedCertificate::forHost("localhost");
    auto second = testsupport::SelfSignedCertificate::forHost("127.0.0.1");
    // A line of the body left out: the certificate inside is cut short.
    auto damaged = first.certificatePem;
    // This is the position of the third newline, the end of the PEM's third line.
    auto third = damaged.find('\n', damaged.find('\n', damaged.find('\n') + 1) + 1);
    // This removes the whole fourth line, newline included. For example, in "A\nB\nC\nDDDD\nE" the
    // third newline is at index 5 and the next at 10, so erase(6, 5) removes "DDDD\n".
    damaged.erase(third + 1, damaged.find('\n', third + 1) - third);
    struct Case {
        const char* what;
        std::string pem;
        bool taken;
    };
    const Case cases[] = {
        { "one certificate", first.certificatePem, true },
        { "two certificates", first.certificatePem + second.certificatePem, true },
        { "nothing", "", false },
        { "no certificate", "not a certificate", false },
        { "a private key", first.keyPem, false },
        { "a damaged certificate", damaged, false },
        { "a certificate and a damaged one", second.certificatePem + damaged, false },
    };
    for (auto& c : cases) {
        platform::realtime::resetTrustedAuthorities();
        ASSERT_TRUE(platform::realtime::setTrustedAuthorities(second.certificatePem));
        EXPECT_EQ(platform::realtime::setTrustedAuthorities(c.pem), c.taken) << c.what;
        EXPECT_EQ(platform::realtime::trustedAuthorities(), c.taken ? c.pem : second.certificatePem) << c.what;
    }
    // The reset clears the process-wide setting, so later tests start with no trusted authorities.
    platform::realtime::resetTrustedAuthorities();
}

}
