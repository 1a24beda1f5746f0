// Whole roads through the kit, from the host's ZumiSDK::present() to the kit gone, as the user
// lives them: onboarding, the ring, the visit, the feedback and the final screen, or the
// no-answer screen and the appointment; with the faults a road can meet on the way.

#include "KitRoadTest.h"

#include "Classes/Models/ZMTransaction.h"
#include "Platform/calendar/EventStore.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Driver.h"
#include "Platform/video/Session.h"
#include "ZumiSDK/ZMSDKNoAnswerViewController.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace kittest {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using platform::interface::StatusBarOverlay;
using servicesim::DoctorScript;
using servicesim::Fault;
using ::testing::ElementsAre;

// Adds helpers to the kit road fixture for ringing out to the no-answer screen, picking an
// appointment time, and counting reminders in the device calendar.
class KitRoadScenario : public KitRoadTest {
protected:
    // Nobody answers: the waiting screen rings for 45 s and pushes the no-answer screen.
    std::shared_ptr<ZMSDKNoAnswerViewController> untilNobodyAnswers()
    {
        // The doctor script ignores the ring, so only the wait screen's 45-second ring timeout can
        // end the wait.
        DoctorScript nobody;
        nobody.answer = DoctorScript::Answer::Ignore;
        realtime().setDoctorScript(nobody);
        auto wait = onboardToWaitingScreen();
        EXPECT_TRUE(wait);
        if (!wait)
            return nullptr;
        // The ring timeout is checked only after the wait screen has received its transaction,
        // once the call request has been answered.
        EXPECT_TRUE(runUntil([&] { return wait->transaction() != nullptr; }));
        EXPECT_TRUE(wait->isRingTimeoutRunning());
        // Moving the clock the full 45 s fires the timeout. Finishing the animations lets the
        // pushed no-answer screen become the top screen before it is looked up.
        advanceSeconds(45);
        finishAnimations();
        auto noAnswer = std::dynamic_pointer_cast<ZMSDKNoAnswerViewController>(topScreen());
        EXPECT_TRUE(noAnswer) << "no no-answer screen but " << topSceneId();
        auto root = kitRoot();
        // Once nobody has answered, the close button is enabled again, unlike during the ring.
        EXPECT_TRUE(root && root->isCloseButtonEnabled());
        return noAnswer;
    }

    // Tomorrow at the hour the wheel offers, typed into the appointment field by the picker.
    void pickTomorrow()
    {
        tapOrFail("appointmentField");
        ASSERT_TRUE(Driver::pick("datePicker", 1, 0));
        hideKeyboard();
    }

    size_t calendarEvents()
    {
        // Counts events in the default calendar for new events. The no-answer tests expect 0 after
        // a left number or a declined reminder, and 1 after an accepted one.
        platform::calendar::EventStore store;
        return store.eventsInCalendar(store.defaultCalendarForNewEvents()).size();
    }
};

