#include "ScriptedServiceTest.h"

// The video session's limits: a service that does not answer the connection, a link that goes
// silent, a close that never finishes, a binary message.

namespace videotest {

using namespace platform::video;

class LimitTest : public ScriptedServiceTest { };

TEST_F(LimitTest, AServiceThatDoesNotAnswerTheConnectionFailsItAfterFifteenSeconds)
{
    struct Case {
        const char* name;
        std::vector<std::string> answers;
    };
    const std::vector<Case> cases {
        { "silence", {} },
        { "only messages that are no answer",
            { "not json", std::string(70000, '{'), R"({"type":"signal","signalType":"x","data":"","extra":)" + std::string(200, '[') + std::string(200, ']') + "}",
                R"({"type":"media","subscriptionId":"s1","seq":1,"ts":0,"audioLevel":0.5,"video":true})" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        onConnect = c.answers;
        silentAfterAnswer = true;
        recorder->calls.clear();
        recorder->errors.clear();
        auto before = connectsReceived.load();
        makeSession();
        ASSERT_FALSE(session->connect(credentials.token));
        ASSERT_TRUE(runUntil([&] { return connectsReceived.load() > before; }));
        // What the service sent cannot answer the connection, whenever it arrives: only the
        // limit ends the attempt.
        advanceSeconds(14.9);
        EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connecting);
        EXPECT_TRUE(recorder->calls.empty());

        advanceSeconds(0.1);
        ASSERT_TRUE(runUntil([&] { return !recorder->calls.empty(); }));
        EXPECT_EQ(recorder->calls, std::vector<std::string> { "failed:1021" });
        EXPECT_EQ(recorder->errors.back().domain, SessionErrorDomain);
        EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Failed);
        // The failed session can connect again.
        EXPECT_FALSE(session->connect(credentials.token));
        session.reset();
    }
}

TEST_F(LimitTest, ASilentLinkEndsTheSessionNineSecondsAfterTheServiceWasLastHeard)
{
    onConnect = { ConnectedAnswer };
    silentAfterAnswer = true;
    connect();
    ASSERT_TRUE(runUntil([&] { return connectsReceived.load() == 1; }));

    advanceSeconds(4.9);
    EXPECT_FALSE(session->isAwaitingKeepAlive());
    advanceSeconds(0.1);
    // After 5 s of silence the session pings; the answer is awaited from the ping's writing.
    ASSERT_TRUE(runUntil([&] { return session->isAwaitingKeepAlive(); }));
    advanceSeconds(3.9);
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connected);
    EXPECT_EQ(recorder->calls, std::vector<std::string> { "connected" });
    advanceSeconds(0.1);
    // No answer within 4 s: the link is lost and the delegate hears it at once, without waiting
    // for a resumption.
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::NotConnected);
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "connected", "disconnected" }));
    EXPECT_TRUE(log().contains("video: the service did not answer the keep-alive; the link counts as lost"));
    // The session connects afresh.
    EXPECT_FALSE(session->connect(credentials.token));
    ASSERT_TRUE(runUntil([&] { return connectsReceived.load() == 2; }));
}

TEST_F(LimitTest, ABrokenLinkWhoseResumptionIsNotAnsweredEndsTheSessionFiveSecondsAfterTheBreak)
{
    onConnect = { ConnectedAnswer };
    breakAfterAnswer = true;
    silentAfterAnswer = true;
    makeSession();
    ASSERT_FALSE(session->connect(credentials.token));
    ASSERT_TRUE(runUntil([&] { return recorder->saw("reconnecting"); }));
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Reconnecting);

    // The resumption reaches the service, which says nothing.
    ASSERT_TRUE(runUntil([&] { return resumesReceived.load() == 1; }));
    advanceSeconds(4.9);
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Reconnecting);
    EXPECT_FALSE(recorder->saw("disconnected"));
    advanceSeconds(0.1);
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::NotConnected);
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "connected", "reconnecting", "disconnected" }));
}

TEST_F(LimitTest, AServiceThatAnswersThePingsKeepsAQuietSessionConnected)
{
    onConnect = { ConnectedAnswer };
    connect();
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        advanceSeconds(5);
        ASSERT_TRUE(runUntil([&] { return pingsReceived.load() == static_cast<unsigned>(round); }));
        // The ping's writing and its answer reach the session in either order; the round ends when
        // the session has taken the answer, not merely when nothing is awaited yet.
        ASSERT_TRUE(runUntil([&] { return session->keepAliveAnswers() == static_cast<std::uint64_t>(round); })) << "the pong answers the ping";
        EXPECT_FALSE(session->isAwaitingKeepAlive());
    }
    advanceSeconds(4.9);
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connected);
    EXPECT_EQ(recorder->calls, std::vector<std::string> { "connected" });
}

TEST_F(LimitTest, AResumedLinkIsWatchedAgain)
{
    // The first link breaks; the resumption is answered, then that link goes silent.
    onConnect = { ConnectedAnswer };
    onResume = { R"({"type":"connected","resumed":true,"connection":{"id":"me","data":"","creationTime":1700000000000},"resumeKey":"k2"})" };
    breakAfterAnswer = true;
    silentAfterAnswer = true;
    makeSession();
    ASSERT_FALSE(session->connect(credentials.token));
    ASSERT_TRUE(runUntil([&] { return recorder->saw("reconnected"); }));
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connected);

    advanceSeconds(5);
    ASSERT_TRUE(runUntil([&] { return session->isAwaitingKeepAlive(); }));
    advanceSeconds(3.9);
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connected);
    advanceSeconds(0.1);
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::NotConnected);
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "connected", "reconnecting", "reconnected", "disconnected" }));
}

TEST_F(LimitTest, ACloseThatDoesNotFinishIsCutAfterFiveSeconds)
{
    onConnect = { ConnectedAnswer };
    silentAfterAnswer = true;
    connect();
    ASSERT_TRUE(runUntil([&] { return connectsReceived.load() == 1; }));
    ASSERT_FALSE(session->disconnect());
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Disconnecting);
    // The service reads nothing more, so the close is never answered.
    advanceSeconds(4.9);
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Disconnecting);
    advanceSeconds(0.1);
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::NotConnected);
    ASSERT_TRUE(runUntil([&] { return recorder->saw("disconnected"); }));
    EXPECT_EQ(recorder->count("disconnected"), 1u);
    EXPECT_FALSE(session->connect(credentials.token)) << "a cut session connects again";
}

TEST_F(LimitTest, ABinaryMessageIsRefusedAsAProtocolError)
{
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        std::vector<std::string> calls;
        ConnectionStatus status;
    };
    const std::vector<Case> cases {
        { "instead of the answer", {}, { "failed:1020" }, ConnectionStatus::Failed },
        { "on a connected session", { ConnectedAnswer }, { "connected", "disconnected" }, ConnectionStatus::NotConnected },
    };
    binaryAfterAnswer = true;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        onConnect = c.answers;
        recorder->calls.clear();
        makeSession();
        ASSERT_FALSE(session->connect(credentials.token));
        ASSERT_TRUE(runUntil([&] { return recorder->calls.size() == c.calls.size(); }));
        EXPECT_EQ(recorder->calls, c.calls) << "nothing after the binary message is delivered";
        EXPECT_EQ(session->connectionStatus(), c.status);
        EXPECT_TRUE(log().contains("binary message"));
        session.reset();
    }
}

}
