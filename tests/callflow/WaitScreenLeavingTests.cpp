// The waiting screen, and the kit's, when another screen covers it or it leaves its flow while the
// call goes on: a cover pauses the ring tone and nothing else, so what was due takes effect once;
// leaving ends the attempt, nothing shows itself afterwards and the doctor's side hears the end
// once. A late answer is tracked.

#include "CallFlowTest.h"

#include "Classes/Models/ZMTransaction.h"
#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Label.h"
#include "ZumiSDK/ZMSDKNoAnswerViewController.h"

#include <algorithm>
#include <functional>
#include <optional>

using namespace callflowtest;
using namespace std::chrono_literals;
using platform::dispatch::Duration;
using servicesim::Fault;

namespace {

enum class Variant { Base, Kit };
// What lies over the waiting screen: nothing, a screen pushed over it, a host's full-screen modal,
// or a host's modal drawn over it (the screen beneath stays in the window and is not covered).
enum class Cover { None, Push, Modal, OverModal };
enum class Then {
    // The cover stays until what was due has come, then goes.
    Uncover,
    // Before anything was due, the waiting screen is taken off its stack (beneath the cover, or in
    // view without one); then the cover goes.
    Pop,
    // As Pop, once what was due has come.
    PopLate,
};
// What the patient sees in the end.
enum class Seen {
    // The screen beneath the waiting screen, in the kit still up; nothing rings, and nothing comes.
    Below,
    // The waiting screen ringing again; its 45 s end in the no-answer screen.
    Ringing,
    // The no-answer screen, offered once.
    NoAnswer,
    // The call screen, once, with the waiting screen's transaction.
    Call,
    // The kit gone from the host's screen.
    KitClosed,
};

class WaitScreenLeavingTest : public CallFlowTest {
protected:
    // The doctor's side stays in the channel after the patient's end, so that a second end would be heard.
    servicesim::DoctorScript doctorScript() const override
    {
        auto script = CallFlowTest::doctorScript();
        script.answersEndCall = false;
        return script;
    }

    struct Phase {
        std::string name;
        // The call request's answer, when it fails.
        std::optional<Fault> fault;
        // From the screen in call mode to the moment the cover comes.
        std::function<void(ZMWaitViewController&)> enter;
        // How long the cover stays before Uncover and PopLate: past what was due.
        Duration runOut;
        // How long it stays before Pop: short of what was due.
        Duration beforeDue;
    };

    struct Row {
        Variant variant;
        std::string phase;
        Cover cover;
        Then then;
        Seen seen;
        // "client-end_call" that the doctor's side has received in the end.
        size_t endsHeard;
    };

    void SetUp() override
    {
        CallFlowTest::SetUp();
        auto doctorAnswered = [this](ZMWaitViewController& wait) {
            waitUntil([&] { return wait.transaction() && doctorOf(*wait.transaction()) && doctorOf(*wait.transaction())->patientPresent(); });
        };
        auto accepted = [this, doctorAnswered](ZMWaitViewController& wait, Duration after) {
            doctorAnswered(wait);
            // A wait that ran out (and failed the test) may leave no call or no doctor.
            if (!wait.transaction() || !doctorOf(*wait.transaction()))
                return;
            doctorOf(*wait.transaction())->startCall();
            waitUntil([&] { return !wait.isRingTimeoutRunning(); });
            advance(after);
        };
        phases = {
            { "ringing", std::nullopt, doctorAnswered, 10s, 10s },
            { "a failed request's 3 s", Fault::withStatus(500), [this](ZMWaitViewController& wait) {
                 waitUntil([&] { return wait.callEnded(); });
                 advance(1s);
             },
                5s, 1s },
            { "a refused payment's 1 s", Fault::withStatus(400, Json { { "error", "Your card was declined." } }), [this](ZMWaitViewController& wait) {
                 waitUntil([&] { return wait.callEnded(); });
                 advance(250ms);
             },
                2s, 500ms },
            { "the 0.25 s fade", std::nullopt, [accepted](ZMWaitViewController& wait) { accepted(wait, 100ms); }, 10s, 100ms },
            { "the 7 s", std::nullopt, [accepted](ZMWaitViewController& wait) { accepted(wait, 3s); }, 7s, 1s },
            // The base screen's pop-up, offered at once for want of the user's state.
            { "the no-answer pop-up", std::nullopt, [this](ZMWaitViewController& wait) {
                 settle();
                 EXPECT_TRUE(noAnswerOver(wait));
             },
                5s, 1s },
        };
    }

