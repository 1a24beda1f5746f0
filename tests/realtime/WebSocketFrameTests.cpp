// The WebSocket transport below the realtime and video clients, against a peer of the test's own:
// binary messages, pings and a link dropped without a close frame.

#include "RealtimeFixture.h"

#include "Platform/realtime/WebSocket.h"
#include "Upgrade.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>

namespace realtimetest {

using platform::realtime::CloseStatus;
using platform::realtime::WebSocket;
using platform::realtime::WebSocketTransport;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// A peer at "/frames" that first sends `greeting` (text, or binary where the flag says so), then
// reads until the link ends, answering pings and the close as a WebSocket does, and notes how the
// link ended. One thread per connection, blocking calls.
class WebSocketFrameTest : public RealtimeTest {
protected:
    struct Frame {
        std::string text;
        bool binary { false };
    };

    void SetUp() override
    {
        RealtimeTest::SetUp();
        simulator->addUpgradeHandler("/frames", [this](tcp::socket socket, beast::http::request<beast::http::string_body> request) {
            std::lock_guard lock(m_mutex);
            m_threads.emplace_back([this, socket = std::move(socket), request = std::move(request)]() mutable {
                serve(std::move(socket), std::move(request));
            });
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
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            threads = std::move(m_threads);
        }
        for (auto& thread : threads)
            thread.join();
        RealtimeTest::TearDown();
    }

    void open()
    {
        transport = std::make_unique<WebSocketTransport>();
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

    static void wakeMainQueue() { platform::dispatch::mainQueue().wake(); }

    mutable std::mutex m_mutex;
    std::vector<std::thread> m_threads;
    WebSocket::Callbacks m_callbacks;
    std::vector<std::string> m_messages;
    std::optional<CloseStatus> m_closed;
};

TEST_F(WebSocketFrameTest, ABinaryMessageClosesTheLinkWith1003AndNothingAfterItIsDelivered)
{
    greeting = { { "before" }, { "binary", true }, { "after" } };
    open();
    ASSERT_TRUE(runUntil([&] { return closed().has_value() && peerDone; }));
    EXPECT_EQ(messages(), std::vector<std::string> { "before" });
    EXPECT_FALSE(closed()->protocolError.empty());
    EXPECT_EQ(peerHeardClose, 1003);
}

TEST_F(WebSocketFrameTest, APingIsAnsweredByAPong)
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

TEST_F(WebSocketFrameTest, AnAbortDropsTheLinkWithoutACloseFrame)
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

}
