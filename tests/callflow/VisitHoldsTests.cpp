// The visit when the video service or the back end fails, and when other screens cover the call
// screen: reconnections spaced on the clock, the watchdog counting from the doctor's last media,
// each row of the reconnection rules, covering that is not leaving, and endings that survive the
// screen's leaving.

#include "CallFlowTest.h"

#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMTransaction.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Driver.h"
#include "Platform/video/Errors.h"
#include "Platform/video/Session.h"
#include "Platform/video/Stream.h"
#include "Platform/video/Subscriber.h"

#include <functional>

using namespace callflowtest;
using namespace std::chrono_literals;
using platform::interface::StatusBarOverlay;
using platform::ui::Alert;
using platform::ui::Driver;
using platform::video::ConnectionStatus;

namespace {

// Fixture over VisitTest's running visit (call, transaction, doctor); its helpers return counts
// that are cumulative across the visit, so the tests compare totals rather than increments unless
// they take a count first.
class VisitHoldsTest : public VisitTest {
protected:
    // The doctor's side stays in the channel after the patient's end, so that a second end would be heard.
    servicesim::DoctorScript doctorScript() const override
    {
        auto script = VisitTest::doctorScript();
        script.answersEndCall = false;
        return script;
    }

    // Counts every tracked "call reconnect" event so far, so the totals include the immediate
    // attempt made on the drop; for example, ten means the immediate attempt plus nine timed ones.
    size_t reconnects() { return tracked("call reconnect").size(); }
    // Falls back to "?" when the doctor has no name, so the expected overlay text is still defined
    // for a nameless doctor.
    std::string reconnecting() const { return "Reconnecting to Dr. " + transaction->doctor()->name().value_or("?"); }
    // Counts what the doctor's side of this transaction received. Because the fixture's script
    // keeps that side in the channel, a duplicate end would show up here as 2.
    size_t endsSent() { return doctorReceived(*transaction, "client-end_call").size(); }

    // The link drops and the video service refuses every connection: the screen's first
    // reconnection, at once, fails, and the next one waits.
    void dropWithConnectionsRefused()
    {
        // Resuming is turned off and connections are refused before the drop, so the attempt that
        // the drop starts at once already meets the refusal. In the other order, the first attempt
        // could succeed.
        video().setAllowResume(false);
        video().setRefuseConnections(true);
        video().dropConnections();
        // The pending flag appears only after the immediate attempt has failed, so callers can
        // expect reconnects() to be 1 when this returns.
        waitUntil([&] { return call->isReconnectPending(); });
    }

