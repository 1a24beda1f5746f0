/*
 * Has a scripted peer send the session malformed, oversized, out-of-range, unknown and unmatched
 * messages. It then checks that the session stays up and the delegate hears only well-formed
 * events that refer to things the session knows. Marker signals act as barriers: the peer writes
 * in order, so seeing a marker means every earlier message was handled. The second test gives each
 * unreadable connect answer to a fresh session and expects exactly one "failed:" call.
 */
#include "ScriptedServiceTest.h"

namespace videotest {

using namespace platform::video;

// What a peer sends is checked before the session believes it.
class HostilePeerTest : public ScriptedServiceTest { };

namespace {

// The recorder logs this as "signal:marker:". It comes last in the connect answers, so waiting for
// it waits for all of them.
const std::string Marker = R"({"type":"signal","signalType":"marker","data":"","from":null})";

// For depth 5000 the "extra" value is 5000 opening brackets then 5000 closing ones. The reader
// must refuse or skip it without stopping the client.
std::string nested(int depth)
{
    return R"({"type":"signal","signalType":"x","data":"","extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

}

TEST_F(HostilePeerTest, NothingAPeerSendsStopsTheClientOrReachesTheDelegateUnchecked)
{
    // The messages before the first ConnectedAnswer arrive while the session is still connecting
    // and must not fail the connection. The second ConnectedAnswer must not add a second
    // "connected" call. Of all the connection and stream messages, only doc's connection (whose
    // time is in range) and the final well-formed s1 stream are accepted.
    onConnect = {
        "not json",
        "[1,2,3]",
        R"({"type":5})",
        R"({"type":""})",
        nested(5000),
        R"({"type":"signal","signalType":"x","data":")" + std::string(70000, 'a') + "\"}",
        ConnectedAnswer,
        // Every field checked: types, sizes, ranges, references to what the session knows.
        R"({"type":"connection.created","connection":{"id":"bad id","data":"","creationTime":1}})",
        R"({"type":"connection.created","connection":{"id":"c1","data":"","creationTime":-5}})",
        R"({"type":"connection.created","connection":{"id":"c1","data":"","creationTime":1e30}})",
        // Times the clock cannot hold: 1 January 2263, 31 December 9999.
        R"({"type":"connection.created","connection":{"id":"c1","data":"","creationTime":9246182400000}})",
        R"({"type":"connection.created","connection":{"id":"c1","data":"","creationTime":253402300799000}})",
        R"({"type":"stream.created","stream":{"id":"s1","name":"cam","connectionId":"doc","hasAudio":true,"hasVideo":true,"creationTime":253402300799000}})",
        R"({"type":"connection.created","connection":{"id":"c1","data":7,"creationTime":1}})",
        R"({"type":"connection.created","connection":"c1"})",
        R"({"type":"stream.created","stream":{"id":"s1","name":"cam","connectionId":"nobody","hasAudio":true,"hasVideo":true,"creationTime":1}})",
        R"({"type":"connection.created","connection":{"id":"doc","data":"","creationTime":9196156800000}})",
        R"({"type":"stream.created","stream":{"id":"s1","name":")" + std::string(300, 'n') + R"(","connectionId":"doc","hasAudio":true,"hasVideo":true,"creationTime":1}})",
        R"({"type":"stream.created","stream":{"id":"s1","name":"cam","connectionId":"doc","hasAudio":"yes","hasVideo":true,"creationTime":1}})",
        R"({"type":"stream.created","stream":{"id":["s1"],"name":"cam","connectionId":"doc","hasAudio":true,"hasVideo":true,"creationTime":1}})",
        R"({"type":"stream.destroyed","streamId":"unknown"})",
        R"({"type":"connection.destroyed","connectionId":42})",
        R"({"type":"published","publisherId":"p9","stream":{"id":"s9","name":"x","connectionId":"me","hasAudio":true,"hasVideo":true,"creationTime":1}})",
        R"({"type":"publisher.error","publisherId":"p9","code":1500})",
        R"({"type":"subscriber.error","subscriptionId":"s9","code":1542})",
        R"({"type":"signal","signalType":"x","data":{"text":"hi"}})",
        R"({"type":"signal","signalType":"x","data":"hi","from":"a stranger"})",
        R"({"type":"something new","value":1})",
        ConnectedAnswer,
        R"({"type":"stream.created","stream":{"id":"s1","name":"cam","connectionId":"doc","hasAudio":true,"hasVideo":true,"creationTime":1}})",
        Marker,
    };
    // Only the seq 10 packet gets through, which the counts after the media marker confirm. The
    // others have a bad seq, level, ts, a missing video flag, a foreign subscription id or a
    // refused disable reason. The final signal from "doc" marks the end.
    onSubscribe = {
        R"({"type":"subscribed","subscriptionId":"$sub"})",
        R"({"type":"media","subscriptionId":"$sub","seq":-1,"ts":0,"audioLevel":0.5,"video":true})",
        R"({"type":"media","subscriptionId":"$sub","seq":1.5,"ts":0,"audioLevel":0.5,"video":true})",
        R"({"type":"media","subscriptionId":"$sub","seq":"2","ts":0,"audioLevel":0.5,"video":true})",
        R"({"type":"media","subscriptionId":"$sub","seq":3,"ts":0,"audioLevel":1.5,"video":true})",
        R"({"type":"media","subscriptionId":"$sub","seq":3,"ts":0,"audioLevel":-0.1,"video":true})",
        R"({"type":"media","subscriptionId":"$sub","seq":3,"ts":0,"audioLevel":"loud","video":true})",
        R"({"type":"media","subscriptionId":"$sub","seq":3,"ts":-4,"audioLevel":0.5,"video":true})",
        R"({"type":"media","subscriptionId":"$sub","seq":3,"ts":0,"audioLevel":0.5})",
        R"({"type":"media","subscriptionId":"$sub","seq":18446744073709551615,"ts":0,"audioLevel":0.5,"video":true})",
        R"({"type":"media","subscriptionId":"other","seq":3,"ts":0,"audioLevel":0.5,"video":true})",
        R"({"type":"subscriber.video_disabled","subscriptionId":"$sub","reason":9})",
        R"({"type":"media","subscriptionId":"$sub","seq":10,"ts":100,"audioLevel":0.5,"video":true})",
        // A repeated or older packet is late and dropped.
        R"({"type":"media","subscriptionId":"$sub","seq":10,"ts":100,"audioLevel":0.5,"video":true})",
        R"({"type":"media","subscriptionId":"$sub","seq":5,"ts":50,"audioLevel":0.5,"video":true})",
        R"({"type":"signal","signalType":"media-marker","data":"","from":"doc"})",
    };

