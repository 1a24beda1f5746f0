// The waiting screen when the user leaves it, or another screen covers it, while the call goes
// on without it: nothing it scheduled opens the call, and a late answer is tracked.

#include "CallFlowTest.h"

#include "Classes/Models/ZMTransaction.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Label.h"

#include <functional>

using namespace callflowtest;
using namespace std::chrono_literals;
using servicesim::Fault;

namespace {

class WaitScreenLeavingTest : public CallFlowTest {
protected:
    bool callScreenAnywhere() const
    {
        for (auto& screen : navigation()->viewControllers()) {
            if (std::dynamic_pointer_cast<ZMCallViewController>(screen))
                return true;
        }
        return std::dynamic_pointer_cast<ZMCallViewController>(navigation()->presentedViewController()) != nullptr;
    }
};

TEST_F(WaitScreenLeavingTest, TheCallDelayDoesNotOutliveACoveredOrPoppedWaitingScreen)
{
    struct Case {
        std::string name;
        // After the doctor's acceptance: 0.1 s is within the 0.25 s fade, 3 s within the 7 s delay.
        platform::dispatch::Duration after;
        std::function<void()> leave;
    };
    auto push = [&] { navigation()->pushViewController(std::make_shared<platform::ui::ViewController>(), true); };
    auto pop = [&] { navigation()->popViewControllerAnimated(true); };
    const Case cases[] = {
        { "covered during the fade", 100ms, push },
        { "covered during the delay", 3s, push },
        { "popped during the fade", 100ms, pop },
        { "popped during the delay", 3s, pop },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto wait = startCalling();
        ASSERT_TRUE(wait->transaction());
        auto doctor = doctorOf(*wait->transaction());
        ASSERT_TRUE(doctor);
        doctor->startCall();
        waitUntil([&] { return !wait->isRingTimeoutRunning(); });
        advance(c.after);
        c.leave();
        advanceSeconds(10);
        EXPECT_FALSE(callScreenAnywhere());
        EXPECT_NE(topScreen(), wait);
    }
    EXPECT_FALSE(log().contains("OpenTok: initializing with")) << "no video session was started";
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
