/*
 * Drives the waiting screen, which rings for a doctor after a visit request, through a simulated
 * service, simulated device permissions and a clock the tests move forward. Each test builds the
 * screen with the fixture's showWaitScreen or startCalling. It then advances simulated time or
 * waits for a condition, and checks the labels, the ringing, the navigation stack, tracked
 * analytics and the requests the simulator recorded. Calling setPermissionsGranted(true) in the
 * setup callback puts the screen in call mode; leaving it out leaves the screen in
 * push-notification permission mode. The timings checked are a 0.5 second preview fade before
 * calling, a 45 second ring timeout, about 3 seconds before the no-answer pop-up after a failed
 * request, and 7.25 seconds from a doctor's start to the call screen.
 */
#include "CallFlowTest.h"

#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Views/ZMRingPlayer.h"
#include "Platform/device/Device.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/media/AudioPlayer.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Label.h"
#include "Platform/video/Publisher.h"
#include "Platform/videoview/VideoView.h"

#include <filesystem>

using namespace callflowtest;
using platform::ui::Application;
using servicesim::Fault;

namespace {

// The default activity message while connecting, also expected whenever the doctor data carries no
// usable name.
constexpr const char* promise = "You\u2019re about to have the most respectful, solution-oriented visit with a doctor that you\u2019ve ever had.";

}

// Adds two helpers to the shared call-flow fixture: one counts call requests, the other makes the
// screen's doctor start the call.
class WaitScreenTest : public CallFlowTest {
protected:
    // Every call attempt is a POST to customer_transactions, so the number of such requests the
    // simulator recorded is the number of calls the screen placed; tests compare it with 0 or 1.
    size_t callRequests() { return simulator().requests("POST", "customer_transactions").size(); }

    // The doctor of the screen's call, starting it (with changes to the transaction's fields).
    void doctorStarts(ZMWaitViewController& wait, const Json& changes = Json::object())
    {
        // The screen must already hold a transaction, since it is dereferenced here. ASSERT_TRUE
        // inside a helper returns only from the helper, so the calling test keeps running after a
        // failure.
        auto doctor = doctorOf(*wait.transaction());
        ASSERT_TRUE(doctor);
        doctor->startCall(changes);
        // The start reaches the screen asynchronously; the ring stopping is the sign that the
        // screen has handled it.
        waitUntil([&] { return !isRinging(wait); });
    }
};

TEST_F(WaitScreenTest, WithPermissionsKnownThePreviewFadesInAndOnlyThenCallingBegins)
{
    // The permission flag is set in the callback, before the view loads, so the screen comes up in
    // call mode rather than permission mode.
    auto wait = showWaitScreen([](ZMWaitViewController& screen) { screen.setPermissionsGranted(true); });
    ASSERT_TRUE(wait->publisher());
    EXPECT_EQ(wait->publisher()->name(), "myCamera");
    EXPECT_EQ(platform::video::videoView(*wait->publisher())->superview(), wait->imagePreview());
    EXPECT_TRUE(log().contains("OpenTok: publishing myCamera"));
    // The camera preview is already publishing at this point, but the call is held back until the
    // preview has faded in.
    EXPECT_FALSE(wait->startingUp()) << "calling waits for the preview";

    // Advancing 0.49 and then 0.01 seconds brackets the 0.5 second fade, showing that calling
    // starts exactly when the fade completes.
    advanceSeconds(0.49);
    EXPECT_FALSE(wait->startingUp());
    advanceSeconds(0.01);
    EXPECT_TRUE(wait->startingUp());
    EXPECT_EQ(wait->imagePreviewHolder()->alpha(), 1);
    EXPECT_TRUE(isRinging(*wait));
    EXPECT_TRUE(wait->isRingTimeoutRunning());
    EXPECT_EQ(wait->callToActionLabel()->text(), "Connecting...");
    EXPECT_EQ(wait->activityMessageLabel()->text(), promise);
    EXPECT_EQ(tracked("wait screen").size(), 1u);
    EXPECT_EQ(tracked("added to cart").size(), 1u);
    // The analytics double records every appEvents call; the last one must carry the add-to-cart
    // event name as its first argument.
    auto appEvents = analytics().callsTo("appEvents");
    ASSERT_FALSE(appEvents.empty());
    ASSERT_FALSE(appEvents.back().arguments.empty());
    EXPECT_EQ(appEvents.back().arguments[0], "fb_mobile_add_to_cart");

    // The transaction is set only once the simulated request has answered, so the test waits for
    // it before checking the call status.
    waitUntil([&] { return wait->transaction() != nullptr; });
    EXPECT_EQ(tracked("call status"), std::vector<std::string> { "initiateCallWithCompletion:" });
    // A second startUp while already calling; settle lets any request it might send go out, so a
    // count of one proves it was ignored.
    wait->startUp();
    settle();
    EXPECT_EQ(callRequests(), 1u) << "a second start during call mode changes nothing";
    EXPECT_EQ(tracked("wait screen").size(), 1u);
    EXPECT_EQ(Application::shared().remoteNotificationRegistrationCount(), 0) << "no push permission is asked for";
}

