/*
 * Drives ZMPusherManager against the service simulator. Nothing exists before start(), and calling
 * start() twice gives one client. The tests cover how the manager connects and how it retries a
 * refused connection. They check that presence-channel authorisation carries the customer and
 * token, and how refusals, unresolvable hosts and rejected signatures are logged. They also cover
 * reconnecting after drops or when reachability returns. Time passes only through advanceSeconds,
 * and runUntil pumps the main queue until its condition holds.
 */
#include "TransactionFixture.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Platform/device/Device.h"
#include "Platform/net/Reachability.h"

namespace transactiontest {

using State = platform::realtime::Client::State;

TEST_F(TransactionTest, NothingBeforeStart)
{
    // Before start() the shared manager has no client and no monitor: subscribing returns null,
    // and reconnecting is only called to show that it does nothing harmful.
    auto manager = ZMPusherManager::shared();
    EXPECT_EQ(manager->client(), nullptr);
    EXPECT_EQ(manager->reach(), nullptr);
    EXPECT_EQ(manager->subscribeToPresenceChannel("presence-transaction-1"), nullptr);
    EXPECT_FALSE(manager->isReachableViaWiFi());
    manager->reconnectPusherIfNeeded();
}

TEST_F(TransactionTest, StartingTwiceMakesOneClientAndOneMonitor)
{
    auto manager = ZMPusherManager::shared();
    manager->start();
    auto client = manager->client();
    auto reach = manager->reach();
    // The second start() must keep the same client and monitor rather than make new ones.
    manager->start();
    EXPECT_EQ(manager->client(), client);
    EXPECT_EQ(manager->reach(), reach);
    EXPECT_EQ(client->key(), servicesim::RealtimeService::DefaultAppKey);
    EXPECT_TRUE(client->isEncrypted());
    EXPECT_EQ(reach->hostName(), "127.0.0.1");
    // The authorisation url is the simulator's root url with /pusher/auth appended.
    EXPECT_EQ(client->authorizationURL()->absoluteString(), simulator().rootUrl() + "/pusher/auth");
    runUntil([&] { return client->isConnected(); });
    // Exactly one attempt: reaching the connected state adds no further connects.
    EXPECT_EQ(client->connectAttemptCount(), 1u);
    EXPECT_TRUE(log().contains("Pusher connected"));
    EXPECT_EQ(ZMPusherManager::shared(), manager);
}

TEST_F(TransactionTest, ConnectWhileConnectedChangesNothing)
{
    startRealtime();
    auto client = ZMPusherManager::shared()->client();
    ZMPusherManager::shared()->reconnectPusherIfNeeded();
    // Runs any queued work so that a deferred reconnect would already have happened before the
    // count is checked.
    platform::dispatch::mainQueue().runPending();
    EXPECT_EQ(client->connectAttemptCount(), 1u);
    EXPECT_TRUE(client->isConnected());
}

TEST_F(TransactionTest, FailedConnectionIsRetriedOnceFiveSecondsLater)
{
    // Without a network the monitor asks for no connection of its own; the client still reaches
    // the simulator on this machine.
    platform::device::configure([](auto& configuration) { configuration.networkPath = platform::device::NetworkPath::None; });
    realtime().setRefuseConnections(true);
    ZMPusherManager::shared()->start();
    auto client = ZMPusherManager::shared()->client();
    runUntil([&] { return log().contains("Attempting to reconnect Pusher in 5 seconds"); });
    EXPECT_TRUE(log().contains("Pusher failed with error:Error Domain=RealtimeErrorDomain Code=1"));

    // At 4.9 s the retry has not fired yet. Connections are allowed again before the last 0.1 s,
    // so the retry that fires at 5 s succeeds.
    advanceSeconds(4.9);
    EXPECT_EQ(client->connectAttemptCount(), 1u);
    realtime().setRefuseConnections(false);
    advanceSeconds(0.1);
    EXPECT_EQ(client->connectAttemptCount(), 2u);
    runUntil([&] { return client->isConnected(); });
    // A minute later there is still no third attempt once the client is connected.
    advanceSeconds(60);
    EXPECT_EQ(client->connectAttemptCount(), 2u);
}

TEST_F(TransactionTest, AuthorisationCarriesTheCustomerAsQueryAndTheTokenAsHeader)
{
    auto customer = signInNewCustomer();
    startRealtime();
    auto channel = ZMPusherManager::shared()->subscribeToPresenceChannel("presence-lobby");
    runUntil([&] { return channel->isSubscribed(); });
    auto sent = simulator().lastRequest("POST", "/pusher/auth");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->method, "POST");
    // The customer id goes in the query, and the token goes in the Authorization header with the
    // "Token token=" prefix.
    EXPECT_EQ(sent->query, "customer_id=" + std::to_string(*customer->customerId()));
    EXPECT_EQ(sent->header("Authorization"), "Token token=" + *customer->authenticationToken());
    EXPECT_TRUE(log().contains("Pusher authorizing channel presence-lobby"));
    EXPECT_TRUE(log().contains("Pusher subscribed to channel presence-lobby"));
}

TEST_F(TransactionTest, AuthorisationKeepsAQueryTheAuthUrlAlreadyHas)
{
    auto customer = signInNewCustomer();
    auto id = std::to_string(*customer->customerId());
    struct Case {
        const char* query;
        std::vector<std::pair<std::string, std::string>> sent;
    };
    // Query items the base url already has are kept in order and decoded (%20 becomes a space, and
    // an empty value stays empty); customer_id is appended last.
    std::vector<Case> cases {
        { "?region=west&x=1%202", { { "region", "west" }, { "x", "1 2" }, { "customer_id", id } } },
        { "?a=&b=c", { { "a", "" }, { "b", "c" }, { "customer_id", id } } },
    };
    for (auto& c : cases) {
        // Resets the shared manager so that startRealtime builds a new client from this case's
        // base url.
        ZMPusherManager::resetSharedForTesting();
        ZMAppSettings::shared()->setBaseUrl(simulator().baseUrl() + c.query);
        startRealtime();
        auto channel = ZMPusherManager::shared()->subscribeToPresenceChannel("presence-lobby");
        ASSERT_TRUE(runUntil([&] { return channel->isSubscribed(); })) << c.query;
        auto sent = simulator().lastRequest("POST", "/pusher/auth");
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->queryItems, c.sent) << c.query;
    }
}