    makeSession();
    // connect's result is tested false here, and the outcome comes later through the delegate.
    ASSERT_FALSE(session->connect("any token"));
    ASSERT_TRUE(runUntil([&] { return recorder->saw("signal:marker:"); }));
    // Exactly four calls. The repeated connected answer, the rejected c1 variants, the stranger's
    // signal, unknown ids and the unknown type add nothing.
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "connected", "connection created", "stream created:cam", "signal:marker:" }));
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connected);
    EXPECT_EQ(session->connection()->connectionId(), "me");
    // The session's own "me" connection is not counted here. This one entry is doc's.
    ASSERT_EQ(session->connections().size(), 1u);
    // 1 June 2261, late in the clock's range, is read exactly.
    EXPECT_EQ(session->connections().begin()->second->creationTime(), platform::dispatch::WallTime(std::chrono::milliseconds(9196156800000)));
    ASSERT_EQ(session->streams().size(), 1u);

    // The recorder is both subscriber delegate and audio level delegate, so frames and levels are
    // counted together.
    subscriber = Subscriber::create(session->streams().begin()->second, recorder);
    subscriber->setAudioLevelDelegate(recorder);
    ASSERT_FALSE(session->subscribe(subscriber));
    ASSERT_TRUE(runUntil([&] { return recorder->saw("signal:media-marker:"); }));
    // One frame, one level and one received packet: the seq 10 media alone.
    EXPECT_EQ(recorder->frames, 1u);
    EXPECT_EQ(recorder->levels, 1u);
    EXPECT_EQ(subscriber->packetsReceived(), 1u);
    // The disable message with reason 9 is dropped, so the recorder never logs "video disabled:9".
    EXPECT_FALSE(recorder->saw("video disabled:9"));
    // The "from" id is resolved to the Connection the session already holds for doc.
    EXPECT_EQ(recorder->signalSenders.back()->connectionId(), "doc");
}

TEST_F(HostilePeerTest, AConnectAnswerThatCannotBeReadFailsTheConnection)
{
    const std::vector<std::string> answers {
        R"({"type":"connected","connection":{"id":7,"data":"","creationTime":1},"resumeKey":"k"})",
        R"({"type":"connected","connection":{"id":"me","data":"","creationTime":1}})",
        // Its own connection made at a time the clock cannot hold: 1 January 2263, 31 December 9999.
        R"({"type":"connected","connection":{"id":"me","data":"","creationTime":9246182400000},"resumeKey":"k"})",
        R"({"type":"connected","connection":{"id":"me","data":"","creationTime":253402300799000},"resumeKey":"k"})",
        R"({"type":"error","code":"1004"})",
        // Text frames must be UTF-8: the transport fails the link.
        "{\"type\":\"signal\",\"signalType\":\"x\",\"data\":\"\xff\xfe\"}",
    };
    for (auto& answer : answers) {
        SCOPED_TRACE(answer);
        onConnect = { answer };
        // Calls are cleared and a new session is made each round, so the size check counts only
        // this answer's outcome.
        recorder->calls.clear();
        makeSession()->connect("any token");
        // The wait stops on either outcome. A wrongly accepted answer then fails the check below
        // instead of timing out.
        ASSERT_TRUE(runUntil([&] { return session->connectionStatus() == ConnectionStatus::Failed || recorder->saw("connected"); }));
        ASSERT_EQ(recorder->calls.size(), 1u);
        // The call starts with "failed:" followed by the error code.
        EXPECT_TRUE(recorder->calls[0].starts_with("failed:"));
    }
}

}