TEST_F(WaitScreenTest, WithoutACustomerTheScreenAsksForCameraAndMicrophoneThenCalls)
{
    // With no current customer and both authorizations undetermined, the screen must ask for
    // camera and microphone before it can show a preview.
    ZMCustomer::resetCurrentCustomer();
    platform::device::configure([](auto& c) {
        c.cameraAuthorization = platform::device::Authorization::NotDetermined;
        c.microphoneAuthorization = platform::device::Authorization::NotDetermined;
    });
    std::string loadedCallToAction, loadedMessage;
    // The label texts are captured right after the view loads, while consent is still being asked
    // for.
    auto wait = showWaitScreen([&](ZMWaitViewController& screen) {
        screen.setPermissionsGranted(true);
        screen.loadViewIfNeeded();
        loadedCallToAction = screen.callToActionLabel()->text();
        loadedMessage = screen.activityMessageLabel()->text();
        EXPECT_FALSE(screen.publisher()) << "no consent: no preview yet";
    });
    EXPECT_EQ(loadedCallToAction, "Please authorize.");
    EXPECT_EQ(loadedMessage, "We need your camera and microphone to let your doctor see and hear you.");

    // The publisher appears once the simulated device grants both permissions. authorizing stays
    // true through the 0.5 second fade, and calling then begins.
    waitUntil([&] { return wait->publisher() != nullptr; });
    EXPECT_TRUE(wait->authorizing());
    EXPECT_EQ(wait->callToActionLabel()->text(), "Connecting...");
    EXPECT_EQ(wait->activityMessageLabel()->text(), promise);
    advanceSeconds(0.5);
    EXPECT_FALSE(wait->authorizing());
    EXPECT_TRUE(wait->startingUp());
}

TEST_F(WaitScreenTest, ARefusedPermissionEndsOnTheAlertAndTheSettingsApp)
{
    // grantsCamera picks whether the camera is allowed; the microphone is refused in both cases,
    // so the alert text names only what was refused.
    struct Case {
        bool grantsCamera;
        std::string message;
    };
    const Case cases[] = {
        { false, "We need your camera and microphone for our doctors to see and hear you." },
        { true, "We need your microphone for our doctors to hear you." },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Resets the application double, so the opened URLs and notification state of the previous
        // case do not carry over.
        Application::shared().resetForTesting();
        platform::device::configure([&](auto& d) {
            d.cameraAuthorization = platform::device::Authorization::NotDetermined;
            d.microphoneAuthorization = platform::device::Authorization::NotDetermined;
            d.grantsCamera = c.grantsCamera;
            d.grantsMicrophone = false;
        });
        auto wait = showWaitScreen([](ZMWaitViewController& screen) { screen.setPermissionsGranted(true); });
        waitUntil([&] { return platform::ui::Alert::frontAlert() != nullptr; });
        auto alert = platform::ui::Alert::frontAlert();
        EXPECT_EQ(alert->title(), "Please Authorize");
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(alert->buttonTitles(), std::vector<std::string> { "OK" });
        // Pressing OK must open the system settings URL and then take the screen off the
        // navigation stack, without any call request.
        ASSERT_TRUE(platform::ui::Driver::pressAlertButton("OK"));
        EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string> { Application::OpenSettingsURLString });
        advanceSeconds(1);
        EXPECT_NE(topScreen(), wait) << "the screen left through its navigation stack";
        EXPECT_FALSE(wait->startingUp());
        EXPECT_EQ(callRequests(), 0u);
    }
}

