/*
 * Tests channels of the realtime client against the fixture's simulated service. connectedClient
 * connects, subscribed subscribes and waits, service() controls the simulated side, and the
 * fixture's delegate records calls, authorisation requests and errors. Presence and private
 * channels are authorised by a form-encoded POST that the delegate can see and amend, while a
 * public channel needs none. The tests cover member lists and join and leave events, client events
 * in both directions, events held before subscription, unsubscribing, and the ways authorisation
 * can fail or arrive too late.
 */
#include "ConnectWatch.h"
#include "RealtimeFixture.h"

#include "Platform/realtime/PresenceChannel.h"
#include "Platform/realtime/Protocol.h"
#include "Fault.h"

namespace realtimetest {

using platform::realtime::Event;
using platform::realtime::PresenceChannel;

namespace {

// Makes a simulated member whose info names it Dr. Test. When received is given, each client event
// the service delivers to that member is appended to it, so that vector must outlive the member's
// time in the service.
servicesim::RealtimeService::VirtualMember virtualMember(std::string userId, std::vector<servicesim::RealtimeClientEvent>* received = nullptr)
{
    servicesim::RealtimeService::VirtualMember member;
    member.member = { std::move(userId), Json { { "name", "Dr. Test" } } };
    if (received)
        member.onEvent = [received](const servicesim::RealtimeClientEvent& event) { received->push_back(event); };
    return member;
}

}

TEST_F(RealtimeTest, PresenceChannelIsAuthorisedByPostAndListsItsMembers)
{
    // The virtual member joins before the client connects, and the expected member list puts it
    // first.
    service().join("presence-room", virtualMember("doctor-1"));
    connectedClient();
    auto channel = subscribed("presence-room");
    ASSERT_TRUE(channel->isSubscribed());

    // The authorisation request, as the delegate saw it before amending it.
    ASSERT_EQ(delegate->seenAuthorizations.size(), 1u);
    auto& seen = delegate->seenAuthorizations[0];
    EXPECT_EQ(seen.httpMethod(), "POST");
    EXPECT_EQ(seen.url().absoluteString(), simulator->rootUrl() + "/pusher/auth");
    // The body pairs the live connection's socket id with the channel name.
    EXPECT_EQ(seen.httpBody(), "socket_id=" + *client->socketId() + "&channel_name=presence-room");
    EXPECT_EQ(seen.valueForHTTPHeaderField("Content-Type"), "application/x-www-form-urlencoded");

    auto presence = std::dynamic_pointer_cast<PresenceChannel>(channel);
    ASSERT_TRUE(presence);
    ASSERT_TRUE(presence->me());
    EXPECT_EQ(presence->me()->userId, std::to_string(customer.id));
    EXPECT_EQ(presence->me()->userInfo["name"], "Ada Osei");
    std::vector<std::string> ids;
    for (auto& m : presence->members())
        ids.push_back(m.userId);
    EXPECT_EQ(ids, (std::vector<std::string> { "doctor-1", std::to_string(customer.id) }));
    // The delegate hears the connection, then the authorisation, then the subscription, and
    // nothing else.
    EXPECT_EQ(delegate->calls, (std::vector<std::string> { "connected", "authorizing:presence-room", "subscribed:presence-room" }));
}

TEST_F(RealtimeTest, ChannelSubscribedBeforeConnectingIsSubscribedOnceConnected)
{
    makeClient();
    auto channel = client->subscribe("presence-room");
    EXPECT_FALSE(channel->isSubscribed());
    // Subscribing to the same name returns the channel already made, even before connecting.
    EXPECT_EQ(client->subscribe("presence-room"), channel) << "one channel per name";
    client->connect();
    runUntil([&] { return channel->isSubscribed(); });
    EXPECT_EQ(service().subscribers("presence-room"), std::vector<std::string> { *client->socketId() });
}

TEST_F(RealtimeTest, PublicChannelNeedsNoAuthorisation)
{
    connectedClient();
    auto channel = subscribed("news");
    EXPECT_TRUE(channel->isSubscribed());
    EXPECT_TRUE(delegate->seenAuthorizations.empty());
    // Unlike presence-room, news is subscribed with no authorisation request and is not made a
    // PresenceChannel.
    EXPECT_FALSE(std::dynamic_pointer_cast<PresenceChannel>(channel));
}

TEST_F(RealtimeTest, MembersJoiningAndLeavingAreReported)
{
    connectedClient();
    auto presence = std::dynamic_pointer_cast<PresenceChannel>(subscribed("presence-room"));
    std::vector<std::string> seen;
    // Both the onMemberAdded callback and a binding on the member_added event fire, the callback
    // first, as the expected order below shows.
    presence->onMemberAdded = [&](auto& m) { seen.push_back("+" + m.userId); };
    presence->onMemberRemoved = [&](auto& m) { seen.push_back("-" + m.userId); };
    presence->bind("pusher:member_added", [&](const Event& e) { seen.push_back("bound+" + e.data["user_id"].get<std::string>()); });

    service().join("presence-room", virtualMember("doctor-1"));
    // Waits for the join to cross the socket instead of assuming it arrives within one turn.
    runUntil([&] { return presence->member("doctor-1").has_value(); });
    EXPECT_EQ(presence->member("doctor-1")->userInfo["name"], "Dr. Test");
    service().leave("presence-room", "doctor-1");
    runUntil([&] { return !presence->member("doctor-1"); });
    EXPECT_EQ(seen, (std::vector<std::string> { "+doctor-1", "bound+doctor-1", "-doctor-1" }));
}

TEST_F(RealtimeTest, ClientEventsTravelBothWaysWithTheSendersUserId)
{
    std::vector<servicesim::RealtimeClientEvent> doctorReceived;
    service().join("presence-room", virtualMember("doctor-1", &doctorReceived));
    connectedClient();
    auto channel = subscribed("presence-room");

    std::vector<std::string> order;
    Json startData;
    std::optional<std::string> sender;
    // Three handlers are bound to one event, and the third is unbound through the handle bind
    // returned. Only the first two then run, in the order they were bound.
    channel->bind("client-start_call", [&](const Event& e) {
        order.push_back("first");
        startData = e.data;
        sender = e.userId;
    });
    channel->bind("client-start_call", [&](const Event&) { order.push_back("second"); });
    auto third = channel->bind("client-start_call", [&](const Event&) { order.push_back("third"); });
    channel->unbind(third);

    // The event comes from doctor-1 through the service, and the handler reads the sender from
    // e.userId.
    service().trigger("presence-room", "doctor-1", "client-start_call", Json { { "id", 42 }, { "session_id", "s" } });
    runUntil([&] { return order.size() == 2; });
    EXPECT_EQ(order, (std::vector<std::string> { "first", "second" }));
    EXPECT_EQ(startData, (Json { { "id", 42 }, { "session_id", "s" } }));
    EXPECT_EQ(sender, "doctor-1");

    // trigger returns true when it accepts the event. The service records it as the second client
    // event, after the one doctor-1 sent, with this customer's user id.
    EXPECT_TRUE(channel->trigger("client-status_update", Json { { "muted", true } }));
    runUntil([&] { return service().clientEvents().size() == 2; });
    auto received = service().clientEvents()[1];
    EXPECT_EQ(received.event, "client-status_update");
    EXPECT_EQ(received.data, (Json { { "muted", true } }));
    EXPECT_EQ(received.userId, std::to_string(customer.id));
    // On the wire the data is a string holding JSON, while clientEvents shows it as the object.
    auto raw = service().receivedMessages("client-status_update");
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_TRUE(raw[0].data.is_string()) << "client event data travels as a JSON text";
}

TEST_F(RealtimeTest, EventsTriggeredBeforeTheSubscriptionAreHeldInOrder)
{
    makeClient();
    auto channel = client->subscribe("presence-room");
    // Triggering before the subscription succeeds holds each event on the channel. After
    // connecting, the events go out in trigger order and the hold empties.
    EXPECT_TRUE(channel->trigger("client-status_update", Json { { "muted", false } }));
    EXPECT_TRUE(channel->trigger("client-end_call", Json { { "id", 1 } }));
    EXPECT_EQ(channel->heldEventCount(), 2u);
    client->connect();
    runUntil([&] { return service().clientEvents().size() == 2; });
    EXPECT_EQ(channel->heldEventCount(), 0u);
    auto events = service().clientEvents();
    EXPECT_EQ(events[0].event, "client-status_update");
    EXPECT_EQ(events[1].event, "client-end_call");
}

TEST_F(RealtimeTest, OnlyClientEventsOnPrivateOrPresenceChannelsCanBeTriggered)
{
    connectedClient();
    auto presence = subscribed("presence-room");
    auto news = subscribed("news");
    // Three triggers are refused: a name without the client- prefix, a reserved protocol event,
    // and a client event on a public channel. A refused trigger is not held either.
    EXPECT_FALSE(presence->trigger("start_call", Json::object()));
    EXPECT_FALSE(presence->trigger("pusher:subscribe", Json::object()));
    EXPECT_FALSE(news->trigger("client-hello", Json::object()));
    EXPECT_EQ(presence->heldEventCount(), 0u);
}

TEST_F(RealtimeTest, UnsubscribeDropsHandlersLeavesTheServiceAndForgetsTheName)
{
    connectedClient();
    auto channel = subscribed("presence-room");
    int calls = 0;
    channel->bind("client-start_call", [&](const Event&) { ++calls; });
    // Unsubscribing twice is harmless: the delegate hears it once and the service receives one
    // unsubscribe message.
    channel->unsubscribe();
    channel->unsubscribe();

    EXPECT_TRUE(channel->isUnsubscribed());
    EXPECT_EQ(channel->bindingCount(), 0u);
    EXPECT_EQ(client->channelNamed("presence-room"), nullptr);
    EXPECT_EQ(delegate->count("unsubscribed:presence-room"), 1u);
    EXPECT_FALSE(channel->trigger("client-status_update", Json::object()));
    runUntil([&] { return service().subscribers("presence-room").empty(); });
    EXPECT_EQ(service().receivedMessages("pusher:unsubscribe").size(), 1u);

    // A new subscription under the same name is a new channel.
    auto again = subscribed("presence-room");
    EXPECT_NE(again, channel);
    // The new channel's own handler hearing the event marks that the old one had its chance.
    int heardAgain = 0;
    again->bind("client-start_call", [&](const Event&) { ++heardAgain; });
    service().trigger("presence-room", "doctor-1", "client-start_call", Json::object());
    runUntil([&] { return heardAgain == 1; });
    EXPECT_EQ(calls, 0);
}

TEST_F(RealtimeTest, HandlerThatUnsubscribesStopsTheRestOfTheDispatch)
{
    connectedClient();
    auto channel = subscribed("presence-room");
    std::vector<std::string> order;
    // The first handler unsubscribes mid-dispatch, so the second, bound to the same event, is not
    // called.
    channel->bind("client-end_call", [&](const Event&) {
        order.push_back("first");
        channel->unsubscribe();
    });
    channel->bind("client-end_call", [&](const Event&) { order.push_back("second"); });
    service().trigger("presence-room", "doctor-1", "client-end_call", Json::object());
    runUntil([&] { return !order.empty(); });
    EXPECT_EQ(order, std::vector<std::string> { "first" });
}

TEST_F(RealtimeTest, AnAuthorisationOverPlainHttpBeyondThisMachineIsNeverSent)
{
    // The authorisation carries the customer's token: an http address off loopback fails the
    // subscription before any connection is attempted.
    connectedClient();
    // Set after connecting, so the connection itself is unaffected and only this subscription
    // fails.
    client->setAuthorizationURL(platform::net::URL::withString("http://192.0.2.1/pusher/auth"));
    auto channel = subscribed("presence-room");
    EXPECT_FALSE(channel->isSubscribed());
    EXPECT_EQ(delegate->calls.back(), "subscription failed:presence-room");
    EXPECT_EQ(delegate->lastError->code, platform::realtime::AuthorizationFailed);
    EXPECT_EQ(testsupport::connectAttemptsTo("192.0.2.1"), 0u);
}

TEST_F(RealtimeTest, RefusedAuthorisationFailsTheSubscription)
{
    // The fault makes the auth endpoint answer 403, and that status reaches the delegate's error
    // under the status key.
    simulator->setFault("POST", "/pusher/auth", servicesim::Fault::withStatus(403));
    connectedClient();
    auto channel = subscribed("presence-room");
    EXPECT_FALSE(channel->isSubscribed());
    EXPECT_EQ(delegate->calls.back(), "subscription failed:presence-room");
    EXPECT_EQ(delegate->lastError->code, platform::realtime::AuthorizationFailed);
    EXPECT_EQ(delegate->lastError->userInfo["status"], 403);
    EXPECT_TRUE(service().subscribers("presence-room").empty());
    // The channel stays known; nothing retries it.
    EXPECT_EQ(client->channelNamed("presence-room"), channel);
}

TEST_F(RealtimeTest, AuthorisationWithoutTheCustomersTokenIsRefused)
{
    // With the delegate's token cleared, the authorisation carries no customer token and the error
    // reports status 401.
    delegate->token.clear();
    connectedClient();
    auto channel = subscribed("presence-room");
    EXPECT_EQ(delegate->lastError->userInfo["status"], 401);
}

TEST_F(RealtimeTest, SignatureTheServiceRejectsFailsTheSubscription)
{
    // The service refuses subscriptions at its signature check, so the error code is
    // SubscriptionRefused, not AuthorizationFailed.
    service().setRejectSubscriptions(true);
    connectedClient();
    auto channel = subscribed("private-room");
    EXPECT_FALSE(channel->isSubscribed());
    EXPECT_EQ(delegate->calls.back(), "subscription failed:private-room");
    EXPECT_EQ(delegate->lastError->code, platform::realtime::SubscriptionRefused);
    // The service's own words, which name what it expected to be signed.
    EXPECT_TRUE(delegate->lastError->localizedDescription().starts_with("Invalid signature: Expected HMAC SHA256 hex digest of " + *client->socketId() + ":private-room"))
        << delegate->lastError->localizedDescription();
}

TEST_F(RealtimeTest, DelegateAmendsTheAuthorisationRequest)
{
    // The delegate adds the customer id as a query item. The service sees it as the query string,
    // with the customer's token still in the Authorization header.
    delegate->amend = [&](platform::net::URLRequest& request) {
        request.setURL(request.url().settingQueryItems({ { "customer_id", std::to_string(customer.id) } }));
    };
    connectedClient();
    auto channel = subscribed("presence-room");
    EXPECT_TRUE(channel->isSubscribed());
    auto sent = simulator->lastRequest("POST", "/pusher/auth");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->query, "customer_id=" + std::to_string(customer.id));
    EXPECT_EQ(sent->header("Authorization"), "Token token=" + customer.token);
}

