/*
 * Tests the call screen once a visit is under way, with each test starting from VisitTest's call,
 * transaction and doctor. They cover connecting and publishing, stream subscription, the silence
 * watchdog and network drops, reconnects after subscriber time-outs and lost links, and patient,
 * doctor and double endings. They also check leaving the screen, mute and the torch. The tests
 * drive the doctor's side and the simulated clock, and they read results from the screen, the
 * tracking log, the alerts and what the doctor's side received. silenceDoctor uses a video signal
 * as an ordering barrier after the last media packet.
 */
#include "CallFlowTest.h"

#include <gmock/gmock.h>

#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMTransaction.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/device/Device.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/video/Connection.h"
#include "Platform/video/Errors.h"
#include "Platform/video/Publisher.h"
#include "Platform/video/Session.h"
#include "Platform/video/Stream.h"
#include "Platform/video/Subscriber.h"
#include "Platform/videoview/VideoView.h"

using namespace callflowtest;
using platform::interface::StatusBarOverlay;
using platform::ui::Alert;
using platform::ui::Driver;
using platform::video::ConnectionStatus;

class CallScreenTest : public VisitTest {
protected:
    // Stops the doctor's media and waits until the screen has taken the last packet: a signal
    // sent after it on the same link arrives after it.
    void silenceDoctor()
    {
        doctor->stopMedia();
        marker();
    }

    bool feedbackShown() const
    {
        return feedbackOnTop() != nullptr;
    }

    size_t purchases()
    {
        size_t count = 0;
        // Only calls to "product" whose operation is peopleTrackCharge are counted; the bool
        // comparison adds 1 or 0.
        for (auto& call : analytics().callsTo("product"))
            count += call.operation == "peopleTrackCharge";
        return count;
    }
};

TEST_F(CallScreenTest, TheVisitConnectsPublishesAndShowsTheDoctor)
{
    auto session = call->mySession();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connected);
    EXPECT_EQ(session->apiKey(), servicesim::VideoService::DefaultApiKey);
    EXPECT_EQ(session->sessionId(), transaction->openTokSessionId());
    ASSERT_TRUE(call->publisher());
    EXPECT_EQ(call->publisher()->name(), "myCamera");
    EXPECT_EQ(platform::video::videoView(*call->publisher())->superview(), call->customerCameraView());
    ASSERT_TRUE(call->subscriber());
    EXPECT_EQ(call->subscriber()->stream()->name(), "drCamera");
    EXPECT_EQ(platform::video::videoView(*call->subscriber())->superview(), call->doctorCameraView());
    EXPECT_EQ(call->doctorNameLabel()->text(), transaction->doctor()->name().value_or("?"));
    EXPECT_EQ(call->timeLabel()->text(), "00:00:00");
    // The top of a slid-in bar is the view's height minus the bar's height; for a 667-high view
    // and a 60-high bar, that is 607.
    double barTop = call->view()->bounds().height() - call->bottomBar()->frame().height();
    EXPECT_EQ(call->bottomBar()->frame().y(), barTop) << "the bars slid in";
    // The bottom bar is the last subview, so it is drawn above the video views.
    EXPECT_EQ(call->view()->subviews().back(), call->bottomBar());
    EXPECT_FALSE(StatusBarOverlay::isVisible());
    EXPECT_FALSE(call->errors());

    // "call began" is tracked once, with an empty value.
    EXPECT_EQ(tracked("call began"), std::vector<std::string> { "" });
    EXPECT_EQ(purchases(), 1u);
    EXPECT_EQ(tracked("call screen").size(), 1u);
    auto statuses = tracked("call status");
    // Each of these statuses must appear at least once; their order is not checked.
    for (auto value : { "sessionDidConnect:", "session:streamCreated:", "publisher:streamCreated:", "subscriberDidConnectToStream:" })
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), value), statuses.end()) << value;
    EXPECT_TRUE(log().contains("OpenTok: initializing with\n\tapi key:sample-opentok-api-key\n\t session id:" + transaction->openTokSessionId().value_or("?")));
    ASSERT_TRUE(transaction->openTokToken());
    EXPECT_FALSE(log().contains(*transaction->openTokToken())) << "the token stays out of the log";
    doctorHears("client-status_update", 1);
    // The first status update the doctor receives is an empty object.
    EXPECT_EQ(doctorReceived(*transaction, "client-status_update")[0].data, Json::object()) << "sent as the screen appeared";

    // Touching the screen brings the bars back.
    call->bottomBar()->setFrame(call->bottomBar()->frame().withY(667));
    ASSERT_TRUE(Driver::tap(call->doctorCameraView()));
    EXPECT_EQ(call->bottomBar()->frame().y(), barTop);
}

