/*
 * Opens connections straight to the simulator's realtime server, below the client library.
 * RawConnection records every message on the transport's I/O thread under a mutex and wakes the
 * main queue. The fixture connects, signs private subscriptions with the service's key and secret,
 * and uses a ping and its pong as a barrier before counting answers. The last test goes down to a
 * bare TCP socket so the client can stop reading altogether.
 */
#include "RealtimeFixture.h"

#include "Platform/realtime/WebSocket.h"
#include "realtime/ChannelSignature.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <mutex>
#include <optional>

// The simulator's realtime server, spoken to frame by frame: what it answers to what a client of
// its own choosing sends.

namespace realtimetest {

using platform::realtime::CloseStatus;
using platform::realtime::WebSocket;
using platform::realtime::WebSocketTransport;
namespace asio = boost::asio;

namespace {

// A WebSocket to the simulator that sends what it is told and keeps every message it gets. One
// that answers pings does so on its own I/O thread, as soon as each arrives, whatever the test's
// thread is doing. What it keeps changes on that thread: it wakes the main queue, whose waits
// look again.
class RawConnection {
public:
    RawConnection(unsigned short port, std::string path, bool answersPings = false)
    {
        WebSocket::Callbacks callbacks;
        // Runs on the transport's I/O thread. Text that is not JSON is kept as a discarded value,
        // since parse throws nothing here, and event lookups skip it. The lock also covers
        // m_socket, which the constructor stores only after open returns, so a ping that arrives
        // before then is recorded but not answered.
        callbacks.onMessage = [this, answersPings](std::string text) {
            {
                std::lock_guard lock(m_mutex);
                auto message = Json::parse(text, nullptr, false);
                if (answersPings && m_socket && message.is_object() && message.value("event", "") == "pusher:ping")
                    m_socket->send(Json { { "event", "pusher:pong" }, { "data", Json::object() } }.dump());
                m_messages.push_back(std::move(message));
            }
            // The wake comes after the message is stored and the lock released, so a waiting test
            // finds it on its next look.
            platform::dispatch::mainQueue().wake();
        };
        callbacks.onClose = [this](const CloseStatus& status) {
            {
                std::lock_guard lock(m_mutex);
                m_closed = status;
            }
            platform::dispatch::mainQueue().wake();
        };
        auto socket = m_transport.open({ "127.0.0.1", port, std::move(path), false }, std::move(callbacks));
        std::lock_guard lock(m_mutex);
        m_socket = std::move(socket);
    }

    void send(const std::string& text) { m_socket->send(text); }
    void send(const Json& message) { m_socket->send(message.dump()); }

    // Returns copies of the messages whose event field equals name, in arrival order; non-object
    // messages never match.
    std::vector<Json> events(const std::string& name) const
    {
        std::lock_guard lock(m_mutex);
        std::vector<Json> found;
        for (auto& message : m_messages) {
            if (message.is_object() && message.value("event", "") == name)
                found.push_back(message);
        }
        return found;
    }
    size_t count(const std::string& name) const { return events(name).size(); }
    std::optional<CloseStatus> closed() const
    {
        std::lock_guard lock(m_mutex);
        return m_closed;
    }
    std::string socketId() const
    {
        auto established = events("pusher:connection_established");
        // The established event's data is itself JSON text, so it is parsed a second time to reach
        // socket_id; before that event arrives the result is empty.
        return established.empty() ? std::string() : Json::parse(established[0]["data"].get<std::string>())["socket_id"].get<std::string>();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Json> m_messages;
    std::optional<CloseStatus> m_closed;
    WebSocketTransport m_transport;
    std::shared_ptr<WebSocket> m_socket;
};

// The default query sends protocol 7, which the version test accepts; any other query is appended
// whole, an empty one included.
std::string appPath(const std::string& query = "?protocol=7&client=test&version=1")
{
    return std::string("/app/") + servicesim::RealtimeService::DefaultAppKey + query;
}

Json subscribe(const std::string& channel)
{
    return Json { { "event", "pusher:subscribe" }, { "data", { { "channel", channel } } } };
}

}

class ServiceStrictnessTest : public RealtimeTest {
protected:
    std::unique_ptr<RawConnection> connect(const std::string& path = appPath(), bool answersPings = false)
    {
        auto connection = std::make_unique<RawConnection>(simulator->port(), path, answersPings);
        // Ends on the handshake event or on a close, so a refused connection comes back closed
        // instead of failing the wait.
        EXPECT_TRUE(runUntil([&] { return connection->count("pusher:connection_established") == 1 || connection->closed(); }));
        return connection;
    }

