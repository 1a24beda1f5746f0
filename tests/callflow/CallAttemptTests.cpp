// The call attempt on its own, where the screens cannot reach it: endings that meet the fade, the
// call delay or each other, an attempt released halfway, and how often the doctor's side hears the
// end. The screens' tests cover the roads through it.

#include "CallFlowTest.h"

#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMCallAttempt.h"

#include <functional>

using namespace callflowtest;
using namespace std::chrono_literals;
using platform::dispatch::Duration;
using platform::foundation::OptionalError;

namespace {

using Ending = ZMCallAttempt::Ending;

// An error from the request, in the URL domain. An ending given this error waits
// failedRequestDelay (3 s) before the owner hears it, while an ending given std::nullopt has no
// such delay.
const OptionalError requestError = platform::foundation::Error { platform::foundation::URLErrorDomain, 500 };

// The owner of an attempt: it writes down what it hears.
class Owner : public ZMCallAttemptDelegate {
public:
    // Each delegate callback appends one label. Comparing the whole list therefore catches both
    // the order of the callbacks and any repeated one.
    std::vector<std::string> heard;

    void callAttemptRingTimedOut() override { heard.push_back("ring timed out"); }
    void callAttemptRequestAnswered(const std::optional<std::string>& paymentMessage, const OptionalError& error) override
    {
        // A payment message wins over an error: when both are given, the label is "payment
        // refused".
        heard.push_back(paymentMessage ? "payment refused" : error ? "request failed" : "requested");
    }
    void callAttemptDoctorStartedCall(const std::shared_ptr<ZMTransaction>&) override { heard.push_back("doctor started"); }
    void callAttemptOpenCall() override { heard.push_back("open call"); }
    // Every ending other than NoDoctor is recorded as "payment".
    void callAttemptEnded(Ending ending) override { heard.push_back(ending == Ending::NoDoctor ? "no doctor" : "payment"); }
};

class CallAttemptTest : public CallFlowTest {
protected:
    servicesim::DoctorScript doctorScript() const override
    {
        auto script = CallFlowTest::doctorScript();
        // The channel stays after the patient's end, so a second end would reach the doctor.
        script.answersEndCall = false;
        return script;
    }

    // A ringing attempt with the waiting screen's numbers.
    std::shared_ptr<ZMCallAttempt> startAttempt()
    {
        // Traced with these numbers: accepting starts the 250 ms fade and then the 7 s call delay,
        // so "open call" comes 7250 ms after acceptance. The ring times out 45 s after start.
        auto attempt = ZMCallAttempt::create({
            .ringTimeout = 45s,
            .failedRequestDelay = 3s,
            .paymentRefusalDelay = 1s,
            .acceptanceFade = 250ms,
            .callDelay = 7s,
        });
        attempt->setDelegate(owner);
        // start must succeed here, so that every test begins from a ringing attempt.
        EXPECT_TRUE(attempt->start(nullptr));
        return attempt;
    }