// The full call road: onboarding, the ring, a 65-second visit ended by the doctor, five-star
// feedback, and the final screen with the kit closed. The test then checks what the back end
// recorded of it.
TEST_F(KitRoadScenario, ACallFromStartUpToTheKitGoneLeavesTheVisitOnTheBackEnd)
{
    auto wait = onboardToWaitingScreen();
    ASSERT_TRUE(wait);
    EXPECT_FALSE(kitRoot()->isCloseButtonEnabled()) << "no closing while the phone rings";
    auto call = untilTheVisit(*wait);
    ASSERT_TRUE(call);
    auto transaction = call->transaction();
    // The call screen's own video session must be the session id named on the transaction.
    EXPECT_EQ(call->mySession()->sessionId(), transaction->openTokSessionId().value_or("")) << "the visit's own video session";

    visit(*call, 65);
    doctorOf(*transaction)->endCall();
    press("OK");
    finishAnimations();
    auto feedback = feedbackScreen();
    ASSERT_TRUE(feedback) << Driver::snapshot();
    EXPECT_EQ(feedback->transaction(), transaction);
    // The label names the doctor that the simulated back end assigned to the visit.
    EXPECT_EQ(feedback->recommendationsLabel()->text(), "Anything Dr. Ama Mensah or we could do better?");

    rateFiveStars();
    waitForTheFinalScreen();
    closeTheKit();

    auto customer = deviceCustomer();
    ASSERT_TRUE(customer);
    EXPECT_EQ(customer->attributes.value("first_name", ""), "Ada");
    EXPECT_EQ(customer->attributes.value("agreed_to_terms", false), true);
    EXPECT_THAT(cardsOnTheBackEnd(), ElementsAre("Visa 4242"));
    auto transactions = simulator().store().transactions();
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0].customerId, customer->id);
    EXPECT_EQ(transactions[0].feedback.value("rating", 0.0), 5.0);
    EXPECT_EQ(transactions[0].feedback.value("experience", ""), "Quick and kind.");
    EXPECT_EQ(transactions[0].feedback.value("explanation", ""), "Nothing, thank you.");
    EXPECT_FALSE(transaction->channel()) << "the call's channel is left";
    EXPECT_TRUE(doctorReceived(*transaction, "client-end_call").empty()) << "the doctor ended the call: the patient's side sends no end of its own";
    // The call-ended tracking value may arrive after the kit closes, so the test waits for it. Its
    // only value here is "ended", against "network" for the watchdog drop further down.
    ASSERT_TRUE(runUntil([&] { return !trackedValues("call ended").empty(); }));
    EXPECT_THAT(trackedValues("call ended"), ElementsAre("ended"));
}

// A device that already has an account with two other cards onboards again. It must land on the
// same customer id and send a fresh consent, and the back end must end with only the one card
// entered while onboarding.
TEST_F(KitRoadScenario, AReturningDeviceIsAskedForConsentAnewAndKeepsOnlyItsNewCard)
{
    auto before = addDeviceAccount({ { "Visa", "1111" }, { "MasterCard", "5555" } });
    auto wait = onboardToWaitingScreen();
    ASSERT_TRUE(wait);
    // The last PUT to the customer is taken as the consent step, and its JSON body must carry
    // agreed_to_terms as true.
    auto consent = simulator().requests("PUT", "customers/:id");
    ASSERT_FALSE(consent.empty()) << "the consent step was not shown";
    auto body = consent.back().json();
    ASSERT_TRUE(body) << "the consent was no JSON";
    EXPECT_EQ((*body)["agreed_to_terms"], true);
    auto account = deviceCustomer();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->id, before.id) << "the device signed in to its account";
    // The card list is polled until only one card is left, and the remaining card is then checked
    // to be the Visa ending 4242.
    ASSERT_TRUE(runUntil([&] { return cardsOnTheBackEnd().size() == 1; })) << ::testing::PrintToString(cardsOnTheBackEnd());
    EXPECT_THAT(cardsOnTheBackEnd(), ElementsAre("Visa 4242"));

    auto call = untilTheVisit(*wait);
    ASSERT_TRUE(call);
    ASSERT_TRUE(runUntil([&] { return simulator().store().transactions().size() == 1; }));
    // The visit's transaction is made under the returning customer's existing id.
    EXPECT_EQ(simulator().store().transactions()[0].customerId, before.id);
}