    // A subscription to a private channel, signed as the authorisation endpoint would sign it.
    void subscribePrivate(RawConnection& connection, const std::string& channel)
    {
        // Signs the socket id and channel with the default app's key and secret, so the connection
        // must already be established.
        auto auth = servicesim::channelAuthorization(servicesim::RealtimeService::DefaultAppKey, servicesim::RealtimeService::DefaultAppSecret, connection.socketId(), channel);
        connection.send(Json { { "event", "pusher:subscribe" }, { "data", { { "channel", channel }, { "auth", auth } } } });
        ASSERT_TRUE(runUntil([&] { return connection.count("pusher_internal:subscription_succeeded") > 0; }));
    }

    // A ping answered proves that everything sent before it was handled.
    void roundTrip(RawConnection& connection)
    {
        // Counting pongs first keeps an earlier pong from ending the wait.
        auto pongs = connection.count("pusher:pong");
        connection.send(Json { { "event", "pusher:ping" }, { "data", Json::object() } });
        ASSERT_TRUE(runUntil([&] { return connection.count("pusher:pong") > pongs; }));
    }
};

TEST_F(ServiceStrictnessTest, ProtocolVersionIsRequiredAndChecked)
{
    struct Case {
        const char* query;
        int code;
    };
    // A missing protocol parameter closes with 4008, a value that is not a number or is empty with
    // 4006, and version 6 with 4007. Each close follows exactly one error event whose JSON-encoded
    // data carries the same code.
    std::vector<Case> cases {
        { "?client=test&version=1", 4008 },
        { "", 4008 },
        { "?protocol=seven", 4006 },
        { "?protocol=", 4006 },
        { "?protocol=6", 4007 },
    };
    for (auto& c : cases) {
        auto connection = connect(appPath(c.query));
        ASSERT_TRUE(runUntil([&] { return connection->closed().has_value(); })) << c.query;
        EXPECT_EQ(connection->closed()->code, c.code) << c.query;
        auto errors = connection->events("pusher:error");
        ASSERT_EQ(errors.size(), 1u) << c.query;
        EXPECT_EQ(Json::parse(errors[0]["data"].get<std::string>())["code"], c.code) << c.query;
    }
}

TEST_F(ServiceStrictnessTest, IdleConnectionIsPingedAndClosedWith4201WhenNoPongComes)
{
    // Pings after 100 ms without traffic, and closes 500 ms after a ping that got no answer.
    service().setIdleTimeouts(std::chrono::milliseconds(100), std::chrono::milliseconds(500));
    auto silent = connect();
    // The answering connection answers every ping as it arrives; the silent one answers none.
    auto answering = connect(appPath(), true);
    // Seven pings, each after 100 ms without a word, span more than a ping and its 500 ms wait:
    // by then the answering connection has outlived what closes a silent one.
    ASSERT_TRUE(runUntil([&] { return silent->closed().has_value() && answering->count("pusher:ping") >= 7; }));
    // The silent connection receives just one ping before its wait runs out.
    EXPECT_EQ(silent->count("pusher:ping"), 1u);
    EXPECT_EQ(silent->closed()->code, 4201);
    EXPECT_FALSE(answering->closed());
}

TEST_F(ServiceStrictnessTest, ChannelNamesAreChecked)
{
    auto connection = connect();
    // Empty, a space, 165 characters and non-ASCII bytes each draw one error. None creates a
    // channel, and the connection still accepts the valid 164-character name sent next.
    for (const std::string& name : std::vector<std::string> { std::string(), std::string("private-a b"), std::string(165, 'a'), std::string("caf\xc3\xa9") })
        connection->send(subscribe(name));
    roundTrip(*connection);
    EXPECT_EQ(connection->count("pusher:error"), 4u);
    EXPECT_EQ(connection->count("pusher_internal:subscription_succeeded"), 0u);
    EXPECT_EQ(service().channelCount(), 0u);
    connection->send(subscribe(std::string(164, 'a')));
    ASSERT_TRUE(runUntil([&] { return connection->count("pusher_internal:subscription_succeeded") == 1; }));
}

TEST_F(ServiceStrictnessTest, RefusedSignatureIsAnsweredAsTheHostedServiceAnswersIt)
{
    auto connection = connect();
    // The signature has the wrong form. The error has no channel field and a null code, and its
    // message names the socket id and channel that the digest covers. The connection stays open.
    connection->send(Json { { "event", "pusher:subscribe" }, { "data", { { "channel", "private-room" }, { "auth", "key:bad" } } } });
    ASSERT_TRUE(runUntil([&] { return connection->count("pusher:error") == 1; }));
    auto error = connection->events("pusher:error")[0];
    EXPECT_FALSE(error.contains("channel"));
    auto data = Json::parse(error["data"].get<std::string>());
    EXPECT_TRUE(data["code"].is_null());
    EXPECT_EQ(data["message"], "Invalid signature: Expected HMAC SHA256 hex digest of " + connection->socketId() + ":private-room, but got bad");
    EXPECT_FALSE(connection->closed());
}

TEST_F(ServiceStrictnessTest, FramesThatAreNotMessagesAreAnsweredWithAnError)
{
    auto connection = connect();
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    // Nesting in the frame, nesting inside a string, text that is not JSON, and a numeric event
    // name; each draws one error and none closes the connection.
    for (const std::string& frame : std::vector<std::string> { R"({"event":"client-x","channel":"private-a","data":)" + deep + "}",
             Json { { "event", "client-x" }, { "channel", "private-a" }, { "data", deep } }.dump(),
             std::string("not json"), std::string(R"({"event":5})") })
        connection->send(frame);
    roundTrip(*connection);
    EXPECT_EQ(connection->count("pusher:error"), 4u);
    EXPECT_FALSE(connection->closed());
}

TEST_F(ServiceStrictnessTest, ChannelsAreForgottenWhenTheirLastMemberLeaves)
{
    auto connection = connect();
    connection->send(subscribe("lobby"));
    // A client event to a channel nobody joined must not create it, so the count stays at the one
    // subscribed channel.
    connection->send(Json { { "event", "client-x" }, { "channel", "private-nowhere" }, { "data", "{}" } });
    roundTrip(*connection);
    EXPECT_EQ(service().channelCount(), 1u);
    connection->send(Json { { "event", "pusher:unsubscribe" }, { "data", { { "channel", "lobby" } } } });
    roundTrip(*connection);
    EXPECT_EQ(service().channelCount(), 0u);

    // Members added through the service itself follow the same rule: the last leave removes the
    // channel.
    service().join("presence-room", { { "doctor-1", Json::object() } });
    EXPECT_EQ(service().channelCount(), 1u);
    service().leave("presence-room", "doctor-1");
    EXPECT_EQ(service().channelCount(), 0u);

    subscribePrivate(*connection, "private-room");
    // Dropping the connection without unsubscribing must still remove its channel once the server
    // has closed it.
    connection.reset();
    ASSERT_TRUE(runUntil([&] { return service().openConnectionCount() == 0; }));
    EXPECT_EQ(service().channelCount(), 0u);
}

TEST_F(ServiceStrictnessTest, RecordsKeepOnlyTheLatestMessages)
{
    // With a limit of 5, the received log gets the subscribe, 8 client events and 12 pings, so its
    // last five are pings. The client-event log keeps events 3 to 7, so its last has i equal to 7.
    service().setRecordLimit(5);
    auto connection = connect();
    subscribePrivate(*connection, "private-room");
    for (int i = 0; i < 8; ++i)
        connection->send(Json { { "event", "client-tick" }, { "channel", "private-room" }, { "data", Json { { "i", i } }.dump() } });
    for (int i = 0; i < 12; ++i)
        roundTrip(*connection);
    auto messages = service().receivedMessages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages.back().event, "pusher:ping");
    auto events = service().clientEvents();
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events.back().data, (Json { { "i", 7 } }));
}