TEST_F(CallScreenTest, OnlyTheDoctorsStreamIsSubscribedAndOnlyOnce)
{
    auto subscriber = call->subscriber();
    auto session = call->mySession();
    // Delivering the already-subscribed stream again must keep the same subscriber object.
    call->sessionStreamCreated(*session, subscriber->stream());
    EXPECT_EQ(call->subscriber(), subscriber) << "the same stream on the same connection changes nothing";

    // A second stream on the doctor's own connection, of another type, is logged but not
    // subscribed.
    auto other = std::make_shared<platform::video::Stream>("other-stream", "screenShare", subscriber->stream()->connection(), session,
        platform::dispatch::now(), true, true);
    call->sessionStreamCreated(*session, other);
    EXPECT_EQ(call->subscriber(), subscriber);
    EXPECT_TRUE(log().contains("OpenTok: stream created - screenShare"));
}

TEST_F(CallScreenTest, SilenceNeverDropsAVisitWithoutAnError)
{
    // With no error recorded, even 300 silent seconds raise no alert while the watchdog keeps
    // running.
    silenceDoctor();
    advanceSeconds(300);
    EXPECT_EQ(alertCount(), 0u);
    EXPECT_TRUE(call->isWatchdogRunning());
}

TEST_F(CallScreenTest, AfterAnErrorSixtySecondsOfSilenceDropTheVisitIntoFeedback)
{
    // Disabling the doctor's video sets the screen's error flag, which is what lets silence drop
    // the visit.
    doctor->disableVideo();
    waitUntil([&] { return call->errors(); });
    EXPECT_TRUE(log().contains("OpenTok: video disabled"));
    silenceDoctor();
    // At 59 s of silence there is no alert yet; 2 more seconds pass the 60 s mark with at least
    // one watchdog look after it.
    advanceSeconds(59);
    EXPECT_EQ(alertCount(), 0u);
    // The watchdog looks once a second: the first look after the 60 s drops the visit.
    advanceSeconds(2);
    ASSERT_EQ(alertCount(), 1u);
    EXPECT_EQ(frontAlertMessage(), droppedByNetwork);
    EXPECT_EQ(Alert::frontAlert()->title(), "Messages");
    EXPECT_TRUE(call->disconnectedExplictly());
    // The session's own disconnection may be tracked after the drop, as soon as its socket closes.
    EXPECT_THAT(tracked("call status"), ::testing::Contains("call dropped"));

    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    // The ending is tracked as "network" only once OK is pressed.
    EXPECT_EQ(tracked("call ended"), std::vector<std::string> { "network" });
    EXPECT_FALSE(call->isWatchdogRunning());
    advanceSeconds(1);
    ASSERT_TRUE(feedbackShown()) << "a dropped visit of any length leads to feedback";
    EXPECT_EQ(feedbackOnTop()->transaction(), transaction);
    doctorHears("client-end_call", 1);
    // The session closes eventually, after feedback is already shown.
    waitUntil([&] { return call->mySession()->connectionStatus() == ConnectionStatus::NotConnected; });
}

