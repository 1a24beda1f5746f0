/*
 * Tests the realtime client's connection life cycle against the fixture's simulated service. It
 * covers the upgrade request and socket id, connecting only once, moving a connect onto the main
 * queue, activity pings, and reconnection after drops, close codes and failures, with the delays
 * the delegate is told. advanceSeconds moves the fixture's clock and runUntil waits for traffic
 * over the loopback socket, so timing checks compare connectAttemptCount just before and just
 * after each expected pause. Plain tests at the end exercise the protocol helpers directly:
 * close-code ranges, message encoding and decoding, loopback host detection and endpoints parsed
 * from a settings URL.
 */
#include "RealtimeFixture.h"

#include "Platform/net/Host.h"

#include "Platform/realtime/Protocol.h"

#include <thread>
#include <ostream>

namespace realtimetest {

using platform::realtime::ErrorDomain;
using State = Client::State;

TEST_F(RealtimeTest, ConnectsWithProtocolSevenAndTakesTheSocketId)
{
    connectedClient();

    // The simulator records the upgrade under its route pattern. The path carries the app key, and
    // the query names protocol 7, the client name and its version.
    auto upgrade = simulator->lastRequest("GET", "/app/:key");
    ASSERT_TRUE(upgrade);
    EXPECT_EQ(upgrade->path, "/app/sample-production-pusher-key");
    std::map<std::string, std::string> query(upgrade->queryItems.begin(), upgrade->queryItems.end());
    EXPECT_EQ(query["protocol"], "7");
    EXPECT_EQ(query["client"], Client::ClientName);
    EXPECT_EQ(query["version"], Client::ClientVersion);

    ASSERT_TRUE(client->socketId());
    // The socket id is two runs of digits joined by a dot, and the activity timeout is 120 seconds
    // here.
    EXPECT_THAT(*client->socketId(), testing::MatchesRegex("[0-9]+\\.[0-9]+"));
    EXPECT_EQ(client->activityTimeout(), std::chrono::seconds(120));
    EXPECT_EQ(delegate->calls, std::vector<std::string> { "connected" });
}

TEST_F(RealtimeTest, ConnectWhileConnectingOrConnectedChangesNothing)
{
    makeClient();
    // A second connect while connecting, and a third once connected, start no new attempt.
    client->connect();
    client->connect();
    EXPECT_EQ(client->state(), State::Connecting);
    runUntil([&] { return client->isConnected(); });
    client->connect();
    EXPECT_EQ(client->connectAttemptCount(), 1u);
    EXPECT_EQ(service().connectionsAccepted(), 1u);
    EXPECT_EQ(delegate->count("connected"), 1u);
}

TEST_F(RealtimeTest, ConnectFromAnotherThreadConnectsOnTheMainQueue)
{
    makeClient();
    // connect is called off the main thread. It returns without changing state, and the attempt
    // starts once the main queue runs.
    std::thread other([c = client] { c->connect(); });
    other.join();
    EXPECT_EQ(client->state(), State::Disconnected) << "the connection starts on the main queue";
    runUntil([&] { return client->isConnected(); });
    EXPECT_EQ(client->connectAttemptCount(), 1u);
}

TEST_F(RealtimeTest, ServiceActivityTimeoutShortensThePingInterval)
{
    // The service announces 10 seconds, shorter than the default 120, and the client adopts it.
    service().setActivityTimeout(10);
    connectedClient();
    EXPECT_EQ(client->activityTimeout(), std::chrono::seconds(10));
    // A channel whose client events are the marker: they go out on the same socket after anything
    // sent before them, and the service does not answer them (an answer would count as activity).
    auto marker = subscribed("presence-marker");
    ASSERT_TRUE(marker->isSubscribed());

    // Just under the timeout: the marker arrives with no ping ahead of it, which shows none was
    // sent yet.
    advanceSeconds(9.9);
    ASSERT_TRUE(marker->trigger("client-marker", Json::object()));
    runUntil([&] { return !service().receivedMessages("client-marker").empty(); });
    EXPECT_TRUE(service().receivedMessages("pusher:ping").empty()) << "no ping before the activity timeout";
    // Reaching 10 seconds of silence sends exactly one ping, which the service answers.
    advanceSeconds(0.1);
    // (The answer may already be in: a ping answered on loopback is no longer awaited.)
    runUntil([&] { return service().receivedMessages("pusher:ping").size() == 1; });
    runUntil([&] { return !client->isAwaitingPong(); });

    // Answered: the connection stays.
    advanceSeconds(30);
    EXPECT_TRUE(client->isConnected());
    EXPECT_EQ(client->connectAttemptCount(), 1u);
}

TEST_F(RealtimeTest, UnansweredPingDropsTheConnectionAndReconnects)
{
    // The service never answers pings, so at 10 s the client awaits a pong. 30 s later it gives up
    // with ActivityTimeout, reports disconnected:1 (unlike disconnected:0 when the delegate
    // refuses reconnection) and connects again.
    service().setActivityTimeout(10);
    service().setIgnorePings(true);
    connectedClient();

    advanceSeconds(10);
    ASSERT_TRUE(client->isAwaitingPong());
    advanceSeconds(30);
    EXPECT_EQ(delegate->calls.back(), "disconnected:1");
    ASSERT_TRUE(delegate->lastError);
    EXPECT_EQ(delegate->lastError->code, platform::realtime::ActivityTimeout);
    runUntil([&] { return client->isConnected(); });
    EXPECT_EQ(client->connectAttemptCount(), 2u);
}

TEST_F(RealtimeTest, AnswersTheServicePingWithPong)
{
    connectedClient();
    service().sendPings();
    runUntil([&] { return !service().receivedMessages("pusher:pong").empty(); });
    EXPECT_TRUE(service().receivedMessages("pusher:pong").front().data.is_object());
}

TEST_F(RealtimeTest, DroppedSocketReconnectsAfterAPauseAndResubscribes)
{
    connectedClient();
    auto channel = subscribed("presence-room");
    auto firstSocket = *client->socketId();

    // Dropping the socket puts the client in Reconnecting, marks the channel unsubscribed and
    // tells the delegate of a one-second pause before the next attempt.
    service().dropConnections();
    runUntil([&] { return client->state() == State::Reconnecting; });
    EXPECT_EQ(delegate->calls.back(), "disconnected:1");
    EXPECT_EQ(delegate->lastError->domain, ErrorDomain);
    EXPECT_FALSE(channel->isSubscribed());
    ASSERT_EQ(delegate->reconnectDelays.size(), 1u);
    EXPECT_EQ(delegate->reconnectDelays[0], std::chrono::seconds(1));

    // An event triggered while the link is down waits for the new subscription.
    EXPECT_TRUE(channel->trigger("client-status_update", Json { { "muted", true } }));

    // The attempt comes at exactly one second: none at 0.9 s, the second at 1.0 s.
    advanceSeconds(0.9);
    EXPECT_EQ(client->connectAttemptCount(), 1u);
    advanceSeconds(0.1);
    EXPECT_EQ(client->connectAttemptCount(), 2u);
    runUntil([&] { return channel->isSubscribed(); });
    EXPECT_NE(*client->socketId(), firstSocket);
    EXPECT_EQ(delegate->count("authorizing:presence-room"), 2u) << "a new socket needs a new signature";
    EXPECT_EQ(client->channelNamed("presence-room"), channel);

    // The event held while the link was down is sent on the new socket, under its new socket id.
    runUntil([&] { return service().clientEvents().size() == 1; });
    EXPECT_EQ(service().clientEvents()[0].data, (Json { { "muted", true } }));
    EXPECT_EQ(service().clientEvents()[0].socketId, client->socketId());
}

TEST_F(RealtimeTest, DelegateCanStopTheAutomaticReconnection)
{
    connectedClient();
    // With reconnection refused by the delegate, the disconnect is reported as disconnected:0 and
    // no attempt follows within the next minute.
    delegate->allowReconnect = false;
    service().dropConnections();
    runUntil([&] { return client->state() == State::Disconnected; });
    EXPECT_EQ(delegate->calls.back(), "disconnected:0");
    advanceSeconds(60);
    EXPECT_EQ(client->connectAttemptCount(), 1u);
}

TEST_F(RealtimeTest, ExplicitConnectWhileWaitingConnectsAtOnce)
{
    connectedClient();
    service().dropConnections();
    runUntil([&] { return client->state() == State::Reconnecting; });
    // connect during the pause starts the attempt straight away, and the pending one never fires.
    client->connect();
    EXPECT_EQ(client->connectAttemptCount(), 2u);
    runUntil([&] { return client->isConnected(); });
    advanceSeconds(5);
    EXPECT_EQ(client->connectAttemptCount(), 2u) << "the pending pause no longer reconnects";
}

// What the service's close code makes the client do, after a connection that lasted so long.
struct CloseCase {
    int code;
    bool reconnects;
    // Seconds from the close to the next attempt; 0 means at once.
    double pauseSeconds;
    // How long the connection stays up before the close; 10 s counts as a connection that lasted,
    // and 9.9 s does not.
    double lastedSeconds { 10 };
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const CloseCase& param, std::ostream* out)
{
    *out << "close code " << param.code << " after " << param.lastedSeconds << " s";
}

class CloseCodeTest : public RealtimeTest
    , public testing::WithParamInterface<CloseCase> { };

TEST_P(CloseCodeTest, FollowsTheProtocolRanges)
{
    auto [code, reconnects, pause, lasted] = GetParam();
    connectedClient();
    advanceSeconds(lasted);
    service().closeConnections(code, "closed for the test");
    // The end as the delegate's history has it: a reconnection at once may have opened again
    // within the same turn of the main queue, so the state may never be seen between the two.
    runUntil([&] { return delegate->count("disconnected:1") + delegate->count("disconnected:0") == 1; });
    // The delegate's last error and its one error event both carry the close code.
    EXPECT_EQ(delegate->count(reconnects ? "disconnected:1" : "disconnected:0"), 1u);
    ASSERT_TRUE(delegate->lastError);
    EXPECT_EQ(delegate->lastError->code, code);
    ASSERT_EQ(delegate->errorEvents.size(), 1u);
    EXPECT_EQ(delegate->errorEvents[0].data["code"], code);

    // A code that does not reconnect leaves the client disconnected, with no further attempt for a
    // minute.
    if (!reconnects) {
        EXPECT_EQ(client->state(), State::Disconnected);
        advanceSeconds(60);
        EXPECT_EQ(client->connectAttemptCount(), 1u);
        return;
    }
    // When there is a pause, no attempt comes 0.01 s before it ends. In every reconnecting case
    // the attempt is made 0.01 s after that point.
    if (pause > 0) {
        advanceSeconds(pause - 0.01);
        EXPECT_EQ(client->connectAttemptCount(), 1u);
    }
    advanceSeconds(0.01);
    EXPECT_EQ(client->connectAttemptCount(), 2u);
    runUntil([&] { return client->isConnected(); });
}

// The cases probe the edges of each range: 4001 and 4099 stop, 4100 and 4199 reconnect after 1 s,
// 4200 and 4299 at once, and 4301 waits the back-off's first pause of 1 s. The last case shows
// that 4200 after only 9.9 s also waits 1 s.
INSTANTIATE_TEST_SUITE_P(Ranges, CloseCodeTest,
    testing::Values(CloseCase { 4001, false, 0 }, CloseCase { 4099, false, 0 }, CloseCase { 4100, true, 1 },
        CloseCase { 4199, true, 1 }, CloseCase { 4200, true, 0 }, CloseCase { 4299, true, 0 }, CloseCase { 4301, true, 1 },
        // A connection the service ends sooner is a failed round: the back-off's first pause.
        CloseCase { 4200, true, 1, 9.9 }));

TEST_F(RealtimeTest, AServiceThatClosesEveryConnectionAtOnceIsMetWithTheBackOff)
{
    using std::chrono::seconds;
    connectedClient();
    subscribed("presence-room");
    // From now on the service closes each new connection at once with 4200, so every round fails.
    service().setCloseAtOnce(4200);
    service().closeConnections(4200, "closed for the test");

    // 4200 asks for a reconnection at once, but a connection the service ends within 10 s is a
    // failed round: each next attempt waits as the back-off says.
    const double pauses[] = { 1, 2, 4, 8, 16, 30, 30 };
    for (size_t round = 0; round < std::size(pauses); ++round) {
        runUntil([&] { return delegate->count("disconnected:1") == round + 1; });
        auto attempts = client->connectAttemptCount();
        advanceSeconds(pauses[round] - 0.01);
        EXPECT_EQ(client->connectAttemptCount(), attempts) << "round " << round;
        advanceSeconds(0.01);
        EXPECT_EQ(client->connectAttemptCount(), attempts + 1) << "round " << round;
    }
    // After the seven rounds in the loop, the eighth disconnect adds an eighth delay, again 30 s.
    // The eight accepted connections are the first one and seven reconnections.
    runUntil([&] { return delegate->count("disconnected:1") == 8; });
    EXPECT_EQ(delegate->reconnectDelays, (std::vector<platform::dispatch::Duration> { seconds(1), seconds(2), seconds(4), seconds(8), seconds(16), seconds(30), seconds(30), seconds(30) }));
    EXPECT_EQ(service().connectionsAccepted(), 8u);
    // The channel's authorisation, with the customer's token, at most once a connection.
    EXPECT_LE(simulator->requests("POST", "/pusher/auth").size(), 8u);
}

TEST_F(RealtimeTest, UnknownAppKeyFailsWithoutReconnecting)
{
    // An unknown app key is refused with 4001, a code that does not reconnect, so one attempt is
    // all there is.
    makeClient("not-our-key")->connect();
    runUntil([&] { return delegate->count("failed") == 1; });
    EXPECT_EQ(delegate->lastError->code, 4001);
    EXPECT_EQ(client->state(), State::Disconnected);
    advanceSeconds(60);
    EXPECT_EQ(client->connectAttemptCount(), 1u);
}

TEST_F(RealtimeTest, RefusedUpgradeIsAConnectionFailureWithoutRetry)
{
    // A refused upgrade fails a connection that was never established, so there is no retry.
    service().setRefuseConnections(true);
    makeClient()->connect();
    runUntil([&] { return delegate->count("failed") == 1; });
    EXPECT_EQ(delegate->lastError->code, platform::realtime::ConnectionFailed);
    EXPECT_EQ(client->state(), State::Disconnected);
    advanceSeconds(60);
    EXPECT_EQ(client->connectAttemptCount(), 1u) << "only an established connection reconnects by itself";
}

TEST_F(RealtimeTest, FailedReconnectionKeepsTryingWithLongerPauses)
{
    connectedClient();
    // Refusing only after the drop: the reconnection at 1 s fails, the client stays Reconnecting
    // and the next pause grows to 2 s. Once the service accepts again, the third attempt connects.
    service().setRefuseConnections(true);
    service().dropConnections();
    runUntil([&] { return client->state() == State::Reconnecting; });
    advanceSeconds(1);
    runUntil([&] { return delegate->count("failed") == 1; });
    EXPECT_EQ(client->state(), State::Reconnecting);
    ASSERT_EQ(delegate->reconnectDelays.size(), 2u);
    EXPECT_EQ(delegate->reconnectDelays[1], std::chrono::seconds(2));

    service().setRefuseConnections(false);
    advanceSeconds(2);
    runUntil([&] { return client->isConnected(); });
    EXPECT_EQ(client->connectAttemptCount(), 3u);
}

TEST_F(RealtimeTest, EncryptedClientRefusesPlainTextBeyondThisMachine)
{
    // A plain-text endpoint on a host off loopback fails before any upgrade reaches the service.
    platform::realtime::setServiceEndpoint({ "realtime.example.com", 80, false });
    makeClient()->connect();
    runUntil([&] { return delegate->count("failed") == 1; });
    EXPECT_EQ(delegate->lastError->code, platform::realtime::ConnectionFailed);
    EXPECT_EQ(service().upgradeAttempts(), 0u);
}

TEST_F(RealtimeTest, DisconnectClosesAndForgetsNothing)
{
    connectedClient();
    auto channel = subscribed("presence-room");
    // disconnect takes effect at once and carries no error. The channel stays registered and is
    // subscribed again on the next connect.
    client->disconnect();
    EXPECT_EQ(client->state(), State::Disconnected);
    EXPECT_EQ(delegate->calls.back(), "disconnected:0");
    EXPECT_FALSE(delegate->lastError);
    runUntil([&] { return service().openConnectionCount() == 0; });
    EXPECT_EQ(client->channelNamed("presence-room"), channel);

    client->connect();
    runUntil([&] { return channel->isSubscribed(); });
}

TEST_F(RealtimeTest, ReleasingAConnectedClientClosesItsSocket)
{
    connectedClient();
    subscribed("presence-room");
    // Releasing the test's reference closes the socket, and the service then drops this client
    // from the presence channel.
    client.reset();
    runUntil([&] { return service().openConnectionCount() == 0; });
    EXPECT_TRUE(service().members("presence-room").empty());
}

TEST(RealtimeProtocol, CloseCodeRanges)
{
    using platform::realtime::protocol::CloseAction;
    using platform::realtime::protocol::closeAction;
    // 4000 does not reconnect, 4100 pauses, and 4200 reconnects at once. Both 4300 and a code
    // outside the 4000s, such as 1006, use the back-off.
    EXPECT_EQ(closeAction(4000), CloseAction::DoNotReconnect);
    EXPECT_EQ(closeAction(4100), CloseAction::ReconnectAfterPause);
    EXPECT_EQ(closeAction(4200), CloseAction::ReconnectNow);
    EXPECT_EQ(closeAction(4300), CloseAction::ReconnectWithBackoff);
    EXPECT_EQ(closeAction(1006), CloseAction::ReconnectWithBackoff);
}

TEST(RealtimeProtocol, ClientEventDataTravelsAsJsonText)
{
    // Client event data is encoded as a JSON string inside the message, while a protocol event
    // keeps its data as an object. A message with no channel omits the field.
    auto text = platform::realtime::protocol::encode("client-status_update", "presence-a", Json { { "muted", false } });
    EXPECT_EQ(text, R"({"event":"client-status_update","channel":"presence-a","data":"{\"muted\":false}"})");
    auto subscribe = platform::realtime::protocol::encode("pusher:subscribe", std::nullopt, Json { { "channel", "a" } });
    EXPECT_EQ(subscribe, R"({"event":"pusher:subscribe","data":{"channel":"a"}})");

    // Decoding keeps data that is not valid JSON as the raw string, reads user_id, and rejects a
    // JSON array at the top level.
    auto decoded = platform::realtime::protocol::decode(R"({"event":"e","channel":"c","data":"not json","user_id":"9"})");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->data, "not json");
    EXPECT_EQ(decoded->userId, "9");
    EXPECT_FALSE(platform::realtime::protocol::decode("[1,2]"));
}