// No permission flag is set, so the screen runs in push-notification permission mode and never
// rings.
TEST_F(WaitScreenTest, PermissionModeAsksForPushNotificationsAndClosesWhenTheHostSaysSo)
{
    auto wait = showWaitScreen();
    advanceSeconds(0.5);
    auto& application = Application::shared();
    EXPECT_EQ(wait->callToActionLabel()->text(), "Please authorize.");
    EXPECT_EQ(wait->activityMessageLabel()->text(), "We use push notifications to provide the best healthcare possible.");
    // Checks the exact notification types the screen registers with, and that it registers only
    // once.
    EXPECT_EQ(application.userNotificationTypes(), 7u);
    EXPECT_EQ(application.remoteNotificationRegistrationCount(), 1);
    EXPECT_FALSE(isRinging(*wait));
    EXPECT_EQ(topScreen(), wait);

    // Posting the screen's own notification stands for the host reporting that registration is
    // done; the screen must pop, end, and remove its observer.
    platform::foundation::NotificationCenter::shared().post(ZMWaitViewController::remoteNotificationName);
    advanceSeconds(1);
    EXPECT_NE(topScreen(), wait);
    EXPECT_TRUE(wait->callEnded());
    EXPECT_EQ(platform::foundation::NotificationCenter::shared().observerCount(ZMWaitViewController::remoteNotificationName), 0u);
    EXPECT_EQ(callRequests(), 0u);
}

TEST_F(WaitScreenTest, PermissionModeClosesAtOnceOnADeviceAlreadyRegistered)
{
    // On a device that is already registered, the screen skips the registration request and leaves
    // within the next second.
    Application::shared().setRegisteredForRemoteNotifications(true);
    auto wait = showWaitScreen();
    advanceSeconds(0.5);
    EXPECT_EQ(Application::shared().remoteNotificationRegistrationCount(), 0);
    advanceSeconds(1);
    EXPECT_NE(topScreen(), wait);
}

TEST_F(WaitScreenTest, AnUnknownStateOffersTheNoAnswerScreenAtOnceWithoutARequest)
{
    // With no current state, the screen fails before sending any request, marks noDoctors and goes
    // straight to the no-answer pop-up.
    ZMLocationManager::sharedInstance()->setCurrentState(std::nullopt);
    auto wait = showWaitScreen([](ZMWaitViewController& screen) { screen.setPermissionsGranted(true); });
    advanceSeconds(0.5);
    EXPECT_TRUE(wait->callEnded());
    EXPECT_FALSE(wait->isRingTimeoutRunning());
    settle();
    ASSERT_TRUE(noAnswerOver(*wait));
    EXPECT_TRUE(wait->noDoctors());
    EXPECT_FALSE(isRinging(*wait));
    EXPECT_TRUE(wait->imagePreviewHolder()->isHidden());
    EXPECT_EQ(wait->callToActionLabel()->text(), "");
    EXPECT_EQ(wait->activityMessageLabel()->text(), "");
    EXPECT_EQ(tracked("call status"), std::vector<std::string> { "didFailToReceiveSessionId:" });
    EXPECT_EQ(callRequests(), 0u);

    // The preview fade still finishes after the failure, and its completion must not start a new
    // attempt.
    advanceSeconds(1);
    EXPECT_FALSE(wait->startingUp()) << "the end of the preview fade does not start a new attempt";
    EXPECT_EQ(callRequests(), 0u);
}

TEST_F(WaitScreenTest, NobodyAcceptingOffersTheNoAnswerScreenAfter45Seconds)
{
    auto wait = startCalling();
    // Advancing 44.9 and then 0.1 seconds brackets the 45 second ring timeout.
    advanceSeconds(44.9);
    EXPECT_TRUE(isRinging(*wait));
    EXPECT_FALSE(noAnswerOver(*wait));
    advanceSeconds(0.1);
    EXPECT_FALSE(isRinging(*wait));
    ASSERT_TRUE(noAnswerOver(*wait));
    EXPECT_TRUE(wait->callEnded());
    // The vector is wrapped in parentheses because the comma inside its braces would otherwise
    // split the macro arguments.
    EXPECT_EQ(tracked("call status"), (std::vector<std::string> { "initiateCallWithCompletion:", "didFailToReceiveSessionId:" }));
}