// Leaving a number after no answer records one missed call tied to the device's customer. The kit
// stays open after the thanks, and no calendar event is created.
TEST_F(KitRoadScenario, NobodyAnswersTheUserLeavesANumberAndClosesTheKit)
{
    auto noAnswer = untilNobodyAnswers();
    ASSERT_TRUE(noAnswer);
    auto wait = std::dynamic_pointer_cast<ZMSDKWaitViewController>(noAnswer->delegate());
    ASSERT_TRUE(wait) << "the waiting screen is the no-answer screen's delegate";
    EXPECT_EQ(scenesInStack(wait->storyboardId()), 1u) << "and stays beneath it";
    typeOrFail("phoneField", "4155550123");
    hideKeyboard();
    tapOrFail("sendButton");
    // The store is read straight after the alert is answered, with no wait.
    press("OK");
    auto missed = simulator().store().missedCalls();
    ASSERT_EQ(missed.size(), 1u);
    EXPECT_EQ(missed[0].value("phone_number", ""), "4155550123");
    auto account = deviceCustomer();
    ASSERT_TRUE(account);
    EXPECT_EQ(missed[0]["customer_id"], account->id);
    EXPECT_TRUE(kitRoot()) << "after the thanks the kit stays until the user closes it";
    closeTheKit();
    EXPECT_EQ(calendarEvents(), 0u);
}

// With a date picked, sending books an appointment rather than a missed call. "Sure" accepts the
// reminder, so one calendar event is created, and the kit closes by itself back to the appeared
// host root.
TEST_F(KitRoadScenario, NobodyAnswersTheUserBooksAVisitAndGetsACalendarReminder)
{
    ASSERT_TRUE(untilNobodyAnswers());
    typeOrFail("phoneField", "4155550123");
    pickTomorrow();
    tapOrFail("sendButton");
    press("Sure");
    waitForTheKitToClose();
    EXPECT_EQ(hostRoot()->appearState(), AppearState::Appeared);

    auto appointments = simulator().store().appointments();
    ASSERT_EQ(appointments.size(), 1u);
    EXPECT_EQ(appointments[0].value("phone_number", ""), "4155550123");
    EXPECT_FALSE(appointments[0].value("date_string", "").empty());
    EXPECT_EQ(calendarEvents(), 1u) << "the reminder is in the device's calendar";
    EXPECT_TRUE(simulator().store().missedCalls().empty());
}

// onboard(true) takes the scheduler road straight to the appointment screen, where no call request
// is posted. "No Thanks" declines the reminder, so the calendar stays empty while the appointment
// is still recorded.
TEST_F(KitRoadScenario, TheAppointmentSchedulerOnboardsAndRecordsTheAppointment)
{
    onboard(true);
    ASSERT_EQ(topSceneId(), "appointment");
    EXPECT_TRUE(simulator().requests("POST", "customer_transactions").empty()) << "no call is requested";
    typeOrFail("phoneField", "4155550123");
    pickTomorrow();
    tapOrFail("sendButton");
    press("No Thanks");
    waitForTheKitToClose();

    auto appointments = simulator().store().appointments();
    ASSERT_EQ(appointments.size(), 1u);
    auto account = deviceCustomer();
    ASSERT_TRUE(account);
    EXPECT_EQ(appointments[0]["customer_id"], account->id);
    EXPECT_EQ(calendarEvents(), 0u);
    EXPECT_THAT(cardsOnTheBackEnd(), ElementsAre("Visa 4242"));
}

// The endings of the kit's call screen run once when the doctor's end and the patient's arrive
// together, after a short visit and after a long one.
struct BothEnds {
    // Suffix of the instantiated test name.
    const char* name;
    // Length of the visit in seconds before both ends are sent.
    int seconds;
    // Whether the feedback screen is expected after the endings: true only for the 62-second case.
    bool feedback;
};

class BothEndsTogether : public KitRoadScenario
    , public ::testing::WithParamInterface<BothEnds> {
};

