// The WebSocket transport below the realtime and video clients, against a peer of the test's own,
// in plain text and over TLS (the simulator's TLS side, with a certificate made for the test and
// trusted through the setting): binary messages, pings, closes (one crossing the peer's) and a
// link dropped without a close frame.

#include "RealtimeFixture.h"
#include "SelfSignedCertificate.h"

#include "Platform/realtime/WebSocket.h"
#include "PeerThreads.h"
#include "Upgrade.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

namespace realtimetest {

using platform::realtime::CloseStatus;
using platform::realtime::WebSocket;
using platform::realtime::WebSocketTransport;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// The transport's callbacks and the peers run on threads of their own: what they change, they
// wake the main queue for, whose waits then look again.
static void wakeMainQueue()
{
    platform::dispatch::mainQueue().wake();
}

// A peer at "/frames" that first sends `greeting` (text, or binary where the flag says so), then
// reads until the link ends, answering pings and the close as a WebSocket does, and notes how the
// link ended. One thread per connection, blocking calls. The parameter: over TLS.
class WebSocketFrameTest : public RealtimeTest
    , public testing::WithParamInterface<bool> {
protected:
    struct Frame {
        std::string text;
        bool binary { false };
    };

    void SetUp() override
    {
        auto certificate = testsupport::SelfSignedCertificate::forHost("localhost");
        if (GetParam())
            simulatorOptions.tls = servicesim::Options::Tls { certificate.certificatePem, certificate.keyPem };
        RealtimeTest::SetUp();
        if (GetParam()) {
            ASSERT_TRUE(platform::realtime::setTrustedAuthorities(certificate.certificatePem));
        }
        simulator->addUpgradeHandler("/frames", [this](tcp::socket socket, beast::http::request<beast::http::string_body> request) {
            auto connection = std::make_shared<std::pair<tcp::socket, beast::http::request<beast::http::string_body>>>(std::move(socket), std::move(request));
            m_peers.start([this, connection](size_t) { serve(std::move(connection->first), std::move(connection->second)); });
        });
        // The callbacks run on the transport's thread: each wakes the main queue, whose waits
        // look again.
        WebSocket::Callbacks callbacks;
        callbacks.onOpen = [this] {
            opened = true;
            wakeMainQueue();
        };
        callbacks.onMessage = [this](std::string text) {
            {
                std::lock_guard lock(m_mutex);
                m_messages.push_back(std::move(text));
            }
            wakeMainQueue();
        };
        callbacks.onPong = [this] {
            ++pongs;
            wakeMainQueue();
        };
        callbacks.onClose = [this](const CloseStatus& status) {
            {
                std::lock_guard lock(m_mutex);
                m_closed = status;
            }
            wakeMainQueue();
        };
        m_callbacks = std::move(callbacks);
    }

    void TearDown() override
    {
        socket.reset();
        transport.reset();
        m_peers.joinAll();
        RealtimeTest::TearDown();
    }

    void open()
    {
        transport = std::make_unique<WebSocketTransport>();
        if (GetParam())
            socket = transport->open({ "localhost", simulator->tlsPort(), "/frames", true }, m_callbacks);
        else
            socket = transport->open({ "127.0.0.1", simulator->port(), "/frames", false }, m_callbacks);
    }

    std::vector<std::string> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::optional<CloseStatus> closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }

    std::vector<Frame> greeting;
    std::atomic<bool> opened { false };
    std::atomic<unsigned> pings { 0 };
    std::atomic<unsigned> pongs { 0 };
    std::atomic<bool> peerDone { false };
    // How the peer saw the link end: the close code the client sent, or nothing without a close frame.
    std::optional<int> peerHeardClose;
    std::unique_ptr<WebSocketTransport> transport;
    std::shared_ptr<WebSocket> socket;

private:
    void serve(tcp::socket tcpSocket, beast::http::request<beast::http::string_body> request)
    {
        websocket::stream<tcp::socket> ws(std::move(tcpSocket));
        ws.control_callback([this](websocket::frame_type kind, beast::string_view) {
            if (kind == websocket::frame_type::ping)
                ++pings;
        });
        beast::error_code ec;
        ws.accept(request, ec);
        for (auto& frame : greeting) {
            if (ec)
                break;
            ws.binary(frame.binary);
            ws.write(boost::asio::buffer(frame.text), ec);
        }
        while (!ec) {
            beast::flat_buffer buffer;
            ws.read(buffer, ec);
        }
        {
            std::lock_guard lock(m_mutex);
            if (ec == websocket::error::closed)
                peerHeardClose = static_cast<int>(ws.reason().code);
        }
        peerDone = true;
        wakeMainQueue();
    }