TEST_F(RealtimeTest, AuthorisationForAnotherCustomerIsRefused)
{
    // The same amendment with the next customer's id is refused with 403.
    delegate->amend = [&](platform::net::URLRequest& request) {
        request.setURL(request.url().settingQueryItems({ { "customer_id", std::to_string(customer.id + 1) } }));
    };
    connectedClient();
    auto channel = subscribed("presence-room");
    EXPECT_EQ(delegate->lastError->userInfo["status"], 403);
}

TEST_F(RealtimeTest, AnswerForAnAbandonedChannelIsDropped)
{
    // The fault holds the first auth request open and is limited to one request, so the next
    // subscription's authorisation is answered normally.
    auto hold = std::make_shared<servicesim::Hold>();
    simulator->setFault("POST", "/pusher/auth", servicesim::Fault::held(hold).limitedTo(1));
    connectedClient();
    auto channel = client->subscribe("presence-room");
    // Unsubscribed while its authorisation is still outstanding, so the released answer must not
    // subscribe it.
    channel->unsubscribe();
    runUntil([&] { return hold->waitingCount() == 1; });
    // The held answer goes before the next subscription's authorisation is even asked for.
    hold->release();
    auto second = subscribed("presence-other");
    EXPECT_TRUE(second->isSubscribed());
    EXPECT_TRUE(service().subscribers("presence-room").empty());
    EXPECT_EQ(delegate->count("subscribed:presence-room"), 0u);
}

}