TEST_F(WaitScreenTest, FailedCallRequestsOfferTheNoAnswerScreenOrShowThePaymentProblem)
{
    struct Case {
        std::string name;
        Fault fault;
        std::optional<std::string> message; // a payment problem shown before the screen closes
    };
    // Only the card-declined error counts as a payment problem. A 500 and another 400 error both
    // take the no-answer path.
    const Case cases[] = {
        { "server error", Fault::withStatus(500), std::nullopt },
        { "no doctors", Fault::withStatus(400, Json { { "error", "No doctors currently available." } }), std::nullopt },
        { "card declined", Fault::withStatus(400, Json { { "error", "Your card was declined." } }), "Your card was declined." },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault applies to the POST that this case's screen sends.
        simulator().setFault("POST", "customer_transactions", c.fault);
        auto wait = showWaitScreen([](ZMWaitViewController& screen) { screen.setPermissionsGranted(true); });
        advanceSeconds(0.5);
        waitUntil([&] { return wait->callEnded(); });
        EXPECT_FALSE(wait->transaction());
        // Payment path: the message shows while the ring continues for one more second, then the
        // ring stops and the screen pops a second later, with no pop-up.
        if (c.message) {
            EXPECT_EQ(wait->activityMessageLabel()->text(), *c.message);
            EXPECT_TRUE(isRinging(*wait)) << "the ring goes on until the screen closes";
            advanceSeconds(0.99);
            EXPECT_EQ(topScreen(), wait);
            advanceSeconds(0.01);
            EXPECT_FALSE(isRinging(*wait));
            advanceSeconds(1);
            EXPECT_NE(topScreen(), wait);
            EXPECT_FALSE(noAnswerOver(*wait));
        } else {
            // Other failures keep ringing for about 3 seconds after the call ends, and then the
            // no-answer pop-up replaces the ring.
            advanceSeconds(2.9);
            EXPECT_FALSE(noAnswerOver(*wait));
            EXPECT_TRUE(isRinging(*wait));
            advanceSeconds(0.1);
            EXPECT_TRUE(noAnswerOver(*wait));
            EXPECT_FALSE(isRinging(*wait));
        }
    }
}

TEST_F(WaitScreenTest, CancellingReportsAMissedCallOnlyAfterTheNoAnswerScreenWasOffered)
{
    // false cancels with the button while ringing; true cancels through cancelCall after the 45
    // second timeout has offered the no-answer screen.
    for (bool offered : { false, true }) {
        SCOPED_TRACE(offered ? "after the no-answer screen" : "while ringing");
        // Empties the stored missed calls so each iteration's check starts from nothing.
        simulator().store().withData([](servicesim::StoreData& data) { data.missedCalls.clear(); return 0; });
        auto wait = startCalling();
        auto transaction = wait->transaction();
        if (offered) {
            advanceSeconds(45);
            ASSERT_TRUE(noAnswerOver(*wait));
            wait->cancelCall(nullptr);
        } else {
            ASSERT_TRUE(platform::ui::Driver::tap("waitCancel"));
        }
        EXPECT_EQ(tracked("call cancelled").size(), offered ? 2u : 1u);
        EXPECT_TRUE(wait->callEnded());
        EXPECT_FALSE(isRinging(*wait));
        // Both paths must tell the doctor that the client ended the call.
        waitUntil([&] { return !doctorReceived(*transaction, "client-end_call").empty(); });
        if (offered) {
            waitUntil([&] { return !simulator().store().missedCalls().empty(); });
            auto missed = simulator().store().missedCalls();
            ASSERT_EQ(missed.size(), 1u);
            // The missed call records that no doctor was available, with no phone number and no
            // notification requested.
            EXPECT_EQ(missed[0]["call_result"], "None Available");
            EXPECT_EQ(missed[0]["requested_notification"], "false");
            EXPECT_EQ(missed[0]["phone_number"], "");
        } else {
            // The end of the call reached the doctor after any missed call would have been sent.
            EXPECT_TRUE(simulator().store().missedCalls().empty());
        }
        advanceSeconds(1);
        EXPECT_NE(topScreen(), wait);
    }
}

TEST_F(WaitScreenTest, TheNoAnswerScreenIsAPopupWhoseDismissalShutsTheCallDown)
{
    auto wait = startCalling();
    advanceSeconds(45);
    auto noAnswer = noAnswerOver(*wait);
    ASSERT_TRUE(noAnswer);
    advanceSeconds(0.5);
    // Dismissing the pop-up half a second after it appears ends the call. The waiting screen then
    // pops and takes the pop-up with it.
    noAnswer->dismissView();
    advanceSeconds(1);
    EXPECT_NE(topScreen(), wait);
    EXPECT_FALSE(noAnswerOver(*wait)) << "leaving the screen closed the pop-up";
}

