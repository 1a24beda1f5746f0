// Whole roads of a call, as the user lives them: the scripted doctor answers on its own over the
// simulator's real sockets, the user acts through the driver and reads what the screen shows.

#include "CallFlowTest.h"

#include "Classes/Models/ZMTransaction.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Label.h"
#include "Platform/video/Session.h"
#include "Platform/video/Subscriber.h"

using namespace callflowtest;
using platform::ui::Alert;
using platform::ui::Driver;
using platform::video::ConnectionStatus;

class CallRoadScenario : public CallFlowTest {
protected:
    void SetUp() override
    {
        CallFlowTest::SetUp();
        // Media ten times faster than the service's default, so that a minute of visit takes
        // little real time.
        video().setMediaInterval(std::chrono::milliseconds(10));
    }

    // The doctor accepts as soon as the patient is in the call's channel.
    servicesim::DoctorScript doctorScript() const override { return {}; }

    // From call mode to the visit: the ring, the doctor's acceptance and the call screen 7.25 s later.
    std::shared_ptr<ZMCallViewController> callUntilTheVisit()
    {
        auto wait = showWaitScreen([](ZMWaitViewController& screen) { screen.setPermissionsGranted(true); });
        advanceSeconds(0.5);
        EXPECT_TRUE(Driver::snapshot().find("Connecting...") != std::string::npos) << Driver::snapshot();
        waitUntil([&] { return wait->transaction() && !wait->isRingTimeoutRunning(); });
        EXPECT_TRUE(Driver::snapshot().find("will be your physician today") != std::string::npos) << Driver::snapshot();
        advanceSeconds(7.25);
        advance(platform::ui::ViewController::transitionDuration);
        auto call = std::dynamic_pointer_cast<ZMCallViewController>(topScreen());
        EXPECT_TRUE(call);
        if (!call)
            return nullptr;
        EXPECT_EQ(call->transaction(), wait->transaction()) << "one transaction travels by reference";
        waitUntil([&] { return call->subscriber() && call->subscriber()->packetsReceived() > 0; });
        return call;
    }

    // Lets the visit run for a while of the clock: each second the clock moves, then the doctor's
    // next media packet arrives (or, without the doctor's video, a signal through the video
    // service marks that whatever the service sent meanwhile has arrived).
    void visit(ZMCallViewController& call, int seconds)
    {
        auto session = call.transaction()->openTokSessionId().value_or("");
        for (int second = 0; second < seconds; ++second) {
            advanceSeconds(1);
            if (auto subscriber = call.subscriber()) {
                auto before = subscriber->packetsReceived();
                waitUntil([&] { return subscriber->packetsReceived() > before; });
                continue;
            }
            auto marker = "second-" + std::to_string(++m_seconds);
            video().signal(session, std::nullopt, marker, "");
            waitUntil([&] { return log().contains("OpenTok: signal type: " + marker); });
        }
    }

private:
    int m_seconds { 0 };
};

TEST_F(CallRoadScenario, AVisitOfMoreThanAMinuteEndsInFeedback)
{
    auto call = callUntilTheVisit();
    ASSERT_TRUE(call);
    auto transaction = call->transaction();
    ASSERT_TRUE(transaction->doctor() && transaction->doctor()->name());
    EXPECT_NE(Driver::snapshot().find(*transaction->doctor()->name()), std::string::npos) << Driver::snapshot();

    visit(*call, 30);
    ASSERT_TRUE(Driver::tap("callMute"));
    visit(*call, 35);
    EXPECT_EQ(Alert::visibleAlerts().size(), 0u) << "a healthy visit is never dropped";
    EXPECT_TRUE(tracked("call reconnect").empty());

    ASSERT_TRUE(Driver::tap("callEnd"));
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    advanceSeconds(1);
    auto feedback = feedbackOnTop();
    ASSERT_TRUE(feedback);
    EXPECT_EQ(feedback->transaction(), transaction) << "the same transaction object";

    // The doctor's side heard the patient's state and the end; it answered with its own end.
    waitUntil([&] { return !transaction->channel(); });
    auto updates = doctorReceived(*transaction, "client-status_update");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[1].data, (Json { { "muted", true } }));
    EXPECT_EQ(doctorReceived(*transaction, "client-end_call").size(), 1u);
    EXPECT_EQ(tracked("call ended"), std::vector<std::string> { "patient" });
    EXPECT_EQ(tracked("call began").size(), 1u);
    waitUntil([&] { return trackedEvents("call ended").size() == 1; });
}

TEST_F(CallRoadScenario, AVisitDroppedByTheNetworkEndsInFeedbackAfterAMinuteOfSilence)
{
    auto call = callUntilTheVisit();
    ASSERT_TRUE(call);
    auto transaction = call->transaction();
    visit(*call, 10);

    // The doctor's side vanishes from the video session: its stream and connection end, and no
    // media comes any more.
    doctorOf(*transaction)->dropVideoConnection();
    waitUntil([&] { return !call->subscriber() && log().contains("OpenTok: connection destroyed"); });
    EXPECT_TRUE(call->errors());
    EXPECT_EQ(call->mySession()->connectionStatus(), ConnectionStatus::Connected) << "a lost peer is no reconnect";

    visit(*call, 59);
    EXPECT_EQ(Alert::visibleAlerts().size(), 0u);
    // The watchdog looks once a second: its first look after 60 s of silence drops the visit.
    advanceSeconds(2);
    ASSERT_EQ(Alert::visibleAlerts().size(), 1u);
    EXPECT_NE(Driver::snapshot().find("Call dropped by network."), std::string::npos) << Driver::snapshot();
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    advanceSeconds(1);
    auto feedback = feedbackOnTop();
    ASSERT_TRUE(feedback) << "a dropped visit of any length leads to feedback";
    EXPECT_EQ(feedback->transaction(), transaction);
    EXPECT_EQ(tracked("call ended"), std::vector<std::string> { "network" });
    waitUntil([&] { return doctorReceived(*transaction, "client-end_call").size() == 1; });
}