TEST_F(CallScreenTest, ASubscriberTimeoutReconnectsTheSessionAndSubscribesAnew)
{
    auto firstSubscriber = call->subscriber();
    // The overlay's history is cumulative, so only entries after this count belong to the
    // reconnect.
    auto shownBefore = StatusBarOverlay::shownStatuses().size();
    doctor->raiseSubscriberTimeout();
    waitUntil([&] { return !tracked("call reconnect").empty(); });
    EXPECT_NE(call->subscriber(), firstSubscriber);
    waitUntil([&] { return call->subscriber() && call->subscriber()->packetsReceived() > 0; });
    // The strip may come and go within one turn of the queue: its history says what it showed.
    auto shown = StatusBarOverlay::shownStatuses();
    shown.erase(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(shownBefore));
    // At least one status was shown, and every one of them is the reconnecting text with the
    // doctor's name.
    EXPECT_THAT(shown, ::testing::AllOf(::testing::Not(::testing::IsEmpty()), ::testing::Each("Reconnecting to Dr. " + *transaction->doctor()->name())));
    EXPECT_EQ(call->mySession()->connectionStatus(), ConnectionStatus::Connected);
    EXPECT_TRUE(call->errors()) << "a completed disconnect reconnects directly and leaves the watchdog armed";
    EXPECT_FALSE(StatusBarOverlay::isVisible());
    auto statuses = tracked("call status");
    // The subscriber's failure is tracked as a status beginning with this prefix.
    EXPECT_NE(std::find_if(statuses.begin(), statuses.end(), [](auto& v) { return v.find("subscriber:didFailWithError:[") == 0; }), statuses.end());
    EXPECT_EQ(tracked("call began").size(), 1u) << "a reconnect is no new visit";
    // A reconnect records no second purchase or "call began".
    EXPECT_EQ(purchases(), 1u) << "one purchase, at the first connect";
}

TEST_F(CallScreenTest, ALostLinkIsReconnectedAndTheDoctorSubscribedAgain)
{
    // Turning off resume forces a fresh connection, which the differing connection id then proves.
    video().setAllowResume(false);
    auto firstConnection = call->mySession()->connection()->connectionId();
    video().dropConnections();
    waitUntil([&] { return tracked("call reconnect").size() == 1; });
    waitUntil([&] { return call->subscriber() && call->subscriber()->packetsReceived() > 0; });
    EXPECT_NE(call->mySession()->connection()->connectionId(), firstConnection);
    EXPECT_EQ(call->subscriber()->stream()->name(), "drCamera");
    ASSERT_TRUE(call->publisher());
    EXPECT_TRUE(call->publisher()->stream()) << "published again";
    EXPECT_EQ(alertCount(), 0u);
    EXPECT_TRUE(call->isWatchdogRunning());
}

TEST_F(CallScreenTest, ThePatientEndsAShortVisitAndTheFlowReturnsToItsSecondScreen)
{
    // Thirty seconds keeps the visit under a minute, so ending it leads to no feedback.
    advanceSeconds(30);
    ASSERT_TRUE(Driver::tap("callEnd"));
    ASSERT_EQ(frontAlertMessage(), "Are you sure you'd like to end this call?");
    EXPECT_EQ(Alert::frontAlert()->buttonTitles(), (std::vector<std::string> { "Cancel", "OK" }));
    ASSERT_TRUE(Driver::pressAlertButton("Cancel"));
    advanceSeconds(5);
    EXPECT_EQ(topScreen(), call) << "Cancel leaves the visit as it was";
    EXPECT_TRUE(call->isWatchdogRunning());
    EXPECT_EQ(call->mySession()->connectionStatus(), ConnectionStatus::Connected);

    ASSERT_TRUE(Driver::tap("callEnd"));
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    EXPECT_EQ(tracked("call ended"), std::vector<std::string> { "patient" });
    EXPECT_TRUE(call->isOver());
    EXPECT_FALSE(call->isWatchdogRunning());
    advanceSeconds(1);
    // The screen at index 1 is the waiting screen of the [home, wait] stack that the visit started
    // from.
    EXPECT_EQ(topScreen(), navigation()->viewControllers().at(1));
    EXPECT_FALSE(feedbackShown());
    doctorHears("client-end_call", 1);
    waitUntil([&] { return call->mySession()->connectionStatus() == ConnectionStatus::NotConnected; });
}

TEST_F(CallScreenTest, EndingsOfAMinuteOrMoreLeadToFeedback)
{
    struct Case {
        std::string name;
        double seconds;
        bool feedback;
    };
    // The feedback threshold is inclusive: 59 s ends without feedback and 60 s with it.
    const Case cases[] = { { "59 s", 59, false }, { "60 s", 60, true } };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case uses SetUp's visit; each later case starts a new one, because call is
        // reset at the end of each iteration.
        if (!call)
            visitAgain();
        // Time is measured from callBegan, so seconds already spent in setting up the visit do not
        // count.
        advanceTo(call->callBegan(), platform::dispatch::seconds(c.seconds));
        // endCall is called directly, and the confirmation alert is then answered with OK.
        call->endCall(nullptr);
        ASSERT_TRUE(Driver::pressAlertButton("OK"));
        advanceSeconds(1);
        EXPECT_EQ(feedbackShown(), c.feedback);
        call.reset();
    }
}

