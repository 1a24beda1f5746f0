#pragma once

#include "SimulatorTest.h"

#include "Classes/UX/Controllers/ZMNoAnswerDelegate.h"
#include "Platform/foundation/Dates.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace aftercall {

// The host's first screen of the call flow; the feedback screen unwinds to it.
class HomeScreen : public platform::ui::ViewController
    , public ZMNoAnswerDelegate {
    ZUMI_UI_OBJECT(HomeScreen, platform::ui::ViewController)
public:
    static void registerClass(platform::ui::ClassBuilder<HomeScreen>& c) { c.unwindAction("unwindToHome:", &HomeScreen::unwindToHome); }
    void unwindToHome(const std::shared_ptr<platform::ui::Segue>&) { ++unwinds; }
    // As the no-answer screen's delegate.
    void noAnswerViewDismissed(const std::shared_ptr<platform::ui::ViewController>& screen) override { dismissedScreens.push_back(screen); }

    int unwinds { 0 };
    std::vector<std::shared_ptr<platform::ui::ViewController>> dismissedScreens;
};

// The screens after a call against the simulator: the kit's storyboard from Resources/, a
// navigation stack whose first screen is the host's home screen, a signed-in customer (Ada,
// Champion Code "ADA-2016"), the device in New York with an English locale, and "now" on
// Friday 4 March 2016 at 09:00 local time.
class AfterCallTest : public testsupport::SimulatorTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // "now" as a local time of the device's zone ("2016-03-04 13:15").
    void setLocalNow(const std::string& localTime);
    static platform::foundation::Date localDate(const std::string& localTime, const std::string& zone = {});

    std::shared_ptr<platform::ui::Storyboard> storyboard() const { return m_storyboard; }
    // Makes the scene of that identifier and pushes it onto the host's stack, not animated.
    template<typename T>
    std::shared_ptr<T> push(const std::string& identifier)
    {
        auto screen = m_storyboard->instantiateViewControllerWithIdentifier<T>(identifier);
        pushScreen(screen);
        return screen;
    }
    void pushScreen(const std::shared_ptr<platform::ui::ViewController>& screen);

    void settle() { advance(platform::dispatch::Duration::zero()); }
    void finishTransitions() { advanceSeconds(1); }

    // The front alert as "title | message", or "" when none is shown.
    static std::string frontAlertText();
    static std::vector<std::string> frontAlertButtons();
    // Presses a button of the front alert (failing the test when there is none such).
    static void press(const std::string& title);
    // Turns the main queue until an alert is in front (real I/O), failing the test on time-out.
    bool waitForAlert();
    // Turns the main queue until the simulator has answered that many requests of the endpoint
    // and their answers have reached the kit.
    bool waitForRequests(const std::string& method, const std::string& pattern, size_t count);

    // The analytics events tracked with this name ("shared code"): their values, in order.
    std::vector<std::string> trackedValues(const std::string& event);

    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<platform::ui::NavigationController> navigation;
    std::shared_ptr<HomeScreen> home;
    std::shared_ptr<ZMCustomer> customer;

private:
    std::shared_ptr<platform::ui::Storyboard> m_storyboard;
};

}