TEST_F(WaitScreenTest, TheNoDoctorDelayDoesNotActOnAScreenThatHasLeft)
{
    simulator().setFault("POST", "customer_transactions", Fault::withStatus(500));
    auto wait = showWaitScreen([](ZMWaitViewController& screen) { screen.setPermissionsGranted(true); });
    advanceSeconds(0.5);
    waitUntil([&] { return wait->callEnded(); });
    // Cancelling one second into the roughly 3 second no-doctor delay; the 5 seconds that follow
    // pass the point where the pop-up would have shown.
    advanceSeconds(1);
    ASSERT_TRUE(platform::ui::Driver::tap("waitCancel"));
    advanceSeconds(5);
    EXPECT_NE(topScreen(), wait);
    EXPECT_FALSE(noAnswerOver(*wait)) << "no pop-up over a screen that has gone";
    EXPECT_FALSE(wait->noDoctors());

    // Once the test drops its strong reference the screen must be destroyed, so any timer or
    // callback it scheduled has to hold it weakly.
    std::weak_ptr<ZMWaitViewController> released = wait;
    wait.reset();
    EXPECT_TRUE(released.expired()) << "nothing the screen scheduled keeps it alive";
}

TEST_F(WaitScreenTest, TheEndOfTheCallDuringTheCallDelayOffersTheNoAnswerScreenAndNoCall)
{
    auto wait = startCalling();
    auto transaction = wait->transaction();
    advanceSeconds(10);
    // The doctor starts at second ten, which stops the ring timeout. The end 3 seconds later falls
    // inside the 7.25 second delay before the call screen.
    doctorStarts(*wait);
    EXPECT_FALSE(wait->isRingTimeoutRunning());
    advanceSeconds(3);
    doctorOf(*transaction)->endCall();
    waitUntil([&] { return noAnswerOver(*wait) != nullptr; });
    EXPECT_TRUE(wait->callEnded());
    // Ten more seconds pass well beyond the end of the delay, and still the call screen never
    // opens.
    advanceSeconds(10);
    EXPECT_EQ(topScreen(), wait) << "the call screen never opens";
    EXPECT_EQ(tracked("call status"), (std::vector<std::string> { "initiateCallWithCompletion:", "callAcceptedWithTransaction:", "didFailToReceiveSessionId:" }));
}

TEST_F(WaitScreenTest, ADoctorWhoAcceptsAfterTheUserLeftOpensNothing)
{
    // The default script is copied with answersEndCall turned off, so the doctor stays on the
    // channel after the user's end and can still send a late start.
    servicesim::DoctorScript script = doctorScript();
    script.answersEndCall = false;
    realtime().setDoctorScript(script);
    auto wait = startCalling();
    auto transaction = wait->transaction();
    auto doctor = doctorOf(*transaction);
    ASSERT_TRUE(platform::ui::Driver::tap("waitCancel"));
    waitUntil([&] { return !doctorReceived(*transaction, "client-end_call").empty(); });
    doctor->startCall();
    // The doctor's own end, sent after the start, marks that the start has arrived.
    doctor->endCall();
    // The transaction's channel going away shows that every message from the doctor has been
    // handled.
    waitUntil([&] { return !transaction->channel(); });
    advanceSeconds(10);
    EXPECT_EQ(tracked("call status"), std::vector<std::string> { "initiateCallWithCompletion:" }) << "the late start was ignored";
    EXPECT_FALSE(noAnswerOver(*wait));
    EXPECT_NE(topScreen(), wait);
}

