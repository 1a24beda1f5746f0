/*
 * Scenario helpers for the roadtest namespace that take the kit from presentation to the doctor's
 * accepted call, against the simulator with the manual clock. onboardToWaiting yields the waiting
 * screen that acceptedCall needs, and acceptedCall yields the call screen that visit and
 * callScreen work with. frontScreen follows the presentation chain from the kit root to its end.
 * Failures print Driver::snapshot() through screenText().
 */
#include "RoadTest.h"

#include "Classes/UX/Views/ZMCheckbox.h"
#include "Platform/ui/Driver.h"
#include "Platform/video/Subscriber.h"
#include "ZumiSDK/ZMSDKConfirmViewController.h"
#include "video/VideoService.h"

namespace roadtest {

using platform::ui::Driver;

void RoadTest::SetUp()
{
    KitScreenTest::SetUp();
    // Media ten times faster than the service's default: a minute of visit takes little real time.
    simulator().video().setMediaInterval(std::chrono::milliseconds(10));
}

std::string RoadTest::screenText() const
{
    return Driver::snapshot();
}

void RoadTest::waitUntil(const std::function<bool()>& condition, const std::string& what)
{
    ASSERT_TRUE(runUntil(condition)) << "waited in vain for " << what << "; the screen:\n" << screenText();
}

void RoadTest::tick(const std::string& box)
{
    auto tapped = Driver::tap(box);
    ASSERT_TRUE(tapped) << tapped;
    // Stops at whichever comes first, the box checked or an alert, so a refused permission does
    // not leave the wait running.
    runUntil([&] { return Driver::find<ZMCheckbox>(box)->isChecked() || alertMessage().has_value(); });
    settle();
}

std::shared_ptr<ZMSDKWaitViewController> RoadTest::onboardToWaiting(bool appointment)
{
    auto setup = openSetup(appointment);
    if (!setup)
        return nullptr;
    passNameStep(setup);
    hideKeyboard();
    enterCard("4242424242424242", "12/30", "123");
    // Card and name accepted, the setup moves to its consent step, index 2.
    waitForStep(setup, 2);
    finishAnimations();
    for (auto box : { "termsCheckbox", "cameraCheckbox", "locationCheckbox" })
        tick(box);
    EXPECT_TRUE(runUntil([&] { return setup->nextButtonEnabled(); }));
    EXPECT_TRUE(Driver::tap("nextButton"));
    // The appointment road does not reach the waiting screen, so there is nothing to return.
    if (appointment)
        return nullptr;
    // "prep" is the waiting screen's storyboard id; a null cast below means something else is on
    // top.
    EXPECT_TRUE(runUntil([&] { return topSceneId() == "prep"; })) << "on top: " << topSceneId() << "; front alert: " << alertMessage().value_or("(none)");
    finishAnimations();
    return std::dynamic_pointer_cast<ZMSDKWaitViewController>(topScreen());
}

std::shared_ptr<ZMSDKCallViewController> RoadTest::callScreen() const
{
    auto root = kitRoot();
    return root ? std::dynamic_pointer_cast<ZMSDKCallViewController>(root->presentedViewController()) : nullptr;
}

std::shared_ptr<platform::ui::ViewController> RoadTest::frontScreen() const
{
    auto root = kitRoot();
    auto front = root ? root->presentedViewController() : nullptr;
    // Walks down the chain: with feedback over the call screen it returns the feedback screen,
    // with only the call screen it returns that.
    while (front && front->presentedViewController())
        front = front->presentedViewController();
    return front;
}

std::shared_ptr<ZMSDKCallViewController> RoadTest::acceptedCall(const std::shared_ptr<ZMSDKWaitViewController>& wait)
{
    EXPECT_TRUE(runUntil([&] { return wait->transaction() && !wait->isRingTimeoutRunning(); })) << screenText();
    // The clock jumps past the acceptance fade and the delay before the call, so the call screen
    // is presented without waiting in real time.
    advance(ZMWaitViewController::acceptanceFade + ZMWaitViewController::callDelay);
    finishAnimations();
    auto call = callScreen();
    EXPECT_TRUE(call) << "no call screen; the screen:\n" << screenText();
    if (!call)
        return nullptr;
    EXPECT_TRUE(runUntil([&] { return call->subscriber() && call->subscriber()->packetsReceived() > 0; })) << "no media from the doctor";
    return call;
}

void RoadTest::visit(ZMSDKCallViewController& call, int seconds)
{
    for (int second = 0; second < seconds; ++second) {
        advanceSeconds(1);
        // Without a subscriber the second passes with no media check.
        if (auto subscriber = call.subscriber()) {
            auto before = subscriber->packetsReceived();
            runUntil([&] { return subscriber->packetsReceived() > before; });
        }
    }
}

}