    // One owner serves every loop iteration, so each case clears heard before it starts a new
    // attempt.
    const std::shared_ptr<Owner> owner = std::make_shared<Owner>();
};

// end triggers the ending and reports whether it took effect. delay is how long after that the
// owner hears the label in heard.
struct EndingCase {
    std::string name;
    std::function<bool(ZMCallAttempt&)> end;
    Duration delay;
    std::string heard;
};

const EndingCase endings[] = {
    { "no doctor", [](ZMCallAttempt& a) { return a.endWithoutDoctor(std::nullopt); }, 0s, "no doctor" },
    { "no doctor after a failed request", [](ZMCallAttempt& a) { return a.endWithoutDoctor(requestError); }, 3s, "no doctor" },
    { "payment refused", [](ZMCallAttempt& a) { return a.endWithPaymentRefusal(); }, 1s, "payment" },
};

// 100 ms falls inside the 250 ms fade. 3 s falls after the fade but before the 7.25 s mark where
// the call would open. The first ending makes every later ending or accept return false.
TEST_F(CallAttemptTest, AnEndingDuringTheFadeOrTheCallDelayOpensNoCallAndTakesEffectOnceAfterItsOwnDelay)
{
    struct Phase {
        std::string name;
        Duration afterAcceptance;
    };
    for (auto phase : { Phase { "during the fade", 100ms }, Phase { "during the call delay", 3s } }) {
        for (auto& ending : endings) {
            SCOPED_TRACE(phase.name + ", " + ending.name);
            owner->heard.clear();
            auto attempt = startAttempt();
            ASSERT_TRUE(attempt->accept([] { }));
            // Acceptance stops the ring timeout, so the 45 s timer cannot fire later in this test.
            EXPECT_FALSE(attempt->isRingTimeoutRunning());
            advance(phase.afterAcceptance);

            EXPECT_TRUE(ending.end(*attempt));
            EXPECT_TRUE(attempt->hasEnded());
            // Nothing ends it a second time, and a doctor's start opens nothing.
            EXPECT_FALSE(attempt->endWithoutDoctor(std::nullopt));
            EXPECT_FALSE(attempt->endWithoutDoctor(requestError));
            EXPECT_FALSE(attempt->endWithPaymentRefusal());
            EXPECT_FALSE(attempt->accept([] { }));
            // For a delayed ending, nothing may be heard 1 ms before its delay and exactly one
            // label right at it. The extra 10 s afterwards shows that the call never opens.
            if (ending.delay > 0s) {
                advance(ending.delay - 1ms);
                EXPECT_TRUE(owner->heard.empty());
                advance(1ms);
            } else {
                // An ending without a delay is heard on a later turn of the queue, so settle lets
                // that turn run before the check.
                settle();
            }
            EXPECT_EQ(owner->heard, std::vector<std::string> { ending.heard });
            advance(10s);
            EXPECT_EQ(owner->heard, std::vector<std::string> { ending.heard }) << "no call opens";
        }
    }
}

TEST_F(CallAttemptTest, ACoveredOwnerChangesNoDelayWhileALeftOneStopsWhatWouldShowOverIt)
{
    struct Case {
        std::string name;
        std::function<void(ZMCallAttempt&)> bringTo;
        // The owner is covered and shows again, or leaves its flow, at once.
        bool leaves;
        // What the owner hears afterwards, and when (from the moment it was covered or left).
        std::vector<std::string> heard;
        Duration at;
    };
    // Being covered and shown again leaves every delay as it was: the fade still opens the call at
    // 7250 ms and the ring still times out at 45 s. Leaving ends the attempt and drops the pending
    // no-doctor ending, the call opening and the ring timeout. A refused payment is still heard
    // after 1 s.
    const Case cases[] = {
        { "a failed request's no-doctor ending, covered", [](ZMCallAttempt& a) { a.endWithoutDoctor(requestError); }, false, { "no doctor" }, 3s },
        { "a failed request's no-doctor ending, left", [](ZMCallAttempt& a) { a.endWithoutDoctor(requestError); }, true, {}, 0s },
        { "a no-doctor ending due on the next turn, left", [](ZMCallAttempt& a) { a.endWithoutDoctor(std::nullopt); }, true, {}, 0s },
        // The shutdown closes nothing that has not gone already.
        { "a refused payment, covered", [](ZMCallAttempt& a) { a.endWithPaymentRefusal(); }, false, { "payment" }, 1s },
        { "a refused payment, left", [](ZMCallAttempt& a) { a.endWithPaymentRefusal(); }, true, { "payment" }, 1s },
        { "the fade, covered", [](ZMCallAttempt& a) { a.accept([] { }); }, false, { "open call" }, 7250ms },
        { "the fade, left", [](ZMCallAttempt& a) { a.accept([] { }); }, true, {}, 0s },
        { "ringing, covered", [](ZMCallAttempt&) { }, false, { "ring timed out" }, 45s },
        { "ringing, left", [](ZMCallAttempt&) { }, true, {}, 0s },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner->heard.clear();
        auto attempt = startAttempt();
        c.bringTo(*attempt);
        if (c.leaves) {
            attempt->ownerLeft();
            EXPECT_TRUE(attempt->hasEnded());
        } else {
            attempt->ownerCovered();
            attempt->ownerUncovered();
        }
        // A case with at equal to 0 s expects silence. That is checked at once, and again after 60
        // s.
        if (c.at > 0s) {
            advance(c.at - 1ms);
            EXPECT_TRUE(owner->heard.empty());
            advance(1ms);
        }
        EXPECT_EQ(owner->heard, c.heard);
        advance(60s);
        EXPECT_EQ(owner->heard, c.heard) << "once";
    }
}

TEST_F(CallAttemptTest, TheRingTimingOutDuringAFailedRequestsDelayDoesNotEndTheAttemptAgain)
{
    auto attempt = startAttempt();
    // The failed request's ending starts at 44 s, so it is due at 47 s. The ring times out at 45
    // s, one second later, and is heard first. That leaves the ending 2 s still to run.
    advance(44s);
    ASSERT_TRUE(attempt->endWithoutDoctor(requestError));
    advance(1s);
    EXPECT_EQ(owner->heard, std::vector<std::string> { "ring timed out" });
    // What the screens do when the ring times out: it changes nothing now.
    EXPECT_FALSE(attempt->endWithoutDoctor(std::nullopt));
    advance(2s - 1ms);
    EXPECT_EQ(owner->heard, std::vector<std::string> { "ring timed out" }) << "the ending keeps its 3 s";
    advance(1ms);
    EXPECT_EQ(owner->heard, (std::vector<std::string> { "ring timed out", "no doctor" }));
    advance(60s);
    EXPECT_EQ(owner->heard.size(), 2u);
}

TEST_F(CallAttemptTest, ReleasingTheAttemptCancelsEverythingItScheduled)
{
    struct Case {
        std::string name;
        std::function<void(ZMCallAttempt&)> bringTo;
    };
    const Case cases[] = {
        { "ringing", [](ZMCallAttempt&) { } },
        { "during the fade", [this](ZMCallAttempt& a) { a.accept([] { }); advance(100ms); } },
        { "during the call delay", [this](ZMCallAttempt& a) { a.accept([] { }); advance(3s); } },
        { "during a failed request's delay", [this](ZMCallAttempt& a) { a.endWithoutDoctor(requestError); advance(1s); } },
        { "during a refused payment's delay", [](ZMCallAttempt& a) { a.endWithPaymentRefusal(); } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        owner->heard.clear();
        auto attempt = startAttempt();
        c.bringTo(*attempt);
        // Dropping the only shared_ptr must destroy the attempt even while its timers are pending.
        // expired() shows that nothing it scheduled holds a strong reference, and 60 s later the
        // owner has heard nothing.
        std::weak_ptr<ZMCallAttempt> released = attempt;
        attempt.reset();
        EXPECT_TRUE(released.expired()) << "nothing it scheduled keeps it alive";
        advance(60s);
        EXPECT_TRUE(owner->heard.empty());
    }
}

TEST_F(CallAttemptTest, AShutDownAttemptStopsItsDelaysAndShutsDownOnce)
{
    for (bool accepted : { false, true }) {
        SCOPED_TRACE(accepted ? "during the call delay" : "during a failed request's delay");
        owner->heard.clear();
        auto attempt = startAttempt();
        if (accepted)
            attempt->accept([] { });
        else
            attempt->endWithoutDoctor(requestError);
        advance(1s);
        // Only the first shutDown returns true. Afterwards the state is ShutDown, endings are
        // refused, and the pending call delay or failed-request delay never reaches the owner.
        EXPECT_TRUE(attempt->shutDown());
        EXPECT_FALSE(attempt->shutDown());
        EXPECT_EQ(attempt->state(), ZMCallAttempt::State::ShutDown);
        EXPECT_FALSE(attempt->endWithPaymentRefusal());
        advance(60s);
        EXPECT_TRUE(owner->heard.empty());
    }
}

TEST_F(CallAttemptTest, TheDoctorsSideHearsTheEndOfAnAttemptThatEndedBeforeTheBackEndAnsweredOnce)
{
    auto hold = std::make_shared<servicesim::Hold>();
    // The POST to customer_transactions is held, so the attempt ends before the back end answers.
    // The owner hears "no doctor" first and "requested" only once the hold is released.
    simulator().setFault("POST", "customer_transactions", servicesim::Fault::held(hold));
    auto attempt = startAttempt();
    ASSERT_TRUE(attempt->requestCall());
    waitUntil([&] { return simulator().requests("POST", "customer_transactions").size() == 1; });
    ASSERT_TRUE(attempt->endWithoutDoctor(std::nullopt));
    settle();
    hold->release();

    // Waits until the transaction exists, has a doctor and the patient is present. Only then can
    // the doctor's side receive the end.
    waitUntil([&] { return attempt->transaction() && doctorOf(*attempt->transaction()) && doctorOf(*attempt->transaction())->patientPresent(); });
    auto transaction = attempt->transaction();
    EXPECT_EQ(owner->heard, (std::vector<std::string> { "no doctor", "requested" }));
    waitUntil([&] { return !doctorReceived(*transaction, "client-end_call").empty(); });

    // The doctor accepts all the same, and the owner shuts down: nothing more is sent.
    doctorOf(*transaction)->startCall();
    waitUntil([&] { return !owner->heard.empty() && owner->heard.back() == "doctor started"; });
    EXPECT_FALSE(attempt->accept([] { }));
    EXPECT_TRUE(attempt->shutDown());
    // The status update follows anything the attempt sent on the channel.
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(transaction);
    waitUntil([&] { return !doctorReceived(*transaction, "client-status_update").empty(); });
    // The status update is sent after anything the attempt sent on the channel. Once it has
    // arrived, the single end_call shows that the doctor's start and the shutdown sent no second
    // end.
    EXPECT_EQ(doctorReceived(*transaction, "client-end_call").size(), 1u);
    advance(10s);
    EXPECT_EQ(owner->heard.back(), "doctor started") << "no call opens";
}

}