TEST_P(BothEndsTogether, TheKitsEndingRunsOnce)
{
    auto wait = onboardToWaitingScreen();
    ASSERT_TRUE(wait);
    auto call = untilTheVisit(*wait);
    ASSERT_TRUE(call);
    auto transaction = call->transaction();
    visit(*call, GetParam().seconds);

    // The patient confirms the end while the doctor's end is on its way.
    tapOrFail("sdkCallEnd");
    // The doctor's end is sent while the patient's confirmation alert is up, and OK then confirms
    // the patient's end, so both endings are in flight together.
    doctorOf(*transaction)->endCall();
    press("OK");
    // The doctor's end has arrived once the call's channel is left.
    ASSERT_TRUE(runUntil([&] { return !transaction->channel(); }));
    // Any alert still showing after settling is answered with its first button, so a second ending
    // that slipped through cannot block the checks below.
    settle();
    if (auto alert = Alert::frontAlert()) {
        ASSERT_TRUE(Driver::pressAlertButton(alert->buttonTitles().front()));
    }
    finishAnimations();

    if (GetParam().feedback) {
        ASSERT_TRUE(feedbackScreen()) << Driver::snapshot();
        EXPECT_EQ(feedbackScreen()->transaction(), transaction);
        rateFiveStars();
        waitForTheFinalScreen();
        // Exactly one feedback PUT reaches the simulator, even though two endings arrived.
        EXPECT_EQ(simulator().requests("PUT", "customer_transactions/:id").size(), 1u);
    } else {
        EXPECT_TRUE(onFinalScreen()) << Driver::snapshot();
        EXPECT_EQ(simulator().requests("PUT", "customer_transactions/:id").size(), 0u) << "no feedback after a short visit";
    }
    EXPECT_EQ(scenesInStack("final"), 1u) << "the final screen is reached once";
    EXPECT_TRUE(Alert::visibleAlerts().empty()) << Driver::snapshot();
    EXPECT_FALSE(log().contains("while a presentation or dismiss is in progress"));
    // Whichever end came first, the doctor's side hears the patient's end at most once.
    EXPECT_FALSE(transaction->channel());
    // The bound is at most one rather than exactly one, because either end may have arrived first.
    EXPECT_LE(doctorReceived(*transaction, "client-end_call").size(), 1u);
    closeTheKit();
}

// The 10-second visit expects no feedback and the 62-second visit expects feedback. The
// instantiated names end in /Short and /Long.
INSTANTIATE_TEST_SUITE_P(Visits, BothEndsTogether,
    ::testing::Values(BothEnds { "Short", 10, false }, BothEnds { "Long", 62, true }),
    [](const auto& info) { return std::string(info.param.name); });

// Faults along the roads: each ends in something the user sees and can act on.

TEST_F(KitRoadScenario, APaymentRefusedAtTheCallRequestIsShownAndTheWaitEnds)
{
    // The refusal is held until the waiting screen is on top: an answer arriving while onboarding
    // still finishes its animations would let the screen's close delay pass before the test looks.
    auto hold = std::make_shared<servicesim::Hold>();
    // The call request fails with a 400 and a card-declined message, but the answer is released
    // only after onboarding has returned the wait screen.
    simulator().setFault("POST", "customer_transactions", Fault::withStatus(400, { { "error", "Your card was declined." } }).heldBy(hold));
    auto wait = onboardToWaitingScreen();
    hold->release();
    ASSERT_TRUE(wait);
    // The decline text is searched for anywhere in the UI snapshot rather than in a specific
    // alert.
    ASSERT_TRUE(runUntil([&] { return Driver::snapshot().find("Your card was declined.") != std::string::npos; })) << Driver::snapshot();
    // One more second lets the wait screen's close delay run out before the ring and the host are
    // checked.
    advanceSeconds(1);
    finishAnimations();
    EXPECT_FALSE(wait->isRingTimeoutRunning()) << "the ring has stopped";
    EXPECT_FALSE(hostRoot()->presentedViewController()) << "the kit closes and the host is back\n" << Driver::snapshot();
    // The refused call request leaves no transaction in the store.
    EXPECT_TRUE(simulator().store().transactions().empty());
}