TEST_F(CallScreenTest, TheDoctorEndingTheVisitIsThankedAndFollowedByFeedbackAfterAMinute)
{
    // Sixty-one seconds of visit mean the doctor's ending is followed by feedback.
    advanceSeconds(61);
    doctor->endCall();
    waitUntil([&] { return alertCount() == 1; });
    EXPECT_EQ(frontAlertMessage(), "Thank you for your call.");
    EXPECT_EQ(Alert::frontAlert()->buttonTitles(), std::vector<std::string> { "OK" });
    EXPECT_TRUE(call->disconnectedExplictly());
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    EXPECT_EQ(tracked("call ended"), std::vector<std::string> { "ended" });
    advanceSeconds(1);
    ASSERT_TRUE(feedbackShown());
    EXPECT_EQ(feedbackOnTop()->transaction(), transaction);
    // The doctor's side left the channel first, so no client-end_call is sent to it.
    EXPECT_TRUE(doctorReceived(*transaction, "client-end_call").empty()) << "the doctor's side left the channel first";
}

TEST_F(CallScreenTest, TheDoctorsEndWithoutTheirVideoIsADrop)
{
    // Once the doctor's stream is gone, the doctor's end is handled as a network drop, with both
    // statuses tracked once.
    doctor->destroyStream();
    waitUntil([&] { return !call->subscriber(); });
    doctor->endCall();
    waitUntil([&] { return alertCount() == 1; });
    EXPECT_EQ(frontAlertMessage(), droppedByNetwork);
    auto statuses = tracked("call status");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "call ended"), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "call dropped"), 1);
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    EXPECT_EQ(tracked("call ended"), std::vector<std::string> { "network" });
    advanceSeconds(1);
    EXPECT_TRUE(feedbackShown());
}

TEST_F(CallScreenTest, TwoEndingsTogetherEndTheVisitOnce)
{
    // The patient is asked to confirm; the doctor ends meanwhile; then the watchdog would drop it.
    advanceSeconds(61);
    ASSERT_TRUE(Driver::tap("callEnd"));
    doctor->endCall();
    waitUntil([&] { return frontAlertMessage() == "Thank you for your call."; });
    // The doctor's thank-you alert replaces the patient's confirmation question, so still only one
    // alert shows.
    EXPECT_EQ(alertCount(), 1u) << "the doctor's ending takes the place of the patient's question";
    // An error plus 120 s of silence, and then an extra ended notification, must not raise a
    // second alert.
    doctor->disableVideo();
    waitUntil([&] { return call->errors(); });
    advanceSeconds(120);
    platform::foundation::NotificationCenter::shared().post(ZMCallEndedNotification);
    EXPECT_EQ(alertCount(), 1u);

    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    advanceSeconds(1);
    EXPECT_TRUE(feedbackShown());
    auto feedback = topScreen();
    // Calling both outcome handlers after feedback is shown must not push another screen.
    call->callOverSuccess();
    call->callOverFailed();
    advanceSeconds(1);
    EXPECT_EQ(topScreen(), feedback) << "one feedback";
    // A stack of four screens means no second feedback screen was pushed.
    EXPECT_EQ(navigation()->viewControllers().size(), 4u);
    auto statuses = tracked("call status");
    // Both the doctor's ending and the posted notification are tracked as statuses, while the
    // ending reason is recorded once.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "call ended"), 2) << "each notification is tracked";
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "call dropped"), 0);
    EXPECT_EQ(tracked("call ended"), std::vector<std::string> { "ended" });
}