    // The doctor's video flowing again on a connected session.
    void waitForTheDoctorsVideo()
    {
        // All three conditions must hold. The subscriber is checked before packetsReceived, and
        // the && stops evaluation when there is no subscriber.
        waitUntil([&] {
            return call->mySession()->connectionStatus() == ConnectionStatus::Connected && call->subscriber()
                && call->subscriber()->packetsReceived() > 0;
        });
    }
};

TEST_F(VisitHoldsTest, ABackEndGoneMidVisitIsReconnectedOnAWideningRhythmAndDroppedAtTheWatchdog)
{
    // Taken before the kill, so the tracking-post count below covers only the outage.
    auto logBefore = log().entries().size();
    auto killedAt = clock().now();
    // The watchdog counts from lastActivity, so this pins the baseline to killedAt for the 60 s
    // checks below.
    EXPECT_EQ(call->lastActivity(), killedAt) << "the doctor's media flowed until now";
    simulator().stop();

    // The lost link, and the screen's first reconnection, at once, fail: the next one waits.
    waitUntil([&] { return call->isReconnectPending(); });
    EXPECT_EQ(reconnects(), 1u);
    EXPECT_TRUE(StatusBarOverlay::isVisible());
    EXPECT_EQ(StatusBarOverlay::status(), reconnecting());

    // Stepping one second at a time up to 59 s records each attempt's second and stays short of
    // the 60 s watchdog. The gaps 1, 2, 4 and 8 s double, then hold at 8 s: 1, 3, 7, 15, 23, and
    // so on up to 55.
    std::vector<int> attemptsAt;
    for (int second = 1; second <= 59; ++second) {
        auto before = reconnects();
        advanceSeconds(1);
        // An attempt that started fails over the network; the next one then waits.
        waitUntil([&] { return call->isReconnectPending(); });
        if (reconnects() > before)
            attemptsAt.push_back(second);
        // The watchdog must not fire early, so this is checked at every step and not only at the
        // end.
        ASSERT_EQ(alertCount(), 0u) << "at " << second << " s";
    }
    EXPECT_EQ(attemptsAt, (std::vector<int> { 1, 3, 7, 15, 23, 31, 39, 47, 55 }));

    // 100 ms before and exactly at 60 s after the last media, to pin the boundary.
    advanceTo(killedAt, 59900ms);
    EXPECT_EQ(alertCount(), 0u);
    advanceTo(killedAt, 60s);
    ASSERT_EQ(alertCount(), 1u);
    EXPECT_EQ(Alert::frontAlert()->message(), droppedByNetwork);
    EXPECT_FALSE(call->isReconnectPending()) << "the drop ends the reconnections";

    // Each attempt was one connect that failed once, and tracking followed the attempts: no storm.
    auto statuses = tracked("call status");
    // Ten failures, one per attempt: the immediate attempt plus the nine timed ones recorded
    // above.
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](auto& v) { return v.starts_with("session:didFailWithError:["); }), 10);
    size_t posts = 0;
    auto entries = log().entries();
    for (size_t i = logBefore; i < entries.size(); ++i)
        posts += entries[i].starts_with("tracking event: ");
    // Log lines since logBefore that start with "tracking event: ", capped at 25 for ten attempts
    // and the drop.
    EXPECT_LE(posts, 25u);

    // A further minute shows that the drop cancelled the pending attempt instead of only delaying
    // it.
    advanceSeconds(60);
    EXPECT_EQ(reconnects(), 10u) << "none after the drop";
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    EXPECT_EQ(tracked("call ended"), std::vector<std::string> { "network" });
    advanceSeconds(1);
    EXPECT_TRUE(feedbackOnTop());
}

