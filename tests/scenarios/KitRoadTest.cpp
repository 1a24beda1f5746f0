/*
 * Helpers that drive the kit's whole road for scenario tests: the driver acts as the user,
 * runUntil waits on real I/O, and the manual clock is advanced by hand. A test calls them in road
 * order: onboard or onboardToWaitingScreen, then untilTheVisit with the waiting screen it got,
 * then visit with the returned call screen, then feedback, the final screen and closing.
 * callScreen, feedbackScreen, onFinalScreen and scenesInStack read the presentation chain and
 * navigation stack under kitRoot. Every failing check prints Driver::snapshot(), and each tap or
 * typing is followed by settle() so the UI has reacted before the next step. An ASSERT in a void
 * helper returns only from that helper, so a caller goes on unless it checks HasFatalFailure().
 */
#include "KitRoadTest.h"

#include "Classes/UX/Views/ZMCheckbox.h"
#include "Platform/interface/StarRatingView.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Driver.h"
#include "Platform/video/Subscriber.h"
#include "video/VideoService.h"
#include "ZumiSDK/ZMSDKFinalViewController.h"

#include <algorithm>

namespace kittest {

using namespace platform::ui;

void KitRoadTest::SetUp()
{
    // The simulator is touched only after the base setup has succeeded, hence the early return on
    // a fatal failure there.
    KitScreenTest::SetUp();
    if (HasFatalFailure())
        return;
    // 10 ms between media packets lets a doctor's video stream arrive quickly against the manual
    // clock.
    simulator().video().setMediaInterval(std::chrono::milliseconds(10));
}

void KitRoadTest::tapOrFail(const std::string& name)
{
    // The result converts to bool for the assertion and carries a message that explains a failed
    // tap.
    auto tapped = Driver::tap(name);
    ASSERT_TRUE(tapped) << "tap " << name << ": " << tapped.message << "\n" << Driver::snapshot();
    settle();
}

void KitRoadTest::typeOrFail(const std::string& name, const std::string& text)
{
    auto typed = Driver::type(name, text);
    ASSERT_TRUE(typed) << "type into " << name << ": " << typed.message << "\n" << Driver::snapshot();
    settle();
}

void KitRoadTest::waitForAlertWithButton(const std::string& button)
{
    // The front alert is read again on each poll, so an alert that replaces another while waiting
    // is still found; titles must match exactly.
    auto offered = [&] {
        auto alert = Alert::frontAlert();
        if (!alert)
            return false;
        auto& titles = alert->buttonTitles();
        return std::find(titles.begin(), titles.end(), button) != titles.end();
    };
    ASSERT_TRUE(runUntil(offered)) << "no alert offers \"" << button << "\"\n" << Driver::snapshot();
}

void KitRoadTest::press(const std::string& button)
{
    // Waiting first keeps the press from failing only because the alert has not appeared yet.
    waitForAlertWithButton(button);
    ASSERT_TRUE(Driver::pressAlertButton(button));
    settle();
}

void KitRoadTest::onboard(bool appointment, const std::string& card)
{
    auto setup = openSetup(appointment);
    ASSERT_TRUE(setup);
    passNameStep(setup);
    hideKeyboard();
    enterCard(card, "12/30", "123");
    // Step index 2 is the consent step; leaving the setup screen altogether also ends the wait,
    // for a road where the kit does not ask for consent.
    ASSERT_TRUE(runUntil([&] { return setup->currentSubviewIndex() == 2 || topScreen() != setup; }))
        << "onboarding stopped at step " << setup->currentSubviewIndex() << "; front alert: " << alertMessage().value_or("(none)");
    finishAnimations();
    // Setup already gave way to the next screen, so there are no boxes to tick.
    if (topScreen() != setup)
        return;
    // Each box takes its answer from the platform (permissions, the location) before the next.
    for (auto box : { "termsCheckbox", "cameraCheckbox", "locationCheckbox" }) {
        tapOrFail(box);
        // Stops as soon as the box is checked or an alert reports a problem, whichever comes
        // first.
        ASSERT_TRUE(runUntil([&] { return Driver::find<ZMCheckbox>(box)->isChecked() || alertMessage().has_value(); }));
        // The streamed message is evaluated only when the assertion fails, so the dereference
        // happens only when an alert message is present.
        ASSERT_FALSE(alertMessage()) << *alertMessage();
        settle();
    }
    // The next button turns on only after all three boxes have been accepted.
    ASSERT_TRUE(runUntil([&] { return setup->nextButtonEnabled(); })) << Driver::snapshot();
    tapOrFail("nextButton");
    ASSERT_TRUE(runUntil([&] { return topScreen() != setup; })) << "front alert: " << alertMessage().value_or("(none)");
    finishAnimations();
}

std::shared_ptr<ZMSDKWaitViewController> KitRoadTest::onboardToWaitingScreen()
{
    onboard();
    // The screen after onboarding is the waiting screen when no appointment was asked for; EXPECT
    // rather than ASSERT lets this return nullptr, which callers check.
    auto wait = std::dynamic_pointer_cast<ZMSDKWaitViewController>(topScreen());
    EXPECT_TRUE(wait) << "the waiting screen is not on top but " << topSceneId();
    return wait;
}

std::shared_ptr<ZMSDKCallViewController> KitRoadTest::untilTheVisit(ZMSDKWaitViewController& wait)
{
    // Acceptance shows as a transaction on the waiting screen with its ring timeout stopped.
    bool accepted = runUntil([&] { return wait.transaction() && !wait.isRingTimeoutRunning(); });
    EXPECT_TRUE(accepted) << "no doctor accepted\n" << Driver::snapshot();
    if (!accepted)
        return nullptr;
    EXPECT_NE(Driver::snapshot().find("will be your physician today"), std::string::npos) << Driver::snapshot();
    // The two advances add up to the 7.25 s between acceptance and the call screen.
    advanceSeconds(0.25);
    advanceSeconds(7);
    finishAnimations();
    auto call = callScreen();
    EXPECT_TRUE(call) << "the kit root presents no call screen\n" << Driver::snapshot();
    if (!call)
        return nullptr;
    // The call screen must carry the same transaction the waiting screen was given.
    EXPECT_EQ(call->transaction(), wait.transaction()) << "the call screen has the waiting screen's transaction";
    // The visit counts as begun once the doctor's subscriber has received at least one packet.
    bool inVisit = runUntil([&] { return call->subscriber() && call->subscriber()->packetsReceived() > 0; });
    EXPECT_TRUE(inVisit) << "the doctor's video did not arrive";
    // Every failure path yields nullptr, so a non-null result means the doctor's video is flowing.
    return inVisit ? call : nullptr;
}

void KitRoadTest::visit(ZMSDKCallViewController& call, int seconds)
{
    // An empty session id is used when the transaction has none.
    auto session = call.transaction()->openTokSessionId().value_or("");
    for (int second = 0; second < seconds; ++second) {
        advanceSeconds(1);
        // With the doctor's video present, one more packet after the clock moves proves this
        // second's media arrived.
        if (auto subscriber = call.subscriber()) {
            auto before = subscriber->packetsReceived();
            ASSERT_TRUE(runUntil([&] { return subscriber->packetsReceived() > before; }));
            continue;
        }
        // Without the doctor's video, a signal through the video service marks that whatever the
        // service sent meanwhile has arrived.
        auto marker = "second-" + std::to_string(++m_seconds);
        simulator().video().signal(session, std::nullopt, marker, "");
        ASSERT_TRUE(runUntil([&] { return log().contains("OpenTok: signal type: " + marker); }));
    }
}

std::shared_ptr<ZMSDKCallViewController> KitRoadTest::callScreen() const
{
    auto root = kitRoot();
    // nullptr both when there is no kit root and when the root presents something other than a
    // call screen.
    return root ? std::dynamic_pointer_cast<ZMSDKCallViewController>(root->presentedViewController()) : nullptr;
}

std::shared_ptr<ZMSDKFeedbackViewController> KitRoadTest::feedbackScreen() const
{
    auto call = callScreen();
    // Feedback is presented by the call screen, not by the kit root.
    return call ? std::dynamic_pointer_cast<ZMSDKFeedbackViewController>(call->presentedViewController()) : nullptr;
}

void KitRoadTest::rateFiveStars()
{
    auto stars = Driver::find<platform::interface::StarRatingView>("starRating");
    ASSERT_TRUE(stars) << Driver::snapshot();
    ASSERT_TRUE(stars->rateAsUser(5));
    finishAnimations();
    tapOrFail("reasonsCheckbox");
    typeOrFail("reasonsField", "Quick and kind.");
    // Each keyboard is hidden before the next tap, so it cannot cover the next control.
    hideKeyboard();
    tapOrFail("recommendationsCheckbox");
    typeOrFail("recommendationsField", "Nothing, thank you.");
    hideKeyboard();
    tapOrFail("nextButton");
    // Sending the rating brings the push-notification alert; "Not Now" declines it.
    waitForAlert("We want you to get better and stay better - to do that, we'd like to keep you connected with push notifications.");
    press("Not Now");
}

bool KitRoadTest::onFinalScreen() const
{
    auto root = kitRoot();
    // The final screen on top is not enough: a call screen still presented over the root makes
    // this false.
    return root && !root->presentedViewController() && std::dynamic_pointer_cast<ZMSDKFinalViewController>(topScreen());
}

void KitRoadTest::waitForTheFinalScreen()
{
    // The first wait covers the stack's push; finishing animations then lets the call screen's
    // dismissal complete before the stricter check.
    ASSERT_TRUE(runUntil([&] { return std::dynamic_pointer_cast<ZMSDKFinalViewController>(topScreen()) != nullptr; })) << Driver::snapshot();
    finishAnimations();
    ASSERT_TRUE(onFinalScreen()) << Driver::snapshot();
}

void KitRoadTest::closeTheKit()
{
    finishAnimations();
    tapOrFail("closeButton");
    finishAnimations();
    // Besides nothing being presented, the host screen must be fully appeared again, not just
    // mid-transition.
    EXPECT_FALSE(hostRoot()->presentedViewController()) << "the kit is still over the host\n" << Driver::snapshot();
    EXPECT_EQ(hostRoot()->appearState(), AppearState::Appeared);
}

void KitRoadTest::waitForTheKitToClose()
{
    ASSERT_TRUE(runUntil([&] {
        auto root = kitRoot();
        // A root already being dismissed counts as closed; finishAnimations below completes the
        // dismissal.
        return !root || root->isBeingDismissed();
    })) << Driver::snapshot();
    finishAnimations();
    EXPECT_FALSE(hostRoot()->presentedViewController()) << Driver::snapshot();
}

std::vector<std::string> KitRoadTest::cardsOnTheBackEnd()
{
    std::vector<std::string> cards;
    if (auto customer = deviceCustomer()) {
        for (auto& card : customer->cards)
            cards.push_back(card.value("brand", "") + " " + card.value("last4", ""));
    }
    return cards;
}

std::vector<std::string> KitRoadTest::trackedValues(const std::string& event)
{
    std::vector<std::string> values;
    for (auto& record : trackedEvents(event))
        values.push_back(record.value("value", ""));
    return values;
}

size_t KitRoadTest::scenesInStack(const std::string& id) const
{
    auto root = kitRoot();
    auto navigation = root ? root->childNavigationController() : nullptr;
    // No root or no navigation controller counts as zero screens.
    if (!navigation)
        return 0;
    auto screens = navigation->viewControllers();
    // For example, a stack holding two screens with id "prep" and one other gives 2.
    return static_cast<size_t>(std::count_if(screens.begin(), screens.end(), [&](auto& screen) { return screen->storyboardId() == id; }));
}

}