TEST_F(ServiceStrictnessTest, ReaderThatFallsFarBehindIsDisconnected)
{
    // A client that subscribes and then never reads: the service must not queue for it forever.
    asio::io_context io;
    // A bare TCP socket, because the WebSocket transport reads on its own thread; this one reads
    // the handshake answer and then nothing.
    asio::ip::tcp::socket socket(io);
    socket.connect({ asio::ip::make_address("127.0.0.1"), simulator->port() });
    // A hand-written upgrade request; the reply is read up to the blank line that ends its headers
    // and is not checked further.
    std::string handshake = "GET " + appPath() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                                 "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    asio::write(socket, asio::buffer(handshake));
    asio::streambuf response;
    asio::read_until(socket, response, "\r\n\r\n");
    // One masked text frame (a client's frames are masked; a zero mask leaves the bytes as they are).
    std::string text = subscribe("lobby").dump();
    ASSERT_LT(text.size(), 126u);
    // Per WebSocket framing, the first byte marks a final text frame. The second byte sets the
    // mask bit over the payload length, which fits in that byte only below 126, hence the
    // assertion. The four zero bytes are the mask.
    std::string frame = { '\x81', static_cast<char>(0x80 | text.size()), 0, 0, 0, 0 };
    asio::write(socket, asio::buffer(frame + text));
    ASSERT_TRUE(runUntil([&] { return service().subscribers("lobby").size() == 1; }));

    // Up to 5000 events of about 8000 bytes each, some 40 MB, for a reader that never reads; the
    // loop stops early once the server has dropped the connection.
    Json payload = { { "text", std::string(8000, 'x') } };
    for (int i = 0; i < 5000 && service().openConnectionCount() > 0; ++i)
        service().trigger("lobby", "doctor-1", "client-flood", payload);
    ASSERT_TRUE(runUntil([&] { return service().openConnectionCount() == 0; }));
    // Dropping the stalled reader also removes lobby, its only channel.
    EXPECT_EQ(service().channelCount(), 0u);
}

}