TEST_F(VisitHoldsTest, TheWatchdogDropsTheVisitExactlySixtySecondsAfterTheDoctorsLastMedia)
{
    // Each case arms the watchdog and gives the moment of the doctor's last media.
    struct Case {
        std::string name;
        std::function<platform::dispatch::TimePoint()> arm;
    };
    // Waits for exactly one more reconnect, a connected session and a subscriber, but not for
    // packets, because the doctor's media is stopped. waitForTheDoctorsVideo would never return
    // here.
    auto reconnectWithoutTheDoctorsMedia = [&] {
        auto before = reconnects();
        doctor->failPatientPublisher();
        waitUntil([&] {
            return reconnects() == before + 1 && call->mySession()->connectionStatus() == ConnectionStatus::Connected && call->subscriber();
        });
        marker();
        EXPECT_FALSE(call->errors()) << "the reconnection cleared the mark";
    };
    const Case cases[] = {
        { "after an error", [&] {
             doctor->disableVideo();
             waitUntil([&] { return call->errors(); });
             doctor->stopMedia();
             marker();
             return call->lastActivity();
         } },
        { "after a reconnection that did not bring the doctor's media back", [&] {
             doctor->stopMedia();
             marker();
             reconnectWithoutTheDoctorsMedia();
             return call->lastActivity();
         } },
        { "after a reconnection 10 s into the doctor's silence: the reconnection is no media", [&] {
             doctor->stopMedia();
             marker();
             auto lastMedia = call->lastActivity();
             advanceSeconds(10);
             reconnectWithoutTheDoctorsMedia();
             EXPECT_EQ(call->lastActivity(), lastMedia);
             return lastMedia;
         } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses the fixture's visit. Each case ends with call.reset(), so later
        // cases start a fresh visit here.
        if (!call) {
            ASSERT_NO_FATAL_FAILURE(visitAgain());
        }
        auto lastMedia = c.arm();
        // Same boundary as above: no alert at 59.9 s, and one alert at 60 s, measured from the
        // returned moment.
        advanceTo(lastMedia, 59900ms);
        EXPECT_EQ(alertCount(), 0u);
        advanceTo(lastMedia, 60s);
        ASSERT_EQ(alertCount(), 1u);
        EXPECT_EQ(Alert::frontAlert()->message(), droppedByNetwork);
        ASSERT_TRUE(Driver::pressAlertButton("OK"));
        advanceSeconds(1);
        call.reset();
    }
}

TEST_F(VisitHoldsTest, APublisherFailureReconnectsOnceAndLeavesTheWatchdogDisarmed)
{
    // Kept so the reconnection can be shown to have made a new connection and not reused the old
    // one.
    auto firstConnection = call->mySession()->connection()->connectionId();
    doctor->failPatientPublisher();
    waitUntil([&] { return reconnects() == 1; });
    waitForTheDoctorsVideo();
    marker();
    EXPECT_EQ(reconnects(), 1u);
    EXPECT_NE(call->mySession()->connection()->connectionId(), firstConnection);
    EXPECT_TRUE(call->publisher() && call->publisher()->stream()) << "published again";
    EXPECT_FALSE(call->errors());
    EXPECT_FALSE(StatusBarOverlay::isVisible());
    auto statuses = tracked("call status");
    // Exactly one disconnect and one publisher failure: a single failure led to a single
    // reconnection, with no repeats.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "sessionDidDisconnect:"), 1);
    EXPECT_EQ(std::count_if(statuses.begin(), statuses.end(), [](auto& v) { return v.starts_with("publisher:didFailWithError:["); }), 1);

    doctor->stopMedia();
    marker();
    // After a clean reconnection the error mark is cleared, so five minutes of silence produce no
    // alert.
    advanceSeconds(300);
    EXPECT_EQ(alertCount(), 0u) << "silence without an error never drops the visit";
}

TEST_F(VisitHoldsTest, AFailedSessionReconnectsAfterItsWaitAndTheVisitComesBack)
{
    // The disconnect's own reconnection is refused: the session fails and the next one waits.
    dropWithConnectionsRefused();
    EXPECT_EQ(reconnects(), 1u);
    EXPECT_TRUE(call->errors());
    EXPECT_EQ(StatusBarOverlay::status(), reconnecting());

    // Connections are allowed again before the timed attempt, so the second attempt succeeds.
    video().setRefuseConnections(false);
    // 999 ms and then 1 ms: the first timed attempt is due exactly 1 s after the failure that
    // scheduled it.
    advance(999ms);
    EXPECT_EQ(reconnects(), 1u);
    advance(1ms);
    EXPECT_EQ(reconnects(), 2u);
    waitForTheDoctorsVideo();
    EXPECT_FALSE(call->errors()) << "the session's failure reconnected through a fresh connect";
    EXPECT_FALSE(StatusBarOverlay::isVisible());

    // The doctor's media came back: the next failure reconnects at once again.
    dropWithConnectionsRefused();
    // Three right after the pending flag: the drop's immediate attempt ran without a wait, so the
    // series restarted after the media returned.
    EXPECT_EQ(reconnects(), 3u);
}

TEST_F(VisitHoldsTest, ASecondFailureDuringAReconnectionsWaitNeitherMovesItNorTheSeriesAfterIt)
{
    // The first reconnection, at once, is refused: the second waits 1 s.
    dropWithConnectionsRefused();
    EXPECT_EQ(reconnects(), 1u);

    // Halfway through the 1 s wait.
    advance(500ms);
    // Another failure while the second waits: that reconnection answers it too.
    auto session = call->mySession();
    // The handler is called directly, on the same session, while a reconnection is already
    // pending.
    call->sessionDidFailWithError(*session, { platform::video::SessionErrorDomain, platform::video::ConnectionFailed });
    EXPECT_TRUE(call->isReconnectPending());
    EXPECT_EQ(StatusBarOverlay::status(), reconnecting());
    // 500 + 499 + 1 ms = 1 s from the first failure. The extra failure did not restart the wait.
    advance(499ms);
    EXPECT_EQ(reconnects(), 1u);
    advance(1ms);
    EXPECT_EQ(reconnects(), 2u) << "the reconnection keeps its time";

    // Refused again: the series goes on with 2 s, then 4 s.
    waitUntil([&] { return call->isReconnectPending(); });
    advance(1999ms);
    EXPECT_EQ(reconnects(), 2u);
    advance(1ms);
    EXPECT_EQ(reconnects(), 3u);
    waitUntil([&] { return call->isReconnectPending(); });
    advance(3999ms);
    EXPECT_EQ(reconnects(), 3u);
    advance(1ms);
    EXPECT_EQ(reconnects(), 4u);
}

TEST_F(VisitHoldsTest, ADestroyedConnectionOnAConnectedSessionOnlyArmsTheWatchdog)
{
    // The doctor's connection goes away, but the patient's session stays connected.
    doctor->dropVideoConnection();
    waitUntil([&] { return log().contains("OpenTok: connection destroyed"); });
    marker();
    EXPECT_TRUE(call->errors());
    EXPECT_FALSE(call->subscriber()) << "the doctor's stream went with the connection";
    EXPECT_EQ(call->mySession()->connectionStatus(), ConnectionStatus::Connected);
    EXPECT_EQ(reconnects(), 0u);
    EXPECT_FALSE(call->isReconnectPending());
}

TEST_F(VisitHoldsTest, SubscriberErrorsOtherThanTheTimeoutOnlyRemoveTheSubscriber)
{
    struct Case {
        std::string name;
        platform::foundation::Error error;
    };
    // The second case keeps a code but changes the domain, so the test covers a domain other than
    // the subscriber's.
    const Case cases[] = {
        { "refused subscription", { platform::video::SubscriberErrorDomain, 1600 } },
        { "1542 of another domain", { platform::video::SessionErrorDomain, 1542 } },
    };
    // Kept so that each case can resubscribe at its end and leave a subscriber for the next case.
    auto stream = call->subscriber()->stream();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto subscriber = call->subscriber();
        ASSERT_TRUE(subscriber);
        // The failure handler is called directly, without going through the video service.
        call->subscriberDidFailWithError(*subscriber, c.error);
        EXPECT_FALSE(call->subscriber());
        EXPECT_TRUE(call->errors());
        EXPECT_EQ(reconnects(), 0u);
        EXPECT_FALSE(call->isReconnectPending());
        EXPECT_EQ(call->mySession()->connectionStatus(), ConnectionStatus::Connected);
        call->doSubscribeToStream(stream);
    }
}