TEST_F(CallScreenTest, LeavingTheScreenByAnyRoadEndsTheVisitOnBothSides)
{
    // The call screen is popped without animation, with no end button and no alert.
    navigation()->popViewControllerAnimated(false);
    advanceSeconds(1);
    EXPECT_NE(topScreen(), call);
    doctorHears("client-end_call", 1);
    auto status = call->mySession()->connectionStatus();
    // The session may still be closing or already closed when this is checked.
    EXPECT_TRUE(status == ConnectionStatus::Disconnecting || status == ConnectionStatus::NotConnected) << "the session is being disconnected";
    EXPECT_FALSE(call->publisher());
    EXPECT_FALSE(call->subscriber());
    EXPECT_FALSE(call->isWatchdogRunning());
    advanceSeconds(120);
    EXPECT_EQ(alertCount(), 0u) << "no ending after leaving";
    EXPECT_TRUE(tracked("call reconnect").empty()) << "the disconnect on leaving is not a drop";
    EXPECT_EQ(doctorReceived(*transaction, "client-end_call").size(), 1u);

    // The weak pointer expires only if nothing else, such as a timer, still holds the screen.
    std::weak_ptr<ZMCallViewController> released = call;
    call.reset();
    EXPECT_TRUE(released.expired()) << "no timer keeps the screen alive";
}

TEST_F(CallScreenTest, MuteTogglesSendTheStatusWhileTheOtherMuteActionOnlyMutes)
{
    // A first round trip lets earlier updates arrive, so `before` no longer changes.
    roundTrip();
    auto before = doctorReceived(*transaction, "client-status_update").size();
    auto mute = call->muteButton();
    ASSERT_TRUE(Driver::tap("callMute"));
    EXPECT_TRUE(mute->isSelected());
    EXPECT_FALSE(call->publisher()->publishAudio());
    ASSERT_TRUE(Driver::tap("callMute"));
    EXPECT_FALSE(mute->isSelected());
    EXPECT_TRUE(call->publisher()->publishAudio());
    // Two taps of the mute button send two updates, muted and then unmuted.
    doctorHears("client-status_update", before + 2);
    auto updates = doctorReceived(*transaction, "client-status_update");
    EXPECT_EQ(updates[before].data, (Json { { "muted", true } }));
    EXPECT_EQ(updates[before + 1].data, (Json { { "muted", false } }));

    // btnMute_click toggles the mute but sends no status, so the only further update is the one
    // from the round trip.
    call->btnMute_click(mute);
    EXPECT_TRUE(mute->isSelected());
    EXPECT_FALSE(call->publisher()->publishAudio());
    call->btnMute_click(mute);
    EXPECT_TRUE(call->publisher()->publishAudio());
    roundTrip();
    EXPECT_EQ(doctorReceived(*transaction, "client-status_update").size(), before + 3) << "only the round trip's own update";
    // The transaction's status ends unmuted after the last toggle.
    EXPECT_EQ(transaction->status()->muted(), false);
}

TEST_F(CallScreenTest, TheBackCameraLightsTheTorchAndTheFrontOneTurnsItOff)
{
    ASSERT_TRUE(Driver::tap("callSwitchCamera"));
    // The back camera turns the torch on, and the front camera turns it off again.
    waitUntil([] { return platform::device::current().torchOn; });
    EXPECT_EQ(call->publisher()->cameraPosition(), platform::video::CameraPosition::Back);
    ASSERT_TRUE(Driver::tap("callSwitchCamera"));
    waitUntil([] { return !platform::device::current().torchOn; });
    EXPECT_EQ(call->publisher()->cameraPosition(), platform::video::CameraPosition::Front);

    // Without a torch, the toggle changes nothing and shows no alert.
    platform::device::configure([](auto& c) { c.hasTorch = false; });
    auto changes = platform::device::current().torchModeChanges;
    call->toggleFlashlight(true);
    EXPECT_EQ(platform::device::current().torchModeChanges, changes);
    EXPECT_EQ(alertCount(), 0u);

    // When the camera lock fails, one alert is shown and the torch stays off, while the visit
    // continues.
    platform::device::configure([](auto& c) { c.hasTorch = true; c.cameraLockFails = true; });
    call->toggleFlashlight(true);
    EXPECT_EQ(alertCount(), 1u) << "the lock's error is shown";
    EXPECT_FALSE(platform::device::current().torchOn);
    EXPECT_TRUE(call->isWatchdogRunning()) << "the visit goes on";
}