TEST_F(TransactionTest, RefusedAuthorisationIsLoggedAndNotRetried)
{
    signInNewCustomer();
    // The 403 applies to one request only, so any second authorisation of presence-lobby would
    // succeed. The counts below show that no second attempt is made.
    simulator().setFault("POST", "/pusher/auth", servicesim::Fault::withStatus(403).limitedTo(1));
    startRealtime();
    auto channel = ZMPusherManager::shared()->subscribeToPresenceChannel("presence-lobby");
    runUntil([&] { return log().contains("Pusher failed to subscribe to channel presence-lobby, error:"); });
    advanceSeconds(60);
    // The marker's authorisation goes after any retry of the refused one, and is answered.
    auto marker = ZMPusherManager::shared()->subscribeToPresenceChannel("presence-marker");
    runUntil([&] { return marker->isSubscribed(); });
    EXPECT_FALSE(channel->isSubscribed());
    EXPECT_EQ(log().count("Pusher authorizing channel presence-lobby"), 1u);
    // Two requests in total: the refused one and the marker's. A retry would have made this three.
    EXPECT_EQ(simulator().requests("POST", "/pusher/auth").size(), 2u) << "the refused one and the marker's";
}

TEST_F(TransactionTest, AnAuthorisationHostThatCannotBeFoundIsLoggedWithTheSettingThatNamedIt)
{
    // The realtime service is the simulator; the back end's host has a label longer than DNS
    // allows (63 bytes), so the resolver refuses the name without asking anyone.
    auto host = std::string(70, 'a') + ".test";
    ZMAppSettings::shared()->setBaseUrl("https://" + host + "/api/v1");
    startRealtime();
    auto channel = ZMPusherManager::shared()->subscribeToPresenceChannel("presence-lobby");
    ASSERT_TRUE(runUntil([&] { return log().contains("Pusher failed to subscribe to channel presence-lobby"); }));
    // The log names both the failing url and the user default that supplied its host.
    EXPECT_TRUE(log().contains("The host of the channel authorization URL https://" + host
        + "/pusher/auth could not be found; it comes from the user default \"overrideBaseUrl\""));
    EXPECT_FALSE(channel->isSubscribed());
}

TEST_F(TransactionTest, SignatureTheServiceRefusesIsLoggedAsAFailedSubscription)
{
    signInNewCustomer();
    realtime().setRejectSubscriptions(true);
    startRealtime();
    auto channel = ZMPusherManager::shared()->subscribeToPresenceChannel("presence-lobby");
    ASSERT_TRUE(runUntil([&] { return log().contains("Pusher failed to subscribe to channel presence-lobby, error:Error Domain=RealtimeErrorDomain Code=4 \"Invalid signature"); }));
    EXPECT_TRUE(log().contains("Pusher received error event, error:pusher:error"));
    EXPECT_FALSE(channel->isSubscribed());
    // A rejected signature fails only the subscription; the connection stays up.
    EXPECT_TRUE(ZMPusherManager::shared()->client()->isConnected());
}

TEST_F(TransactionTest, DroppedConnectionIsLoggedAndTheClientReconnects)
{
    startRealtime();
    auto client = ZMPusherManager::shared()->client();
    realtime().dropConnections();
    // willAttemptReconnect=1 means the client schedules its own reconnect, which one simulated
    // second allows to run.
    runUntil([&] { return log().contains("Pusher disconnected with willAttemptReconnect=1, error:Error Domain=RealtimeErrorDomain"); });
    advanceSeconds(1);
    runUntil([&] { return client->isConnected(); });
}

TEST_F(TransactionTest, ErrorEventsAreLogged)
{
    startRealtime();
    realtime().closeConnections(4100, "Over capacity");
    runUntil([&] { return log().contains("Pusher received error event, error:pusher:error"); });
    EXPECT_TRUE(log().contains("Over capacity"));
}

TEST_F(TransactionTest, HostBecomingReachableAgainReconnects)
{
    startRealtime();
    auto client = ZMPusherManager::shared()->client();
    // A close code that forbids the client's own reconnection: only the monitor brings it back.
    realtime().closeConnections(4009, "Connection not authorized");
    // Once the state is Disconnected, only a reachability change can start a new attempt.
    runUntil([&] { return client->state() == State::Disconnected; });

    platform::device::configure([](auto& configuration) { configuration.networkPath = platform::device::NetworkPath::None; });
    platform::net::Reachability::networkConfigurationChanged();
    settleReachability();
    // With no network path the monitor reports the host unreachable and makes no connect attempt.
    EXPECT_TRUE(log().contains("UNREACHABLE!"));
    EXPECT_EQ(client->connectAttemptCount(), 1u) << "an unreachable host is not connected to";

    platform::device::configure([](auto& configuration) { configuration.networkPath = platform::device::NetworkPath::WiFi; });
    platform::net::Reachability::networkConfigurationChanged();
    // Draining the reachability queue delivers the change to the manager, which then connects a
    // second time.
    platform::net::Reachability::queue().drain();
    runUntil([&] { return client->isConnected(); });
    EXPECT_EQ(client->connectAttemptCount(), 2u);
}

}