TEST_F(VisitHoldsTest, ACoveredCallScreenKeepsTheVisitAndEndCallEndsItOnceUncovered)
{
    struct Case {
        std::string name;

        // Both functions receive the cover because dismissing a modal needs it. The push case
        // ignores it and pops the stack.
        std::function<void(const std::shared_ptr<platform::ui::ViewController>&)> cover;
        std::function<void(const std::shared_ptr<platform::ui::ViewController>&)> uncover;
    };
    const Case cases[] = {
        { "a screen pushed over it",
            [&](auto& cover) { navigation()->pushViewController(cover, true); },
            [&](auto&) { navigation()->popViewControllerAnimated(true); } },
        { "a host's full-screen modal",
            [&](auto& cover) { call->presentViewController(cover, true); },
            [&](auto& cover) { cover->dismissViewControllerAnimated(true); } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!call) {
            ASSERT_NO_FATAL_FAILURE(visitAgain());
        }
        auto cover = std::make_shared<platform::ui::ViewController>();
        c.cover(cover);
        advanceSeconds(1);
        // Confirms the call screen really is covered before the 30 s wait.
        ASSERT_EQ(call->appearState(), platform::ui::AppearState::Disappeared);
        advanceSeconds(30);
        roundTrip();
        EXPECT_EQ(endsSent(), 0u) << "covered is not gone";
        EXPECT_EQ(call->mySession()->connectionStatus(), ConnectionStatus::Connected);
        EXPECT_TRUE(call->publisher());
        EXPECT_TRUE(call->subscriber());
        // The visit keeps its session, media and watchdog while covered.
        EXPECT_TRUE(call->isWatchdogRunning());

        c.uncover(cover);
        advanceSeconds(1);
        ASSERT_EQ(topScreen(), call);
        ASSERT_TRUE(Driver::tap("callEnd"));
        ASSERT_TRUE(Driver::pressAlertButton("OK"));
        advanceSeconds(1);
        EXPECT_EQ(topScreen(), navigation()->viewControllers().at(1)) << "the short visit returns to the second screen";
        // Waits for the first end, then waits for a round trip and checks again, so a late second
        // end would be counted.
        waitUntil([&] { return endsSent() == 1; });
        roundTrip();
        EXPECT_EQ(endsSent(), 1u);
        auto status = call->mySession()->connectionStatus();
        EXPECT_TRUE(status == ConnectionStatus::Disconnecting || status == ConnectionStatus::NotConnected) << "the session is being disconnected";
        auto ended = tracked("call ended");
        ASSERT_FALSE(ended.empty()) << "the end was not tracked";
        EXPECT_EQ(ended.back(), "patient");
        // Dropping the call makes the next case open a new visit.
        call.reset();
    }
}