    mutable std::mutex m_mutex;
    testsupport::PeerThreads m_peers;
    WebSocket::Callbacks m_callbacks;
    std::vector<std::string> m_messages;
    std::optional<CloseStatus> m_closed;
};

TEST_P(WebSocketFrameTest, ABinaryMessageClosesTheLinkWith1003AndNothingAfterItIsDelivered)
{
    greeting = { { "before" }, { "binary", true }, { "after" } };
    open();
    ASSERT_TRUE(runUntil([&] { return closed().has_value() && peerDone; }));
    EXPECT_EQ(messages(), std::vector<std::string> { "before" });
    EXPECT_FALSE(closed()->protocolError.empty());
    EXPECT_EQ(peerHeardClose, 1003);
}

TEST_P(WebSocketFrameTest, APingIsAnsweredByAPong)
{
    open();
    ASSERT_TRUE(runUntil([&] { return opened.load(); }));
    socket->ping();
    ASSERT_TRUE(runUntil([&] { return pongs.load() == 1; }));
    EXPECT_EQ(pings.load(), 1u);
    socket->close(1000, {});
    ASSERT_TRUE(runUntil([&] { return closed().has_value() && peerDone; }));
    EXPECT_TRUE(closed()->protocolError.empty());
    EXPECT_EQ(peerHeardClose, 1000);
}

TEST_P(WebSocketFrameTest, ACloseThisSideStartsEndsInOrderOnBothSides)
{
    greeting = { { "hello" } };
    open();
    ASSERT_TRUE(runUntil([&] { return messages().size() == 1; }));
    socket->close(1000, {});
    ASSERT_TRUE(runUntil([&] { return closed().has_value() && peerDone; }));
    EXPECT_TRUE(closed()->wasOpen);
    EXPECT_EQ(closed()->code, 1000);
    EXPECT_EQ(closed()->failure, "") << "the close handshake completed";
    EXPECT_EQ(peerHeardClose, 1000);
}


// Two links through one transport to peers at "/crossing". The first peer, when the test says
// so, sends "last" and its own close frame in one write, stops sending and reads until the link
// ends; the second says "busy" at once, and the client's handler of it holds the transport's I/O
// thread until the test lets it go.
class CrossingCloseTest : public RealtimeTest {
protected:
    void SetUp() override
    {
        RealtimeTest::SetUp();
        simulator->addUpgradeHandler("/crossing", [this](tcp::socket socket, beast::http::request<beast::http::string_body> request) {
            auto connection = std::make_shared<std::pair<tcp::socket, beast::http::request<beast::http::string_body>>>(std::move(socket), std::move(request));
            m_peers.start([this, connection](size_t earlier) { serve(earlier > 0, std::move(connection->first), std::move(connection->second)); });
        });
    }

    void TearDown() override
    {
        letGo();
        {
            std::lock_guard lock(m_mutex);
            m_send = true;
        }
        m_wake.notify_all();
        crossing.reset();
        busy.reset();
        transport.reset();
        m_peers.joinAll();
        RealtimeTest::TearDown();
    }

