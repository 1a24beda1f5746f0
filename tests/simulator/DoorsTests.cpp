#include "KitTest.h"
#include "SelfSignedCertificate.h"

#include "RestRoutes.h"
#include "ServiceSimulator.h"
#include "SimulatorProcess.h"
#include "realtime/ChannelSignature.h"
#include "realtime/RealtimeService.h"
#include "video/VideoService.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The simulator as someone who does not belong would try it: channels and video visits of other
// customers, expired tokens, the debug record without its secret, requests that never finish,
// readers that never read.

using namespace servicesim;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

constexpr auto kWaitLimit = std::chrono::seconds(10);

// Runs the context until `done` or the wait limit; false when the limit came first.
bool runUntilDone(asio::io_context& io, const bool& done)
{
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    io.restart();
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (io.run_one_until(deadline) == 0)
            io.restart();
    }
    return done;
}

// One HTTP exchange; the status and the body.
std::pair<unsigned, std::string> exchange(unsigned short port, http::request<http::string_body> request)
{
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.connect(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    request.set(http::field::host, "127.0.0.1");
    request.prepare_payload();
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response<http::string_body> response;
    bool done = false;
    beast::error_code error;
    http::async_read(stream, buffer, response, [&](beast::error_code ec, size_t) {
        error = ec;
        done = true;
    });
    if (!runUntilDone(io, done) || error)
        testsupport::stopTest("no answer from the simulator");
    return { response.result_int(), response.body() };
}

// A WebSocket client that reads only when told to, with a receive buffer as small as asked (a
// reader that falls behind). Every wait is bounded.
class Client {
public:
    Client(unsigned short port, const std::string& target, int receiveBuffer = 0)
        : m_ws(m_io)
    {
        auto& socket = beast::get_lowest_layer(m_ws).socket();
        socket.open(asio::ip::tcp::v4());
        if (receiveBuffer > 0)
            socket.set_option(asio::socket_base::receive_buffer_size(receiveBuffer));
        socket.connect({ asio::ip::make_address("127.0.0.1"), port });
        m_ws.handshake("127.0.0.1", target);
        m_ws.read_message_max(2 << 20);
    }

    void send(const Json& message) { m_ws.write(asio::buffer(message.dump())); }

    // The next message; nothing once the service closed the connection (closeCode() says how).
    std::optional<Json> read()
    {
        beast::flat_buffer buffer;
        bool done = false;
        beast::error_code error;
        m_ws.async_read(buffer, [&](beast::error_code ec, size_t) {
            error = ec;
            done = true;
        });
        if (!runUntilDone(m_io, done))
            testsupport::stopTest("the service neither sent nor closed");
        if (error) {
            m_closeCode = m_ws.reason().code;
            return std::nullopt;
        }
        return Json::parse(beast::buffers_to_string(buffer.data()), nullptr, false);
    }

    // The next message with this "event" (realtime) or "type" (video), skipping the others.
    std::optional<Json> readUntil(const std::string& kind)
    {
        while (auto message = read()) {
            if (message->value("event", "") == kind || message->value("type", "") == kind)
                return message;
        }
        return std::nullopt;
    }

    int closeCode() const { return m_closeCode; }

private:
    asio::io_context m_io;
    websocket::stream<beast::tcp_stream> m_ws;
    int m_closeCode { 0 };
};

// Sends a flood of 400 messages with `send` while `fast` reads on a thread of its own, in batches
// of 5 that it keeps up with (each waited for, within the wait limit): readers that do not read
// fall further behind. How many of the flood's messages (`isFlood`) `fast` received; when it does
// not keep up, the test fails and `giveUp` ends the connections.
int floodWhileOneReaderKeepsUp(Client& fast, const std::function<bool(const Json&)>& isFlood, const std::function<void()>& send, const std::function<void()>& giveUp)
{
    std::atomic<int> received = 0;
    std::thread reader([&] {
        // A read that runs out of time has failed the test; the loop below sees the reader stop.
        try {
            while (received < 400) {
                auto message = fast.read();
                if (!message)
                    return;
                if (isFlood(*message))
                    ++received;
            }
        } catch (const std::exception&) {
        }
    });
    for (int i = 0; i < 400; ++i) {
        if (i % 5 == 0) {
            auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
            while (received < i - 5 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            if (received < i - 5) {
                ADD_FAILURE() << "the reader did not keep up";
                giveUp();
                break;
            }
        }
        send();
    }
    reader.join();
    return received;
}

std::string realtimePath()
{
    return std::string("/app/") + RealtimeService::DefaultAppKey + "?protocol=7&client=test&version=1";
}

class DoorsTest : public ::testing::Test {
protected:
    void SetUp() override { m_simulator.start(); }

    Customer customerWithCard(const std::string& email)
    {
        auto customer = m_simulator.store().createCustomer(Json { { "email", email }, { "first_name", "Ada" } }, "password1");
        customer.cards.push_back(m_simulator.store().makeCard("Visa", "4242", 3, 2040));
        customer.stripeCustomerId = "cus_" + std::to_string(customer.id);
        m_simulator.store().updateCustomer(customer);
        return customer;
    }

    // "/pusher/auth" for the customer: the status and the answer.
    std::pair<unsigned, std::string> authorise(const Customer& customer, const std::string& channel)
    {
        http::request<http::string_body> request { http::verb::post, "/pusher/auth", 11 };
        request.set(http::field::authorization, "Token token=" + customer.token);
        request.set(http::field::content_type, "application/x-www-form-urlencoded");
        request.body() = "socket_id=1234.5678&channel_name=" + channel;
        return exchange(m_simulator.port(), std::move(request));
    }

    // A call request of the customer: the transaction's id.
    long requestCall(const Customer& customer)
    {
        http::request<http::string_body> request { http::verb::post, m_simulator.options().apiPrefix + "/customer_transactions", 11 };
        request.set(http::field::authorization, "Token token=" + customer.token);
        request.set("white-labeling", "acme");
        request.set(http::field::content_type, "application/json");
        request.body() = "{}";
        auto [status, body] = exchange(m_simulator.port(), std::move(request));
        EXPECT_EQ(status, 201u) << body;
        return Json::parse(body, nullptr, false)["transaction"].value("id", 0L);
    }

    ServiceSimulator m_simulator;
};

}

TEST_F(DoorsTest, ACallsChannelIsSignedOnlyForItsCustomer)
{
    auto ada = customerWithCard("ada@example.test");
    auto eve = customerWithCard("eve@example.test");
    // Before any call: the next call's channel belongs to nobody yet.
    for (auto channel : { "presence-transaction-1", "private-transaction-1", "presence-transaction-2" })
        EXPECT_EQ(authorise(eve, channel).first, 403u) << channel;

    auto id = requestCall(ada);
    auto channel = "presence-transaction-" + std::to_string(id);
    EXPECT_EQ(authorise(eve, channel).first, 403u);
    EXPECT_EQ(authorise(eve, "presence-transaction-" + std::to_string(id + 1)).first, 403u);
    auto [status, body] = authorise(ada, channel);
    ASSERT_EQ(status, 200u) << body;
    auto channelData = Json::parse(Json::parse(body)["channel_data"].get<std::string>());
    EXPECT_EQ(channelData["user_id"], std::to_string(ada.id));
    // Channels of no call stay open to any customer.
    EXPECT_EQ(authorise(eve, "presence-lobby").first, 200u);
}

TEST_F(DoorsTest, VideoTokensExpireAndAResumptionWithinTheirLifeWorks)
{
    auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000));
    auto& video = m_simulator.video();
    video.setWallClock([&now] { return now; });
    video.setTokenLifetime(std::chrono::seconds(3600));
    auto credentials = video.createSession(R"({"role":"patient"})");
    auto connect = [&](const std::string& token, std::optional<Json> resume = std::nullopt) {
        auto client = std::make_unique<Client>(m_simulator.port(), VideoService::Path);
        Json message { { "type", "connect" }, { "protocol", 1 }, { "client", "test" }, { "apiKey", VideoService::DefaultApiKey },
            { "sessionId", credentials.sessionId }, { "token", token } };
        if (resume)
            message["resume"] = *resume;
        client->send(message);
        return client;
    };

    // Within its life the token connects; a lost link resumes with the same token.
    now += std::chrono::seconds(3599);
    auto first = connect(credentials.token);
    auto connected = first->read();
    ASSERT_TRUE(connected);
    ASSERT_EQ((*connected)["type"], "connected") << connected->dump();
    Json resume { { "connectionId", (*connected)["connection"]["id"] }, { "resumeKey", (*connected)["resumeKey"] } };
    video.dropConnections();
    auto again = connect(credentials.token, resume);
    auto resumed = again->read();
    ASSERT_TRUE(resumed);
    EXPECT_EQ((*resumed)["type"], "connected") << resumed->dump();
    EXPECT_EQ((*resumed)["resumed"], true);

    // At the end of its life it is refused as a bad token, for a resumption as for a connection.
    now += std::chrono::seconds(1);
    video.dropConnections();
    for (auto resuming : { false, true }) {
        SCOPED_TRACE(resuming ? "resuming" : "connecting");
        auto late = connect(credentials.token, resuming ? std::optional<Json>(resume) : std::nullopt);
        auto refusal = late->read();
        ASSERT_TRUE(refusal);
        EXPECT_EQ((*refusal)["type"], "error");
        EXPECT_EQ((*refusal)["code"], 1004);
        EXPECT_FALSE(late->read());
    }

    // A token minted now is good again.
    auto fresh = video.mintToken(credentials.sessionId, R"({"role":"patient"})");
    ASSERT_TRUE(fresh);
    auto renewed = connect(*fresh)->read();
    ASSERT_TRUE(renewed);
    EXPECT_EQ((*renewed)["type"], "connected");
}