    const Phase& phase(const std::string& name) const
    {
        auto found = std::find_if(phases.begin(), phases.end(), [&](const Phase& p) { return p.name == name; });
        EXPECT_NE(found, phases.end()) << name;
        return found != phases.end() ? *found : phases.front();
    }

    // Call screens pushed on the stack or presented by the kit root.
    size_t callScreens() const
    {
        size_t count = 0;
        for (auto& screen : navigation()->viewControllers())
            count += std::dynamic_pointer_cast<ZMCallViewController>(screen) != nullptr;
        if (auto root = kitRoot())
            count += std::dynamic_pointer_cast<ZMCallViewController>(root->presentedViewController()) != nullptr;
        return count;
    }

    std::shared_ptr<ZMCallViewController> callScreen() const
    {
        if (auto root = kitRoot())
            return std::dynamic_pointer_cast<ZMCallViewController>(root->presentedViewController());
        return std::dynamic_pointer_cast<ZMCallViewController>(topScreen());
    }

    // The no-answer screens shown: the base screen's pop-up, the kit's pushed screens.
    size_t noAnswers(const ZMWaitViewController& wait) const
    {
        size_t count = noAnswerOver(wait) ? 1 : 0;
        for (auto& screen : navigation()->viewControllers())
            count += std::dynamic_pointer_cast<ZMSDKNoAnswerViewController>(screen) != nullptr;
        return count;
    }

    bool inStack(const std::shared_ptr<platform::ui::ViewController>& screen) const
    {
        auto& stack = navigation()->viewControllers();
        return std::find(stack.begin(), stack.end(), screen) != stack.end();
    }

    // The "client-end_call" the doctor's side has received, once a status update sent after them
    // has arrived.
    size_t endsHeard(const std::shared_ptr<ZMTransaction>& transaction)
    {
        auto before = doctorReceived(*transaction, "client-status_update").size();
        ZMTransactionManager::shared()->sendStatusUpdateForTransaction(transaction);
        waitUntil([&] { return doctorReceived(*transaction, "client-status_update").size() > before; });
        return doctorReceived(*transaction, "client-end_call").size();
    }

