/*
 * These are the shared fixture and helpers for the after-call screen tests. SetUp runs the
 * simulator fixture's setup first, then fixes the locale and local time, signs in a stored
 * customer that has a champion code, and loads the kit's storyboard under a window whose
 * navigation stack starts at the host's home screen; TearDown undoes these. The wait helpers turn
 * the main queue through the base fixture's runUntil. waitForRequests also settles the simulator's
 * answers, so a test sees what the kit did with them. trackedValues reads back the analytics calls
 * the kit made.
 */
#include "AfterCallTest.h"

#include "Platform/foundation/Bundle.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/sharing/Outbox.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Driver.h"

namespace aftercall {

ZUMI_UI_REGISTER(HomeScreen)

using namespace platform;

void AfterCallTest::SetUp()
{
    SimulatorTest::SetUp();
    foundation::setCurrentLocale("en_US");
    // "Now" is fixed before the customer and screens exist, so anything they date reads this local
    // time.
    setLocalNow("2016-03-04 09:00");

    auto record = addCustomer("ada@example.com");
    // The code is written to the stored record before signing in, so the signed-in customer is
    // made from a record that has it.
    record.attributes["champion_code"] = "ADA-2016";
    simulator().store().updateCustomer(record);
    customer = signIn(record);

    m_storyboard = ui::Storyboard::storyboardWithName("ZumiSDK", foundation::Bundle::withPath(std::filesystem::path(ZUMI_SOURCE_DIR) / "Resources"));
    home = std::make_shared<HomeScreen>();
    home->setTitle("Home");
    navigation = ui::NavigationController::withRootViewController(home);
    window = std::make_shared<ui::Window>();
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    // Settling lets the window's first appearance finish before any test pushes a screen.
    settle();
}

void AfterCallTest::TearDown()
{
    // The outbox and the locale are process-wide, so they are reset here to keep one test's state
    // out of the next.
    sharing::Outbox::shared().resetForTesting();
    foundation::setCurrentLocale({});
    SimulatorTest::TearDown();
    navigation.reset();
    home.reset();
    window.reset();
}

foundation::Date AfterCallTest::localDate(const std::string& localTime, const std::string& zone)
{
    // The fixed pattern is parsed with the POSIX locale, so it reads the same whatever locale a
    // test has set. A string that does not parse fails the test and yields a default Date.
    auto date = foundation::parseDate(localTime, "yyyy-MM-dd HH:mm", "en_US_POSIX", zone);
    EXPECT_TRUE(date) << "not a local time: " << localTime;
    return date.value_or(foundation::Date {});
}

void AfterCallTest::setLocalNow(const std::string& localTime)
{
    clock().setWallNow(localDate(localTime));
}

void AfterCallTest::pushScreen(const std::shared_ptr<ui::ViewController>& screen)
{
    navigation->pushViewController(screen, false);
    settle();
}

std::string AfterCallTest::frontAlertText()
{
    auto alert = ui::Alert::frontAlert();
    if (!alert)
        return {};
    // An alert without a title reads "(no title) | message", and a missing message leaves nothing
    // after the bar.
    return alert->title().value_or("(no title)") + " | " + alert->message().value_or("");
}

std::vector<std::string> AfterCallTest::frontAlertButtons()
{
    auto alert = ui::Alert::frontAlert();
    return alert ? alert->buttonTitles() : std::vector<std::string> {};
}

void AfterCallTest::press(const std::string& title)
{
    auto result = ui::Driver::pressAlertButton(title);
    EXPECT_TRUE(result) << result;
}

bool AfterCallTest::waitForAlert()
{
    return runUntil([] { return ui::Alert::frontAlert() != nullptr; });
}

bool AfterCallTest::waitForRequests(const std::string& method, const std::string& pattern, size_t count)
{
    // count is a minimum: more matching requests than that also end the wait.
    bool arrived = runUntil([&] { return simulator().requests(method, pattern).size() >= count; });
    // The simulator records a request before it answers: the answer reaches the kit after.
    settleRequests();
    return arrived;
}

std::vector<std::string> AfterCallTest::trackedValues(const std::string& event)
{
    std::vector<std::string> values;
    // Only "track" calls whose first argument is the event count. Each value is the "value" field
    // of the second argument, or "" when that field is missing.
    for (auto& call : analytics().callsTo("product")) {
        if (call.operation == "track" && call.arguments.at(0) == event)
            values.push_back(call.arguments.at(1).value("value", ""));
    }
    return values;
}

}
