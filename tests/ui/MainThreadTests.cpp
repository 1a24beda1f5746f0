/*
 * Checks that five kinds of entry point abort the process in a debug build when called from a
 * thread other than the test's own. The five are loading a controller's view, adding a subview,
 * sending a control's actions, starting a timer and posting a notification. Each call runs on a
 * fresh std::thread inside EXPECT_DEATH, and the expected message is matched against the dying
 * child's output.
 */
#include "UITestSupport.h"

#include "Platform/dispatch/Timer.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/View.h"
#include "Platform/ui/ViewController.h"

#include <functional>
#include <thread>

using namespace platform;
using namespace std::chrono_literals;

namespace {

class MainThreadTest : public uitest::UITest {
};

// The entry points that everything a screen does passes through refuse a call from another
// thread (in a debug build), rather than race with the main queue.
TEST_F(MainThreadTest, EntryPointsRefuseAnotherThread)
{
#ifdef NDEBUG
    // Without the assertions, the calls would go through and nothing would die, so the whole test
    // is skipped rather than left to fail.
    GTEST_SKIP() << "the checks are assertions";
#endif
    // The threadsafe style re-runs the test binary for each death test instead of forking a
    // process that already has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto controller = std::make_shared<ui::ViewController>();
    auto view = std::make_shared<ui::View>();
    auto button = std::make_shared<ui::Button>();
    dispatch::Timer timer;
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "a screen's view", [&] { (void)controller->view(); } },
        { "a view's subviews", [&] { view->addSubview(std::make_shared<ui::View>()); } },
        { "a control's actions", [&] { button->sendActionsForControlEvents(ui::ControlEventTouchUpInside); } },
        { "a timer", [&] { timer.start(1s, [] { }); } },
        { "a notification", [] { foundation::NotificationCenter::shared().post("elsewhere"); } },
    };
    for (auto& [name, call] : cases) {
        SCOPED_TRACE(name);
        // The join sits inside the death statement, so the worker's assertion fires before
        // EXPECT_DEATH judges the child.
        EXPECT_DEATH(std::thread(call).join(), "called off the main thread");
    }
}

}