    void run(const Row& row)
    {
        auto& p = phase(row.phase);
        // Each row on a realtime connection of its own: the service takes 10 client events a
        // second from a connection, and the rows one after the other send more.
        closeScreens();
        ZMPusherManager::resetSharedForTesting();
        startRealtime();
        log().clear();
        ZMLocationManager::sharedInstance()->setCurrentState(row.phase == "the no-answer pop-up" ? std::nullopt : std::optional<std::string>("NY"));
        if (p.fault)
            simulator().setFault("POST", "customer_transactions", *p.fault);
        else
            simulator().clearFaults();

        // The call starts as the kit's screen appears, and at the end of the base screen's preview fade.
        std::shared_ptr<ZMWaitViewController> wait;
        if (row.variant == Variant::Kit) {
            wait = showKitWaitScreen();
        } else {
            wait = showWaitScreen([](ZMWaitViewController& screen) { screen.setPermissionsGranted(true); });
            advanceSeconds(0.5);
        }
        ASSERT_TRUE(wait);
        auto ringStarted = clock().now();
        auto& stack = navigation()->viewControllers();
        ASSERT_GE(stack.size(), 2u);
        auto below = stack[stack.size() - 2];
        p.enter(*wait);
        auto transaction = wait->transaction();

        auto cover = std::make_shared<platform::ui::ViewController>();
        cover->setTitle("Host's screen");
        if (row.cover == Cover::Push)
            navigation()->pushViewController(cover, false);
        else if (row.cover == Cover::Modal || row.cover == Cover::OverModal) {
            if (row.cover == Cover::OverModal)
                cover->setModalPresentationStyle(platform::ui::ModalPresentationStyle::OverFullScreen);
            wait->presentViewController(cover, false);
        }
        settle();
        if (row.cover == Cover::Push || row.cover == Cover::Modal) {
            ASSERT_EQ(wait->appearState(), platform::ui::AppearState::Disappeared);
            EXPECT_FALSE(isRinging(*wait)) << "the ring tone pauses under a cover";
            if (row.phase == "ringing") {
                EXPECT_TRUE(wait->isRingTimeoutRunning()) << "the time-out goes on";
            }
        }

        auto uncover = [&] {
            if (row.cover == Cover::Push) {
                // The host takes its screen away, wherever it lies now (a shutdown beneath it may
                // have taken it along already).
                auto screens = navigation()->viewControllers();
                std::erase(screens, cover);
                navigation()->setViewControllers(screens, false);
            } else if (row.cover == Cover::Modal || row.cover == Cover::OverModal) {
                cover->dismissViewControllerAnimated(false);
            }
            settle();
        };
        if (row.then == Then::Uncover) {
            advance(p.runOut);
            uncover();
        } else {
            advance(row.then == Then::Pop ? p.beforeDue : p.runOut);
            navigation()->popToViewController(below, false);
            settle();
            uncover();
        }

        switch (row.seen) {
        case Seen::Below:
            advanceSeconds(45);
            EXPECT_EQ(topScreen(), below);
            EXPECT_FALSE(inStack(wait));
            EXPECT_TRUE(row.variant == Variant::Base || kitRoot()) << "the kit is still up";
            break;
        case Seen::Ringing: {
            EXPECT_EQ(topScreen(), wait);
            EXPECT_TRUE(isRinging(*wait)) << "the ring tone again";
            EXPECT_EQ(wait->callToActionLabel()->text(), "Connecting...");
            // The time-out counts from the start of the ring, covered or not.
            advance(ringStarted + 44900ms - clock().now());
            EXPECT_EQ(noAnswers(*wait), 0u);
            advance(100ms);
            EXPECT_EQ(noAnswers(*wait), 1u) << "45 s after the ring began";
            EXPECT_FALSE(isRinging(*wait));
            advanceSeconds(45);
            break;
        }
        case Seen::NoAnswer:
            if (row.variant == Variant::Kit) {
                EXPECT_TRUE(std::dynamic_pointer_cast<ZMSDKNoAnswerViewController>(topScreen()));
            } else {
                EXPECT_EQ(topScreen(), wait);
                EXPECT_TRUE(noAnswerOver(*wait));
            }
            advanceSeconds(45);
            EXPECT_EQ(noAnswers(*wait), 1u);
            EXPECT_EQ(tracked("call status"), std::vector<std::string> { "didFailToReceiveSessionId:" }) << "the no-doctor path ran once";
            break;
        case Seen::Call: {
            auto call = callScreen();
            ASSERT_TRUE(call) << "the call opened when its 7 s ran out, or as soon as the kit could show it";
            EXPECT_EQ(call->transaction(), transaction);
            advanceSeconds(10);
            EXPECT_EQ(callScreens(), 1u);
            EXPECT_EQ(callScreen(), call);
            break;
        }
        case Seen::KitClosed:
            advanceSeconds(45);
            EXPECT_FALSE(kitRoot());
            break;
        }
        if (row.seen != Seen::Call) {
            EXPECT_EQ(callScreens(), 0u);
            EXPECT_FALSE(isRinging(*wait));
        }
        if (row.seen == Seen::Below || row.seen == Seen::KitClosed) {
            EXPECT_EQ(noAnswers(*wait), 0u);
        }
        // Only the calls that were answered have a doctor's side to hear the end.
        if (transaction) {
            if (row.endsHeard > 0)
                waitUntil([&] { return doctorReceived(*transaction, "client-end_call").size() >= row.endsHeard; });
            EXPECT_EQ(endsHeard(transaction), row.endsHeard);
        } else {
            EXPECT_EQ(row.endsHeard, 0u);
        }
    }