TEST(RealtimeEndpoint, LoopbackHosts)
{
    // Any address in the 127 range counts as loopback, and ::1 is accepted with or without
    // brackets. An empty host is not loopback.
    for (auto host : { "localhost", "127.0.0.1", "127.1.2.3", "::1", "[::1]" })
        EXPECT_TRUE(platform::net::isLoopbackHost(host)) << host;
    for (auto host : { "example.com", "10.0.0.1", "128.0.0.1", "" })
        EXPECT_FALSE(platform::net::isLoopbackHost(host)) << host;
}

}

namespace platform::realtime {
// Lets GoogleTest print an Endpoint as URL-like text when an equality check fails.
void PrintTo(const Endpoint& endpoint, std::ostream* out)
{
    *out << (endpoint.tls ? "wss://" : "ws://") << endpoint.host << ":" << endpoint.port;
}
}

TEST(RealtimeEndpoint, FromTheSettingsURL)
{
    using platform::realtime::Endpoint;
    using platform::realtime::endpointWithURL;
    // The port defaults to 443 for wss and 80 for ws, brackets are stripped from an IPv6 host, and
    // a path is ignored. A non-websocket scheme, a missing scheme, empty text or no host gives no
    // endpoint.
    EXPECT_EQ(endpointWithURL("wss://ws.pusherapp.com"), (Endpoint { "ws.pusherapp.com", 443, true }));
    EXPECT_EQ(endpointWithURL("wss://ws.pusherapp.com:8443/app"), (Endpoint { "ws.pusherapp.com", 8443, true }));
    EXPECT_EQ(endpointWithURL("ws://127.0.0.1:6001"), (Endpoint { "127.0.0.1", 6001, false }));
    EXPECT_EQ(endpointWithURL("ws://[::1]"), (Endpoint { "::1", 80, false }));
    for (auto text : { "https://ws.pusherapp.com", "ws.pusherapp.com", "", "wss://" })
        EXPECT_FALSE(endpointWithURL(text)) << text;
}