TEST_F(DoorsTest, TheDebugRecordNeedsItsSecret)
{
    registerDebugRoutes(m_simulator, "record-secret-1");
    struct Case {
        const char* what;
        std::optional<std::string> secret;
        unsigned status;
    };
    for (auto& c : std::vector<Case> { { "no secret", std::nullopt, 401 }, { "another secret", "record-secret-2", 403 },
             { "a prefix of it", "record-secret", 403 }, { "an empty one", "", 403 }, { "the secret", "record-secret-1", 200 } }) {
        SCOPED_TRACE(c.what);
        http::request<http::string_body> request { http::verb::get, "/debug/record", 11 };
        if (c.secret)
            request.set(DebugSecretHeader, *c.secret);
        auto [status, body] = exchange(m_simulator.port(), std::move(request));
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(body.find("customers") != std::string::npos, c.status == 200) << body;
    }
}

TEST(SimulatorRequests, AHalfSentRequestOrUpgradeOrAHandshakeNeverBegunIsClosed)
{
    auto certificate = testsupport::SelfSignedCertificate::forHost("localhost");
    Options options;
    options.requestReadTimeout = std::chrono::milliseconds(200);
    options.tls = Options::Tls { certificate.certificatePem, certificate.keyPem };
    ServiceSimulator simulator(options);
    simulator.start();
    struct Half {
        std::string what;
        unsigned short port;
    };
    const std::vector<Half> halves {
        { "GET /api/v1/geo HTTP/1.1\r\nHost: 127.0.0.1\r\n", simulator.port() },
        { "POST /api/v1/customers HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"email\":", simulator.port() },
        { std::string("GET ") + realtimePath() + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n", simulator.port() },
        { "", simulator.port() },
        // The TLS port, whose handshake never begins.
        { "", simulator.tlsPort() },
    };
    asio::io_context io;
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> sockets;
    for (auto& half : halves) {
        auto socket = std::make_unique<asio::ip::tcp::socket>(io);
        socket->connect({ asio::ip::make_address("127.0.0.1"), half.port });
        if (!half.what.empty())
            asio::write(*socket, asio::buffer(half.what));
        sockets.push_back(std::move(socket));
    }
    for (size_t i = 0; i < sockets.size(); ++i) {
        SCOPED_TRACE(halves[i].what + " on port " + std::to_string(halves[i].port));
        char byte;
        bool done = false;
        beast::error_code error;
        size_t count = 0;
        sockets[i]->async_read_some(asio::buffer(&byte, 1), [&](beast::error_code ec, size_t n) {
            error = ec;
            count = n;
            done = true;
        });
        ASSERT_TRUE(runUntilDone(io, done)) << "the server kept the half-sent request open";
        EXPECT_EQ(count, 0u);
        EXPECT_EQ(error, asio::error::eof);
    }
}

TEST(SimulatorRequests, ACertificateThatCannotBeUsedLeavesNothingStarted)
{
    Options options;
    options.tls = Options::Tls { "not a certificate", "not a key" };
    ServiceSimulator simulator(options);
    EXPECT_ANY_THROW(simulator.start());
    EXPECT_FALSE(simulator.isRunning());
    EXPECT_EQ(simulator.tlsPort(), 0);
}

// Readers that read nothing (the system's socket buffers take some of it) while a member sends
// 400 events of 10 KB: a reader is closed with 4100 once its own queue, or all the queues
// together, pass their limits; a reader that keeps up gets every event, and the queues never hold
// more than the total allows.
TEST(RealtimeQueues, ReadersThatFallBehindAreClosedWithinTheBudget)
{
    struct Case {
        const char* what;
        size_t perConnection;
        size_t total;
        int slowReaders;
        int leastClosed;
    };
    const std::vector<Case> cases {
        { "one reader over its own limit", 256 << 10, 64 << 20, 1, 1 },
        { "several readers over the total", 64 << 20, 512 << 10, 3, 2 },
    };
    const std::string payload(10 * 1000, 'x');
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceSimulator simulator;
        simulator.start();
        auto& realtime = simulator.realtime();
        // Readers closed for being slow stay until they have read (they are read one by one).
        realtime.setOutboxLimits(c.perConnection, c.total, std::chrono::minutes(5));
        auto subscribe = [&](Client& client) {
            ASSERT_TRUE(client.readUntil("pusher:connection_established"));
            client.send(Json { { "event", "pusher:subscribe" }, { "data", { { "channel", "lobby" } } } });
            ASSERT_TRUE(client.readUntil("pusher_internal:subscription_succeeded"));
        };
        std::vector<std::unique_ptr<Client>> slow;
        for (int i = 0; i < c.slowReaders; ++i) {
            slow.push_back(std::make_unique<Client>(simulator.port(), realtimePath(), 4096));
            subscribe(*slow.back());
        }
        Client fast(simulator.port(), realtimePath());
        subscribe(fast);

        int received = floodWhileOneReaderKeepsUp(
            fast, [](const Json& message) { return message.value("event", "") == "client-flood"; },
            [&] { realtime.trigger("lobby", "member-1", "client-flood", payload); }, [&] { realtime.dropConnections(); });
        EXPECT_EQ(received, 400);
        EXPECT_LE(realtime.peakQueuedBytes(), c.total + 2 * payload.size());

        // What a slow reader finds once it reads: every event, or the notice and the close.
        int closed = 0;
        for (auto& client : slow) {
            int events = 0;
            std::optional<Json> notice;
            while (events < 400) {
                auto message = client->read();
                if (!message)
                    break;
                if (message->value("event", "") == "client-flood")
                    ++events;
                else if (message->value("event", "") == "pusher:error")
                    notice = Json::parse((*message)["data"].get<std::string>());
            }
            if (events == 400)
                continue;
            ++closed;
            ASSERT_TRUE(notice);
            EXPECT_EQ((*notice)["code"], 4100);
            EXPECT_EQ(client->closeCode(), 4100);
        }
        EXPECT_GE(closed, c.leastClosed);
        // Once the closed readers are gone, nothing stays queued for them.
        slow.clear();
        auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
        while ((realtime.openConnectionCount() > 1 || realtime.queuedBytes() > 0) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_EQ(realtime.openConnectionCount(), 1u);
        EXPECT_EQ(realtime.queuedBytes(), 0u);
    }
}

// Readers of the video service that read nothing (with small receive buffers) while the service
// sends 400 signals of 10 KB to every participant, beside one reader that keeps up: the readers
// furthest behind are dropped (a lost link) once all the queues together pass the budget, the
// queues never hold more than it allows, the reader that keeps up gets every signal, and once the
// slow readers are gone nothing stays queued for them and the memory they held is handed back to
// the system.
TEST(VideoQueues, ReadersThatFallBehindAreDroppedWithinTheBudgetAndTheirMemoryReturned)
{
    constexpr size_t total = 1 << 20;
    ServiceSimulator simulator;
    simulator.start();
    auto& video = simulator.video();
    video.setOutboxBudget(total);
    auto credentials = video.createSession(R"({"role":"patient"})");
    auto join = [&](Client& client) {
        auto token = video.mintToken(credentials.sessionId, R"({"role":"patient"})");
        client.send(Json { { "type", "connect" }, { "protocol", 1 }, { "client", "test" }, { "apiKey", VideoService::DefaultApiKey },
            { "sessionId", credentials.sessionId }, { "token", *token } });
        ASSERT_TRUE(client.readUntil("connected"));
    };
    std::vector<std::unique_ptr<Client>> slow;
    for (int i = 0; i < 6; ++i) {
        slow.push_back(std::make_unique<Client>(simulator.port(), VideoService::Path, 4096));
        join(*slow.back());
    }
    Client fast(simulator.port(), VideoService::Path);
    join(fast);
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << "a reader did not join";

    const std::string payload(10 * 1000, 'x');
    int received = floodWhileOneReaderKeepsUp(
        fast, [](const Json& message) { return message.value("type", "") == "signal"; },
        [&] { video.signal(credentials.sessionId, std::nullopt, "flood", payload); }, [&] { video.dropConnections(); });
    EXPECT_EQ(received, 400);
    EXPECT_LE(video.peakQueuedBytes(), total + payload.size() + 1024);

    // What a slow reader finds once it reads: every signal, or the end of a lost link.
    int dropped = 0;
    for (auto& client : slow) {
        int signals = 0;
        while (signals < 400) {
            auto message = client->read();
            if (!message)
                break;
            if (message->value("type", "") == "signal")
                ++signals;
        }
        if (signals == 400)
            continue;
        ++dropped;
        EXPECT_EQ(client->closeCode(), 0) << "a lost link ends without a close frame";
    }
    EXPECT_GE(dropped, 2);

    // Once the slow readers are gone, nothing stays queued for them, and the memory is handed back.
    slow.clear();
    auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
    while ((video.openConnectionCount() > 1 || video.queuedBytes() > 0 || video.memoryReturns() == 0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_EQ(video.openConnectionCount(), 1u);
    EXPECT_EQ(video.queuedBytes(), 0u);
    EXPECT_GE(video.memoryReturns(), 1u);
}

#ifdef ZUMI_SERVICE_SIM_PATH
// The program started as the example host starts it: the secrets in its environment serve, and
// none of them is on its command line, where every user of the machine can read it.
TEST(SimulatorProgram, TakesItsSecretsFromTheEnvironmentNotTheCommandLine)
{
    const std::string defaultToken = "default-token-5d1f";
    const std::string pusherSecret = "pusher-secret-77aa";
    const std::string recordSecret = "record-secret-9c3e";
    SimulatorProcess program;
    program.start(ZUMI_SERVICE_SIM_PATH, { "--debug-record", "--pusher-key", "host-key" },
        { { "SERVICE_SIM_DEFAULT_TOKEN", defaultToken }, { "SERVICE_SIM_PUSHER_SECRET", pusherSecret }, { "SERVICE_SIM_DEBUG_SECRET", recordSecret } });

    std::ifstream file("/proc/" + std::to_string(program.pid()) + "/cmdline", std::ios::binary);
    std::string commandLine((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_NE(commandLine.find("--debug-record"), std::string::npos);
    for (auto& secret : { defaultToken, pusherSecret, recordSecret })
        EXPECT_EQ(commandLine.find(secret), std::string::npos) << secret;

    // Each secret is the one the program uses.
    http::request<http::string_body> signUp { http::verb::post, "/api/v1/customers", 11 };
    signUp.set(http::field::authorization, "Token token=" + defaultToken);
    signUp.set("white-labeling", "acme");
    signUp.set(http::field::content_type, "application/json");
    signUp.body() = R"({"email":"ada@example.test","first_name":"Ada","password":"password1","password_confirmation":"password1"})";
    auto [created, customer] = exchange(program.port(), std::move(signUp));
    ASSERT_EQ(created, 201u) << customer;
    auto token = Json::parse(customer)["customer"]["authentication_token"].get<std::string>();

    http::request<http::string_body> authorisation { http::verb::post, "/pusher/auth", 11 };
    authorisation.set(http::field::authorization, "Token token=" + token);
    authorisation.set(http::field::content_type, "application/x-www-form-urlencoded");
    authorisation.body() = "socket_id=1.2&channel_name=private-room";
    auto [signed_, signature] = exchange(program.port(), std::move(authorisation));
    ASSERT_EQ(signed_, 200u) << signature;
    EXPECT_TRUE(verifyChannelAuthorization(Json::parse(signature)["auth"].get<std::string>(), "host-key", pusherSecret, "1.2", "private-room"));

    http::request<http::string_body> record { http::verb::get, "/debug/record", 11 };
    EXPECT_EQ(exchange(program.port(), record).first, 401u);
    record.set(DebugSecretHeader, recordSecret);
    EXPECT_EQ(exchange(program.port(), record).first, 200u);
}

TEST(SimulatorProgram, RefusesSecretsOnTheCommandLine)
{
    const std::vector<std::vector<std::string>> refused {
        { "--pusher-secret", "s" },
        { "--default-token", "t" },
        // The record without a secret to guard it.
        { "--debug-record" },
    };
    for (auto& arguments : refused) {
        SCOPED_TRACE(arguments.front());
        SimulatorProcess program;
        EXPECT_THROW(program.start(ZUMI_SERVICE_SIM_PATH, arguments, { { "SERVICE_SIM_DEBUG_SECRET", "" } }), std::runtime_error);
    }
}
#endif