    std::vector<Phase> phases;
};

std::string describe(const char* variant, const std::string& phase, Cover cover, Then then)
{
    static const char* const covers[] = { "no cover", "a push", "a host's modal", "a host's modal over it" };
    static const char* const thens[] = { "uncovered", "popped", "popped once due" };
    return std::string(variant) + ", " + phase + ": " + covers[static_cast<int>(cover)] + ", " + thens[static_cast<int>(then)];
}

TEST_F(WaitScreenLeavingTest, ACoverLeavesTheAttemptGoingAndLeavingItsFlowEndsIt)
{
    const Row rows[] = {
        { Variant::Base, "ringing", Cover::Push, Then::Uncover, Seen::Ringing, 0 },
        { Variant::Base, "ringing", Cover::Modal, Then::Uncover, Seen::Ringing, 0 },
        { Variant::Base, "ringing", Cover::None, Then::Pop, Seen::Below, 1 },
        { Variant::Base, "ringing", Cover::Push, Then::Pop, Seen::Below, 1 },
        { Variant::Base, "ringing", Cover::Modal, Then::Pop, Seen::Below, 1 },
        { Variant::Base, "a failed request's 3 s", Cover::Push, Then::Uncover, Seen::NoAnswer, 0 },
        { Variant::Base, "a failed request's 3 s", Cover::Modal, Then::Uncover, Seen::NoAnswer, 0 },
        { Variant::Base, "a failed request's 3 s", Cover::None, Then::Pop, Seen::Below, 0 },
        { Variant::Base, "a failed request's 3 s", Cover::Push, Then::Pop, Seen::Below, 0 },
        { Variant::Base, "a failed request's 3 s", Cover::Modal, Then::Pop, Seen::Below, 0 },
        // The shutdown takes the screens over the waiting screen off the stack with it; a stack
        // that nothing presents has no presentation to dismiss.
        { Variant::Base, "a refused payment's 1 s", Cover::Push, Then::Uncover, Seen::Below, 0 },
        { Variant::Base, "a refused payment's 1 s", Cover::Modal, Then::Uncover, Seen::Below, 0 },
        { Variant::Base, "a refused payment's 1 s", Cover::None, Then::Pop, Seen::Below, 0 },
        { Variant::Base, "a refused payment's 1 s", Cover::Push, Then::Pop, Seen::Below, 0 },
        { Variant::Base, "a refused payment's 1 s", Cover::Modal, Then::Pop, Seen::Below, 0 },
        // The call screen is pushed over the screen that covers the waiting screen, or beneath
        // the host's modal.
        { Variant::Base, "the 0.25 s fade", Cover::Push, Then::Uncover, Seen::Call, 0 },
        { Variant::Base, "the 0.25 s fade", Cover::Modal, Then::Uncover, Seen::Call, 0 },
        { Variant::Base, "the 0.25 s fade", Cover::None, Then::Pop, Seen::Below, 1 },
        { Variant::Base, "the 0.25 s fade", Cover::Push, Then::Pop, Seen::Below, 1 },
        { Variant::Base, "the 0.25 s fade", Cover::Modal, Then::Pop, Seen::Below, 1 },
        { Variant::Base, "the 7 s", Cover::Push, Then::Uncover, Seen::Call, 0 },
        { Variant::Base, "the 7 s", Cover::Modal, Then::Uncover, Seen::Call, 0 },
        { Variant::Base, "the 7 s", Cover::None, Then::Pop, Seen::Below, 1 },
        { Variant::Base, "the 7 s", Cover::Push, Then::Pop, Seen::Below, 1 },
        { Variant::Base, "the 7 s", Cover::Modal, Then::Pop, Seen::Below, 1 },
        { Variant::Base, "the no-answer pop-up", Cover::Push, Then::Uncover, Seen::NoAnswer, 0 },
        { Variant::Base, "the no-answer pop-up", Cover::Modal, Then::Uncover, Seen::NoAnswer, 0 },
        { Variant::Base, "the no-answer pop-up", Cover::None, Then::Pop, Seen::Below, 0 },

        { Variant::Kit, "ringing", Cover::Push, Then::Uncover, Seen::Ringing, 0 },
        { Variant::Kit, "ringing", Cover::Modal, Then::Uncover, Seen::Ringing, 0 },
        { Variant::Kit, "ringing", Cover::None, Then::Pop, Seen::Below, 1 },
        { Variant::Kit, "ringing", Cover::Push, Then::Pop, Seen::Below, 1 },
        { Variant::Kit, "ringing", Cover::Modal, Then::Pop, Seen::Below, 1 },
        // The kit's no-answer screen is pushed over the cover, or beneath the host's modal.
        { Variant::Kit, "a failed request's 3 s", Cover::Push, Then::Uncover, Seen::NoAnswer, 0 },
        { Variant::Kit, "a failed request's 3 s", Cover::Modal, Then::Uncover, Seen::NoAnswer, 0 },
        { Variant::Kit, "a failed request's 3 s", Cover::None, Then::Pop, Seen::Below, 0 },
        { Variant::Kit, "a failed request's 3 s", Cover::Push, Then::Pop, Seen::Below, 0 },
        { Variant::Kit, "a failed request's 3 s", Cover::Modal, Then::Pop, Seen::Below, 0 },
        // The kit closes, with the host's modal over it.
        { Variant::Kit, "a refused payment's 1 s", Cover::Push, Then::Uncover, Seen::KitClosed, 0 },
        { Variant::Kit, "a refused payment's 1 s", Cover::Modal, Then::Uncover, Seen::KitClosed, 0 },
        { Variant::Kit, "a refused payment's 1 s", Cover::None, Then::Pop, Seen::Below, 0 },
        { Variant::Kit, "a refused payment's 1 s", Cover::Push, Then::Pop, Seen::Below, 0 },
        { Variant::Kit, "a refused payment's 1 s", Cover::Modal, Then::Pop, Seen::Below, 0 },
        // The kit root presents the call over a pushed cover when the 7 s run out; beneath a
        // host's modal it presents the call as soon as the modal has gone.
        { Variant::Kit, "the 0.25 s fade", Cover::Push, Then::Uncover, Seen::Call, 0 },
        { Variant::Kit, "the 0.25 s fade", Cover::Modal, Then::Uncover, Seen::Call, 0 },
        { Variant::Kit, "the 0.25 s fade", Cover::None, Then::Pop, Seen::Below, 1 },
        { Variant::Kit, "the 0.25 s fade", Cover::Push, Then::Pop, Seen::Below, 1 },
        { Variant::Kit, "the 0.25 s fade", Cover::Modal, Then::Pop, Seen::Below, 1 },
        { Variant::Kit, "the 7 s", Cover::Push, Then::Uncover, Seen::Call, 0 },
        { Variant::Kit, "the 7 s", Cover::Modal, Then::Uncover, Seen::Call, 0 },
        { Variant::Kit, "the 7 s", Cover::None, Then::Pop, Seen::Below, 1 },
        { Variant::Kit, "the 7 s", Cover::Push, Then::Pop, Seen::Below, 1 },
        { Variant::Kit, "the 7 s", Cover::Modal, Then::Pop, Seen::Below, 1 },
        // A host's modal drawn over the kit gives the waiting screen no appearance calls: the kit
        // root opens the call as soon as the modal has gone.
        { Variant::Kit, "the 0.25 s fade", Cover::OverModal, Then::Uncover, Seen::Call, 0 },
        { Variant::Kit, "the 7 s", Cover::OverModal, Then::Uncover, Seen::Call, 0 },
        // The call that waits for the host's modal to go is the waiting screen's until it opens.
        { Variant::Kit, "the 7 s", Cover::Modal, Then::PopLate, Seen::Below, 1 },
    };
    for (auto& row : rows) {
        SCOPED_TRACE(describe(row.variant == Variant::Kit ? "kit" : "base", row.phase, row.cover, row.then));
        run(row);
    }
}

TEST_F(WaitScreenLeavingTest, ACallRequestAcceptedAfterTheUserLeftIsTrackedAsAnyOther)
{
    auto hold = std::make_shared<servicesim::Hold>();
    simulator().setFault("POST", "customer_transactions", Fault::held(hold));
    auto wait = showWaitScreen([](ZMWaitViewController& screen) { screen.setPermissionsGranted(true); });
    advanceSeconds(0.5);
    waitUntil([&] { return simulator().requests("POST", "customer_transactions").size() == 1; });
    ASSERT_TRUE(platform::ui::Driver::tap("waitCancel"));
    advanceSeconds(1);
    EXPECT_NE(topScreen(), wait);
    hold->release();
    waitUntil([&] { return wait->transaction() != nullptr; });
    EXPECT_EQ(tracked("call status"), std::vector<std::string> { "initiateCallWithCompletion:" });
}

}