    std::shared_ptr<WebSocket> open(WebSocket::Callbacks callbacks)
    {
        return transport->open({ "127.0.0.1", simulator->port(), "/crossing", false }, std::move(callbacks));
    }
    // The crossing peer sends its message and close frame; whether they were written within 60 s.
    bool peerCloses()
    {
        {
            std::lock_guard lock(m_mutex);
            m_send = true;
        }
        m_wake.notify_all();
        std::unique_lock lock(m_mutex);
        return m_wake.wait_for(lock, std::chrono::seconds(60), [&] { return m_sent; });
    }
    // The client's handler of "busy" holds the I/O thread until this.
    void holdTheIoThread()
    {
        std::unique_lock lock(m_mutex);
        m_holding = true;
        m_wake.notify_all();
        wakeMainQueue();
        m_wake.wait(lock, [&] { return m_released; });
    }
    void letGo()
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }
    bool ioThreadHeld() const
    {
        std::lock_guard lock(m_mutex);
        return m_holding;
    }

    std::unique_ptr<WebSocketTransport> transport { std::make_unique<WebSocketTransport>() };
    std::shared_ptr<WebSocket> busy;
    std::shared_ptr<WebSocket> crossing;
    // Set by the crossing link's callbacks, which may still run while the fixture is torn down.
    std::atomic<bool> crossingOpen { false };
    std::atomic<bool> crossingClosed { false };
    std::atomic<bool> peerDone { false };

private:
    void serve(bool busyPeer, tcp::socket tcpSocket, beast::http::request<beast::http::string_body> request)
    {
        websocket::stream<tcp::socket> ws(std::move(tcpSocket));
        beast::error_code ec;
        ws.accept(request, ec);
        if (busyPeer) {
            ws.text(true);
            ws.write(boost::asio::buffer(std::string("busy")), ec);
            while (!ec) {
                beast::flat_buffer buffer;
                ws.read(buffer, ec);
            }
            return;
        }
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_send; });
        }
        // A text frame "last" and a close frame with 1000, unmasked as a server's are.
        const unsigned char frames[] = { 0x81, 4, 'l', 'a', 's', 't', 0x88, 2, 0x03, 0xe8 };
        boost::asio::write(ws.next_layer(), boost::asio::buffer(frames), ec);
        ws.next_layer().shutdown(tcp::socket::shutdown_send, ec);
        {
            std::lock_guard lock(m_mutex);
            m_sent = true;
        }
        m_wake.notify_all();
        char drain[256];
        while (!ec)
            ws.next_layer().read_some(boost::asio::buffer(drain), ec);
        peerDone = true;
        wakeMainQueue();
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    testsupport::PeerThreads m_peers;
    bool m_holding { false };
    bool m_released { false };
    bool m_send { false };
    bool m_sent { false };
};

TEST_F(CrossingCloseTest, AClosePostedWhileThePeersCloseWaitsBehindAMessageStillEndsTheLink)
{
    WebSocket::Callbacks crossingCallbacks;
    crossingCallbacks.onOpen = [this] {
        crossingOpen = true;
        wakeMainQueue();
    };
    crossingCallbacks.onClose = [this](const CloseStatus&) {
        crossingClosed = true;
        wakeMainQueue();
    };
    crossing = open(std::move(crossingCallbacks));
    ASSERT_TRUE(runUntil([&] { return crossingOpen.load(); }));

    WebSocket::Callbacks busyCallbacks;
    busyCallbacks.onMessage = [this](std::string) { holdTheIoThread(); };
    busy = open(std::move(busyCallbacks));
    ASSERT_TRUE(runUntil([&] { return ioThreadHeld(); }));

    // While the I/O thread is busy, this side closes and the peer's message and close arrive:
    // the client reads them only after its close frame has gone out.
    crossing->close(1000, {});
    ASSERT_TRUE(peerCloses()) << "the peer never sent its close";
    letGo();

    ASSERT_TRUE(runUntil([&] { return crossingClosed.load(); })) << "the close never finished";
    ASSERT_TRUE(runUntil([&] { return peerDone.load(); }));
}

TEST_P(WebSocketFrameTest, AnAbortDropsTheLinkWithoutACloseFrame)
{
    open();
    ASSERT_TRUE(runUntil([&] { return opened.load(); }));
    socket->ping();
    ASSERT_TRUE(runUntil([&] { return pongs.load() == 1; }));
    socket->abort();
    ASSERT_TRUE(runUntil([&] { return closed().has_value() && peerDone; }));
    EXPECT_FALSE(closed()->failure.empty()) << "the link ended without a close from the peer";
    EXPECT_FALSE(peerHeardClose) << "no close frame reached the peer";
}

INSTANTIATE_TEST_SUITE_P(Links, WebSocketFrameTest, testing::Bool(),
    [](const testing::TestParamInfo<bool>& info) { return info.param ? "Tls" : "Plain"; });

}
