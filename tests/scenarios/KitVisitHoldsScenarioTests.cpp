// The kit's visit when the back end dies under it, when the host covers the call screen, and when
// the video service fails the patient's camera: the user always meets something to act on.

#include "KitRoadTest.h"

#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMTransaction.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Driver.h"
#include "Platform/video/Session.h"
#include "Platform/video/Subscriber.h"

namespace kittest {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using platform::interface::StatusBarOverlay;
using platform::video::ConnectionStatus;

class KitVisitHoldsScenario : public KitRoadTest {
protected:
    void SetUp() override
    {
        KitRoadTest::SetUp();
        if (HasFatalFailure())
            return;
        // The doctor's side stays in the channel after the patient's end, so that a second end would be heard.
        servicesim::DoctorScript script;
        script.answersEndCall = false;
        realtime().setDoctorScript(script);
        auto wait = onboardToWaitingScreen();
        ASSERT_TRUE(wait);
        call = untilTheVisit(*wait);
        ASSERT_TRUE(call);
        transaction = call->transaction();
        doctor = doctorOf(*transaction);
        ASSERT_TRUE(doctor);
    }

    // The screen's reconnections, from its log (the back end may be gone).
    size_t reconnects()
    {
        size_t count = 0;
        for (auto& entry : log().entries())
            count += entry.starts_with("tracking event: ") && entry.find("\"event_name\":\"call reconnect\"") != std::string::npos;
        return count;
    }

    size_t endsSent() { return doctorReceived(*transaction, "client-end_call").size(); }

    // A status update waited for at the doctor's side: what the kit sent before has arrived.
    void roundTrip()
    {
        auto before = doctorReceived(*transaction, "client-status_update").size();
        ZMTransactionManager::shared()->sendStatusUpdateForTransaction(transaction);
        ASSERT_TRUE(runUntil([&] { return doctorReceived(*transaction, "client-status_update").size() > before; }));
    }

    std::shared_ptr<ZMSDKCallViewController> call;
    std::shared_ptr<ZMTransaction> transaction;
    std::shared_ptr<servicesim::ScriptedDoctor> doctor;
};

TEST_F(KitVisitHoldsScenario, TheBackEndKilledMidVisitEndsInTheDropAlertAfterABoundedNumberOfAttempts)
{
    visit(*call, 5);
    simulator().stop();
    ASSERT_TRUE(runUntil([&] { return call->isReconnectPending(); }));
    auto lastMedia = call->lastActivity();

    // Second by second, each attempt's failure arriving before the clock moves on.
    while (clock().now() + 1s <= lastMedia + 59s) {
        advanceSeconds(1);
        ASSERT_TRUE(runUntil([&] { return call->isReconnectPending(); }));
    }
    advance(lastMedia + 59900ms - clock().now());
    EXPECT_FALSE(Alert::frontAlert());
    advance(100ms);
    ASSERT_TRUE(Alert::frontAlert()) << "the drop comes 60 s after the doctor's last media\n" << Driver::snapshot();
    EXPECT_EQ(Alert::frontAlert()->message(), "Call dropped by network. We'll ask for your phone number next so we can get back to you.");
    // At once, then 1, 3, 7, 15, 23, 31, 39, 47 and 55 s after the first failure.
    EXPECT_EQ(reconnects(), 10u);
    EXPECT_FALSE(call->isReconnectPending());
    advanceSeconds(30);
    EXPECT_EQ(reconnects(), 10u);

    press("OK");
    finishAnimations();
    EXPECT_TRUE(feedbackScreen()) << "a dropped visit leads to feedback\n" << Driver::snapshot();
}

TEST_F(KitVisitHoldsScenario, AHostsModalOverTheCallScreenLeavesTheVisitRunningAndEndCallEndsIt)
{
    visit(*call, 3);
    auto cover = std::make_shared<ViewController>();
    call->presentViewController(cover, true);
    finishAnimations();
    ASSERT_EQ(call->appearState(), AppearState::Disappeared);
    visit(*call, 10);
    roundTrip();
    EXPECT_EQ(endsSent(), 0u) << "covered is not gone";
    EXPECT_EQ(call->mySession()->connectionStatus(), ConnectionStatus::Connected);

    cover->dismissViewControllerAnimated(true);
    finishAnimations();
    visit(*call, 3);
    tapOrFail("sdkCallEnd");
    press("OK");
    waitForTheFinalScreen();
    ASSERT_TRUE(runUntil([&] { return endsSent() == 1; }));
    roundTrip();
    EXPECT_EQ(endsSent(), 1u);
    EXPECT_EQ(trackedValues("call ended"), std::vector<std::string> { "patient" });
}

TEST_F(KitVisitHoldsScenario, APublisherFailureReconnectsOnceAndTheVisitGoesOn)
{
    visit(*call, 3);
    doctor->failPatientPublisher();
    ASSERT_TRUE(runUntil([&] { return reconnects() == 1; }));
    ASSERT_TRUE(runUntil([&] {
        return call->mySession()->connectionStatus() == ConnectionStatus::Connected && call->subscriber() && call->subscriber()->packetsReceived() > 0;
    }));
    visit(*call, 3);
    EXPECT_EQ(reconnects(), 1u);
    EXPECT_FALSE(call->errors());
    EXPECT_FALSE(StatusBarOverlay::isVisible());
}

}
}