TEST_F(WaitScreenTest, ADoctorWithoutANameGetsTheGeneralTextAndANamedOneTheirOwn)
{
    struct Case {
        Json doctor;
        std::string expected;
    };
    // A named doctor gets a personal message. A missing, null or empty name falls back to the
    // default promise text.
    const Case cases[] = {
        { Json { { "name", "Grace Hopper" }, { "hospital", "Mercy" } }, "Dr. Grace Hopper will be your physician today. Feel free to prepare for your visit while we connect you." },
        { Json { { "hospital", "Mercy" } }, promise },
        { Json { { "name", nullptr } }, promise },
        { Json { { "name", "" } }, promise },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.doctor.dump());
        auto wait = startCalling();
        doctorStarts(*wait, Json { { "doctor", c.doctor } });
        EXPECT_EQ(wait->callToActionLabel()->text(), "Connecting...");
        EXPECT_EQ(wait->activityMessageLabel()->text(), c.expected);
        // Cancelling and waiting ten seconds lets each case start from a closed screen.
        wait->cancelCall(nullptr);
        advanceSeconds(10);
    }
}

TEST_F(WaitScreenTest, WithoutTheRingSoundTheScreenWorksSilently)
{
    // The ring sound is removed from the host bundle before the screen builds its ring player.
    std::filesystem::remove(hostBundleFolder() / "Dial.mp3");
    auto wait = startCalling();
    // Without the file there is no player and the missing file is logged, but the ring timeout
    // still runs and the no-answer screen still appears.
    EXPECT_FALSE(wait->ringPlayer()->ringPlayer());
    EXPECT_TRUE(log().contains("Dial.mp3"));
    EXPECT_TRUE(wait->isRingTimeoutRunning());
    advanceSeconds(45);
    EXPECT_TRUE(noAnswerOver(*wait));
}

TEST_F(WaitScreenTest, TheRingPlayerLoopsLongAndStartsAnewAfterAStop)
{
    ZMRingPlayer ring;
    auto& player = ring.ringPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->numberOfLoops(), 10000);
    ring.start();
    // Three full loops plus 1.25 seconds must leave the position at 1.25, which shows the tone
    // wraps around rather than stopping.
    advanceSeconds(player->duration() * 3 + 1.25);
    EXPECT_NEAR(player->currentTime(), 1.25, 1e-6);
    ring.stop();
    EXPECT_FALSE(player->isPlaying());
    // stop rewinds to zero, so the next start plays the tone from its beginning.
    EXPECT_EQ(player->currentTime(), 0);
    ring.start();
    advanceSeconds(0.5);
    EXPECT_NEAR(player->currentTime(), 0.5, 1e-6) << "the tone begins anew";
}

TEST_F(WaitScreenTest, ADoctorAcceptingAtSecondTenOpensTheCall7Point25SecondsLater)
{
    auto wait = startCalling();
    auto transaction = wait->transaction();
    advanceSeconds(10);
    doctorStarts(*wait);
    EXPECT_FALSE(isRinging(*wait)) << "the ring stops at once";
    EXPECT_FALSE(wait->isRingTimeoutRunning());
    // While waiting for the delay, the screen observes the call-ended notification once.
    EXPECT_EQ(platform::foundation::NotificationCenter::shared().observerCount(ZMCallEndedNotification), 1u);

    // Advancing 7.24 and then 0.01 seconds brackets the 7.25 second delay between the doctor's
    // start and the call screen.
    advanceSeconds(7.24);
    EXPECT_EQ(topScreen(), wait);
    advanceSeconds(0.01);
    auto call = std::dynamic_pointer_cast<ZMCallViewController>(topScreen());
    ASSERT_TRUE(call);
    EXPECT_EQ(call->transaction(), transaction) << "the same transaction object";
    EXPECT_FALSE(wait->publisher()) << "the waiting screen's preview made way";
    auto accepted = tracked("call status");
    ASSERT_GE(accepted.size(), 2u);
    EXPECT_EQ(accepted[1], "callAcceptedWithTransaction:");

    // A repeated start changes nothing: one call screen.
    doctorOf(*transaction)->startCall(Json { { "repeated", true } });
    // Waiting for the payload with the marker proves that the repeated start reached the
    // transaction before the checks that follow.
    waitUntil([&] { return transaction->lastPayload() && transaction->lastPayload()->contains("repeated"); });
    advanceSeconds(10);
    // No second call screen was pushed, and the call screen stays on top.
    EXPECT_EQ(navigation()->viewControllers().size(), 3u);
    EXPECT_EQ(topScreen(), call);
    auto statuses = tracked("call status");
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "callAcceptedWithTransaction:"), 1);
    EXPECT_EQ(platform::foundation::NotificationCenter::shared().observerCount(ZMCallEndedNotification), 1u)
        << "the waiting screen left and stopped observing; the call screen observes";
}
