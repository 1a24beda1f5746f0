/*
 * Runs the realtime client and its frame decoder against a peer that sends what a well-behaved
 * service would not: frames nested very deep, channel names outside the allowed set, timeouts out
 * of range, refused signatures, and events over the size and rate limits. The decoder and name
 * checks are called directly. The other tests drive a connected client through the RealtimeTest
 * fixture and wait until the expected callbacks or simulator records appear.
 */
#include "RealtimeFixture.h"

#include "Platform/realtime/Protocol.h"

namespace realtimetest {

using platform::realtime::Event;
namespace protocol = platform::realtime::protocol;

namespace {

// Reserves the full size first, then appends piece end to end; repeated("ab", 3) gives "ababab",
// and zero times gives an empty string.
std::string repeated(std::string_view piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A hundred thousand opening brackets followed by as many closing ones: 200000 characters of valid
// JSON whose depth a recursive parse would have to follow level by level.
const std::string deepList = repeated("[", 100000) + repeated("]", 100000);

}

TEST(RealtimeProtocol, DeeplyNestedFramesAreDroppedWithoutExhaustingTheStack)
{
    // Nested in the frame itself: no event.
    EXPECT_FALSE(protocol::decode(R"({"event":"client-x","channel":"private-a","data":)" + deepList + "}"));
    // Nested in the data text: the event arrives with its data as the text it was.
    Json frame = { { "event", "client-x" }, { "channel", "private-a" }, { "data", deepList } };
    // Here the nesting sits inside a JSON string value, so the frame itself is shallow and must
    // decode.
    auto event = protocol::decode(frame.dump());
    ASSERT_TRUE(event);
    EXPECT_EQ(event->data, Json(deepList));
}

TEST(RealtimeProtocol, ChannelNamesFollowTheServicesRules)
{
    for (const std::string& name : std::vector<std::string> { "presence-transaction-42", "private-a_b-c=d@e,f.g;h", "lobby", std::string(164, 'a') })
        EXPECT_TRUE(protocol::isValidChannelName(name)) << name;
    // Rejected: empty, a space, non-ASCII bytes, a slash, 165 characters, and an embedded NUL; the
    // three-argument constructor keeps the NUL, which a bare literal would end at.
    for (const std::string& name : std::vector<std::string> { "", "private-a b", "private-caf\xc3\xa9", "private-a/b", std::string(165, 'a'), std::string("a\0b", 3) })
        EXPECT_FALSE(protocol::isValidChannelName(name)) << name;
}

TEST_F(RealtimeTest, MemberSendingADeeplyNestedEventCannotStopTheClient)
{
    connectedClient();
    auto channel = subscribed("private-room");
    ASSERT_TRUE(channel->isSubscribed());
    std::vector<Event> received;
    channel->bind("client-deep", [&](const Event& event) { received.push_back(event); });
    channel->bind("client-after", [&](const Event& event) { received.push_back(event); });

    // The deep list goes out as a string value and must reach the handler as a string; the second
    // event shows the client kept reading after it.
    service().trigger("private-room", "mallory", "client-deep", Json(deepList));
    service().trigger("private-room", "mallory", "client-after", Json { { "n", 1 } });
    ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
    EXPECT_TRUE(received[0].data.is_string());
    EXPECT_EQ(received[1].data, (Json { { "n", 1 } }));
    EXPECT_TRUE(client->isConnected());
}

TEST_F(RealtimeTest, ActivityTimeoutIsTakenOnlyWhenItShortensTheClientsOwn)
{
    struct Case {
        double proposed;
        platform::dispatch::Duration taken;
    };
    // The client's own timeout is 120 seconds. A proposal of 30 shortens it, so it is taken; 1e300
    // and 1e18 are longer, -5 is negative and 1e-300 is next to zero, so each leaves 120.
    std::vector<Case> cases {
        { 30, std::chrono::seconds(30) },
        { 1e300, std::chrono::seconds(120) },
        { 1e18, std::chrono::seconds(120) },
        { -5, std::chrono::seconds(120) },
        { 1e-300, std::chrono::seconds(120) },
    };
    for (auto& c : cases) {
        service().setActivityTimeout(c.proposed);
        connectedClient();
        EXPECT_EQ(client->activityTimeout(), c.taken) << c.proposed;
        client->disconnect();
    }
}

TEST_F(RealtimeTest, ChannelNameTheServiceWouldRefuseFailsAtOnce)
{
    connectedClient();
    // A space and a length past 164 both break the rules checked above, so subscribe fails before
    // returning: the failure is already the delegate's last call without running the loop.
    for (const std::string& name : std::vector<std::string> { "private-a b", "presence-" + std::string(200, 'x') }) {
        auto channel = client->subscribe(name);
        EXPECT_EQ(delegate->calls.back(), "subscription failed:" + name);
        EXPECT_EQ(delegate->lastError->code, platform::realtime::SubscriptionRefused);
    }
    // Nothing was sent for them: the next subscription is the first the service sees.
    auto lobby = subscribed("lobby");
    ASSERT_TRUE(lobby->isSubscribed());
    EXPECT_EQ(service().receivedMessages("pusher:subscribe").size(), 1u);
    // No authorisation request was built for the refused names either.
    EXPECT_TRUE(delegate->seenAuthorizations.empty());
}

TEST_F(RealtimeTest, RefusedSignatureOfOneOfSeveralPendingChannelsFailsThatChannel)
{
    connectedClient();
    // Every signature is refused, so each pending private channel, the one with a comma included,
    // must fail on its own.
    service().setRejectSubscriptions(true);
    auto first = client->subscribe("private-a");
    auto second = client->subscribe("private-a,b");
    ASSERT_TRUE(runUntil([&] { return delegate->count("subscription failed:private-a") + delegate->count("subscription failed:private-a,b") == 2; }));
    EXPECT_FALSE(first->isSubscribed());
    EXPECT_FALSE(second->isSubscribed());
    EXPECT_EQ(delegate->count("error event"), 2u);
    EXPECT_TRUE(client->isConnected());
}

TEST_F(RealtimeTest, ClientEventOverTheServicesSizeLimitIsReportedAndTheConnectionStays)
{
    connectedClient();
    auto channel = subscribed("private-room");
    ASSERT_TRUE(channel->isSubscribed());
    // Eleven KiB of text is accepted locally, since trigger returns true, but the service answers
    // with an error event that carries a message.
    EXPECT_TRUE(channel->trigger("client-big", Json { { "text", std::string(11 * 1024, 'x') } }));
    ASSERT_TRUE(runUntil([&] { return !delegate->errorEvents.empty(); }));
    EXPECT_TRUE(delegate->errorEvents[0].data.contains("message"));
    // The small event is the only one the service recorded, so the oversized one was never stored
    // and the channel still works.
    EXPECT_TRUE(channel->trigger("client-small", Json { { "text", "x" } }));
    ASSERT_TRUE(runUntil([&] { return service().clientEvents().size() == 1; }));
    EXPECT_EQ(service().clientEvents()[0].event, "client-small");
    EXPECT_TRUE(client->isConnected());
}

TEST_F(RealtimeTest, ClientEventsOverTheRateLimitCloseWith4301AndTheClientReconnectsLater)
{
    connectedClient();
    auto channel = subscribed("private-room");
    ASSERT_TRUE(channel->isSubscribed());
    // Eleven events back to back exceed the service's rate limit: it closes with 4301, the client
    // says it will reconnect, and at most ten events were recorded.
    for (int i = 0; i < 11; ++i)
        channel->trigger("client-tick", Json { { "i", i } });
    ASSERT_TRUE(runUntil([&] { return delegate->count("disconnected:1") == 1; }));
    ASSERT_TRUE(delegate->lastError);
    EXPECT_EQ(delegate->lastError->code, 4301);
    ASSERT_FALSE(delegate->reconnectDelays.empty());
    EXPECT_GE(delegate->reconnectDelays.back(), std::chrono::seconds(1));
    EXPECT_LE(service().clientEvents().size(), 10u);

    // Moving the clock past the announced delay lets the reconnect run, after which the channel
    // subscribes again.
    advance(delegate->reconnectDelays.back());
    ASSERT_TRUE(runUntil([&] { return channel->isSubscribed(); }));
}

}
