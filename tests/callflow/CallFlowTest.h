#pragma once

#include "SimulatorTest.h"

#include "Classes/UX/Controllers/ZMCallViewController.h"
#include "Classes/UX/Controllers/ZMFeedbackVC.h"
#include "Classes/UX/Controllers/ZMNoAnswerVC.h"
#include "Classes/UX/Controllers/ZMWaitViewController.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/Window.h"
#include "video/VideoService.h"
#include "ZumiSDK/ZMSDKViewController.h"
#include "ZumiSDK/ZMSDKWaitViewController.h"

#include <memory>
#include <string>
#include <vector>

namespace callflowtest {

using platform::foundation::Json;

// The call flow's screens against the simulator: a signed-in customer with a card whose state
// is known, camera and microphone allowed, the realtime manager connected, the ring tone in the
// resource bundle and the kit's storyboard. Doctors never answer by themselves: the tests drive them.
class CallFlowTest : public testsupport::SimulatorTest {
protected:
    void SetUp() override;
    void TearDown() override;
    servicesim::DoctorScript doctorScript() const override;
    servicesim::VideoService& video() { return simulator().video(); }

    // The kit's storyboard as the screens see it.
    const std::shared_ptr<platform::ui::Storyboard>& storyboard() const { return m_storyboard; }

    // A navigation stack [home, wait] on the key window, the waiting screen set up by `configure`
    // before it loads, brought on screen.
    std::shared_ptr<ZMWaitViewController> showWaitScreen(const std::function<void(ZMWaitViewController&)>& configure = {});
    // The kit's waiting screen as the kit shows it: the kit root (the storyboard's initial scene)
    // presented over a host's screen on the key window, the waiting screen (calls allowed) pushed
    // on the kit's navigation stack, whose first screen stays beneath it. navigation() is then the
    // kit's stack.
    std::shared_ptr<ZMSDKWaitViewController> showKitWaitScreen();
    // The kit root of showKitWaitScreen(), while the host's screen presents it.
    std::shared_ptr<ZMSDKViewController> kitRoot() const;
    // The waiting screen in call mode with its call request answered.
    std::shared_ptr<ZMWaitViewController> startCalling();
    // The doctor starts the call and the call screen opens 7.25 s later; returns once the doctor's
    // video has arrived.
    std::shared_ptr<ZMCallViewController> openCall(ZMWaitViewController& wait);
    // Calling, accepted, and in the visit.
    std::shared_ptr<ZMCallViewController> startVisit();
    const std::shared_ptr<platform::ui::NavigationController>& navigation() const { return m_navigation; }
    std::shared_ptr<platform::ui::ViewController> topScreen() const;
    // Takes the window down with every screen on it.
    void closeScreens();

    // Runs the main queue's due work without moving the clock.
    void settle() { advance(platform::dispatch::Duration::zero()); }
    // Waits (real I/O) until the condition holds, turning the main queue; a time-out fails the test.
    void waitUntil(const std::function<bool()>& condition) { ASSERT_TRUE(runUntil(condition)) << "timed out"; }

    // The values of the "tracking event" log lines of an event, in order.
    std::vector<std::string> tracked(const std::string& event);
    // The no-answer pop-up over the screen, if any.
    std::shared_ptr<ZMNoAnswerVC> noAnswerOver(const platform::ui::ViewController& screen) const;
    // The feedback screen on top of the navigation stack, if it is there.
    std::shared_ptr<ZMFeedbackVC> feedbackOnTop() const;
    // The texts of the front alert, or empty.
    std::string frontAlertMessage() const;

    std::shared_ptr<ZMCustomer> customer;

private:
    std::shared_ptr<platform::ui::Storyboard> m_storyboard;
    std::shared_ptr<platform::ui::Window> m_window;
    std::shared_ptr<platform::ui::NavigationController> m_navigation;
    std::shared_ptr<platform::ui::ViewController> m_hostRoot;
};

// Whether the screen's ring tone plays.
bool isRinging(const ZMWaitViewController& wait);

// The alert of a visit that the network dropped.
inline constexpr const char* droppedByNetwork = "Call dropped by network. We'll ask for your phone number next so we can get back to you.";

// In a visit when each test starts: the call screen, its transaction and the doctor's side.
class VisitTest : public CallFlowTest {
protected:
    void SetUp() override;

    // A visit from the start: the test's first, or the next case's once the last one ended.
    void visitAgain();
    // Waits until the doctor's side has received that many of the event.
    void doctorHears(const std::string& event, size_t count);
    // A status update through the realtime service, waited for at the doctor's side: what the
    // screen sent there before has arrived.
    void roundTrip();
    // A signal through the video service, waited for: what the service sent before has arrived.
    void marker();
    // Moves the clock to `offset` after the moment `from`.
    void advanceTo(platform::dispatch::TimePoint from, platform::dispatch::Duration offset);
    size_t alertCount() const;

    std::shared_ptr<ZMCallViewController> call;
    std::shared_ptr<ZMTransaction> transaction;
    std::shared_ptr<servicesim::ScriptedDoctor> doctor;

private:
    int m_markers { 0 };
};

}