TEST_F(VisitHoldsTest, TakenOffItsStackUnderACoverTheScreenEndsTheVisit)
{
    auto cover = std::make_shared<platform::ui::ViewController>();
    navigation()->pushViewController(cover, false);
    advanceSeconds(1);
    // Popping to the second screen removes both the cover and the call screen beneath it in one
    // step.
    navigation()->popToViewController(navigation()->viewControllers().at(1), false);
    advanceSeconds(1);
    waitUntil([&] { return endsSent() == 1; });
    EXPECT_FALSE(call->publisher());
    EXPECT_FALSE(call->subscriber());
    EXPECT_FALSE(call->isWatchdogRunning());
    auto status = call->mySession()->connectionStatus();
    EXPECT_TRUE(status == ConnectionStatus::Disconnecting || status == ConnectionStatus::NotConnected) << "the session is being disconnected";
    // Two minutes with no reconnection: the disconnect on leaving does not start the drop path.
    advanceSeconds(120);
    EXPECT_EQ(reconnects(), 0u) << "the disconnect on leaving is not a drop";
    roundTrip();
    // Checked again after a round trip, so a second end would have arrived by now.
    EXPECT_EQ(endsSent(), 1u);
}

TEST_F(VisitHoldsTest, AnEndingWhoseAlertIsOpenWhenTheScreenLeavesStillRuns)
{
    struct Case {
        std::string name;
        double visitSeconds;
        bool withDoctorsVideo;
        std::string message;
        std::string endedBy;
        bool feedback;
    };
    // 61 s and 20 s visits bracket a length at which the feedback screen appears after the
    // doctor's end. The drop case shows feedback even at 20 s.
    const Case cases[] = {
        { "the doctor's end after a minute", 61, true, "Thank you for your call.", "ended", true },
        { "the doctor's end of a short visit", 20, true, "Thank you for your call.", "ended", false },
        { "a drop", 20, false, droppedByNetwork, "network", true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!call) {
            ASSERT_NO_FATAL_FAILURE(visitAgain());
        }
        // Cleared so that tracked() sees only this case's ending.
        log().clear();
        advanceTo(call->callBegan(), platform::dispatch::seconds(c.visitSeconds));
        if (!c.withDoctorsVideo) {
            // Without the doctor's stream, the doctor's end yields the drop alert and "network"
            // instead of "ended".
            doctor->destroyStream();
            waitUntil([&] { return !call->subscriber(); });
        }
        doctor->endCall();
        waitUntil([&] { return alertCount() == 1; });
        ASSERT_EQ(Alert::frontAlert()->message(), c.message);

        // The screen leaves while the ending's alert is still open. The alert is then gone, yet
        // tracking and feedback still follow.
        navigation()->popViewControllerAnimated(false);
        advanceSeconds(1);
        EXPECT_EQ(alertCount(), 0u);
        EXPECT_EQ(tracked("call ended"), std::vector<std::string> { c.endedBy });
        auto feedback = feedbackOnTop();
        EXPECT_EQ(feedback != nullptr, c.feedback);
        if (feedback) {
            EXPECT_EQ(feedback->transaction(), transaction);
        }
        EXPECT_TRUE(call->isOver());
        call.reset();
    }
}

TEST_F(VisitHoldsTest, EveryCallEndedNotificationIsTrackedWhileTheEndingComesOnce)
{
    auto& center = platform::foundation::NotificationCenter::shared();
    // Posted twice: both posts are tracked as "call ended" statuses, but only one alert appears.
    center.post(ZMCallEndedNotification);
    center.post(ZMCallEndedNotification);
    auto statuses = tracked("call status");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "call ended"), 2);
    EXPECT_EQ(alertCount(), 1u);
    EXPECT_EQ(frontAlertMessage(), "Thank you for your call.");
}

}