// The doctor's video connection drops 5 s into the visit. No alert may appear within 59 s of
// losing the subscriber, but after 2 more seconds the network-drop message must show. Feedback
// then follows, and the call-ended value is "network".
TEST_F(KitRoadScenario, ANetworkDroppingMidVisitEndsItByTheWatchdogAndFeedbackFollows)
{
    auto wait = onboardToWaitingScreen();
    ASSERT_TRUE(wait);
    auto call = untilTheVisit(*wait);
    ASSERT_TRUE(call);
    auto transaction = call->transaction();
    visit(*call, 5);
    doctorOf(*transaction)->dropVideoConnection();
    // The silence is counted from the moment the subscriber is gone, not from the drop call.
    ASSERT_TRUE(runUntil([&] { return !call->subscriber(); }));
    visit(*call, 59);
    EXPECT_TRUE(Alert::visibleAlerts().empty()) << "a minute of silence is allowed";
    // The watchdog's limit therefore lies past 59 s and at most 61 s of lost video.
    advanceSeconds(2);
    ASSERT_NE(Driver::snapshot().find("Call dropped by network."), std::string::npos) << Driver::snapshot();
    press("OK");
    finishAnimations();
    ASSERT_TRUE(feedbackScreen()) << "a dropped visit leads to feedback\n" << Driver::snapshot();
    rateFiveStars();
    waitForTheFinalScreen();
    closeTheKit();
    auto transactions = simulator().store().transactions();
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0].feedback.value("rating", 0.0), 5.0);
    ASSERT_TRUE(runUntil([&] { return !trackedValues("call ended").empty(); }));
    EXPECT_THAT(trackedValues("call ended"), ElementsAre("network"));
}

// A single 401 on the feedback PUT must bring up a retry offer, and "Try Again" must then store
// the rating.
TEST_F(KitRoadScenario, ARatingRefusedWithA401IsOfferedAgainAndArrives)
{
    auto wait = onboardToWaitingScreen();
    ASSERT_TRUE(wait);
    auto call = untilTheVisit(*wait);
    ASSERT_TRUE(call);
    visit(*call, 61);
    doctorOf(*call->transaction())->endCall();
    press("OK");
    finishAnimations();
    ASSERT_TRUE(feedbackScreen());

    // The refusal is held until the push notifications question has been answered: both alerts
    // offer "Not Now", and a refusal that came first would be the alert that "Not Now" answers.
    auto hold = std::make_shared<servicesim::Hold>();
    // The fault is limited to one request, so the PUT sent after "Try Again" is the one that
    // stores the rating.
    simulator().setFault("PUT", "customer_transactions/:id", Fault::withStatus(401, { { "error", "Not authorised" } }).limitedTo(1).heldBy(hold));
    rateFiveStars();
    hold->release();
    waitForAlert("We couldn't send your feedback. Would you like to try again?");
    EXPECT_FALSE(onFinalScreen()) << "the rating is not dropped silently";
    press("Try Again");
    waitForTheFinalScreen();
    auto transactions = simulator().store().transactions();
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0].feedback.value("rating", 0.0), 5.0);
    closeTheKit();
}

// With the simulator stopped mid-visit, the call screen must show a status naming the doctor as
// reconnecting. Ending the visit from the call screen must still lead to exactly one final screen.
TEST_F(KitRoadScenario, TheBackEndGoneMidVisitIsShownAndThePatientCanEndTheVisit)
{
    auto wait = onboardToWaitingScreen();
    ASSERT_TRUE(wait);
    auto call = untilTheVisit(*wait);
    ASSERT_TRUE(call);
    visit(*call, 5);

    // The call screen keeps trying the video session and says so (the strip may come and go
    // between two looks: its history keeps what it said); the patient ends the visit.
    simulator().stop();
    ASSERT_TRUE(runUntil([&] {
        auto shown = StatusBarOverlay::shownStatuses();
        return std::find(shown.begin(), shown.end(), "Reconnecting to Dr. Ama Mensah") != shown.end();
    })) << Driver::snapshot();
    tapOrFail("sdkCallEnd");
    press("OK");
    // Even with the back end gone, the patient's own end must reach the final screen without any
    // answer from the server.
    waitForTheFinalScreen();
    EXPECT_EQ(scenesInStack("final"), 1u);
    closeTheKit();
}

}
}
