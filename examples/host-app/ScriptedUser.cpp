/*
 * Plays a person using the app. Each action asks the user driver to act, narrates the action in
 * the person's words, runs pending main-queue work and prints the screen if it changed. A wait
 * turns the main queue until a condition holds, printing changes as they come, and then adds a
 * reaction pause on the kit's clock. A static flag set from a signal handler ends any wait with
 * RoadInterrupted. Each screen is compared with the last one printed, so only new screens, or new
 * lines on the same screen, appear.
 */
#include "ScriptedUser.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/Timer.h"
#include "Platform/interface/StarRatingView.h"
#include "Platform/ui/Alert.h"
#include "Classes/UX/Views/ZMCheckbox.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/PickerView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

using platform::ui::Driver;

namespace {

// Written only by interrupt(); volatile sig_atomic_t lets a signal handler write it while wait
// conditions read it.
volatile std::sig_atomic_t interruption = 0;

}

void ScriptedUser::interrupt()
{
    interruption = 1;
    // The wait in progress sleeps until something happens: this is something. (Async-signal-safe:
    // a lock-free flag and a write to the queue's event descriptor.)
    platform::dispatch::mainQueue().wake();
}

bool ScriptedUser::interrupted()
{
    return interruption != 0;
}

ScriptedUser::ScriptedUser(std::ostream& out, std::shared_ptr<const platform::dispatch::Clock> clock, double speed, bool verbose)
    : m_out(out)
    , m_clock(std::move(clock))
    , m_speed(speed)
    , m_verbose(verbose)
    , m_start(m_clock->now())
{
}

// Example: 125.37 s on the kit's clock since construction gives "02:05.4".
std::string ScriptedUser::kitTime() const
{
    auto elapsed = std::chrono::duration<double>(m_clock->now() - m_start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%04.1f", static_cast<int>(elapsed / 60), elapsed - 60 * static_cast<int>(elapsed / 60));
    return text;
}

void ScriptedUser::printScreenIfChanged()
{
    // Verbose mode compares the whole snapshot text and returns before the ScreenText path,
    // leaving m_lastScreen untouched.
    if (m_verbose) {
        auto tree = Driver::snapshot();
        if (tree == m_lastTree)
            return;
        m_lastTree = tree;
        m_out << "\n--- " << kitTime() << " ---\n" << tree;
        if (!tree.empty() && tree.back() != '\n')
            m_out << '\n';
        m_out.flush();
        return;
    }
    auto screen = ScreenText::ofKeyWindow();
    if (screen == m_lastScreen)
        return;
    // A new screen is printed whole; on the same screen, only the lines it did not show before.
    bool sameScreen = screen.heading == m_lastScreen.heading;
    std::vector<std::string> lines;
    for (auto& line : screen.lines) {
        if (!sameScreen || std::find(m_lastScreen.lines.begin(), m_lastScreen.lines.end(), line) == m_lastScreen.lines.end())
            lines.push_back(line);
    }
    // The new screen is stored even when nothing is printed, so a line that was removed and comes
    // back later prints again.
    m_lastScreen = std::move(screen);
    if (sameScreen && lines.empty())
        return;
    std::string time = kitTime();
    std::string margin(time.size(), ' ');
    // The time shows on the first printed row only; std::exchange swaps in blanks of the same
    // width so later rows line up beneath it.
    if (!sameScreen)
        m_out << '\n' << std::exchange(time, margin) << "  == " << (m_lastScreen.heading.empty() ? "(a screen without words)" : m_lastScreen.heading) << " ==\n";
    for (auto& line : lines)
        m_out << std::exchange(time, margin) << "    " << line << '\n';
    m_out.flush();
}

void ScriptedUser::say(const std::string& line)
{
    m_out << kitTime() << "  (" << line << ")\n";
    m_out.flush();
}

void ScriptedUser::narrate(const std::string& action)
{
    m_out << kitTime() << "  > " << action << '\n';
    m_out.flush();
}

void ScriptedUser::waitFor(const std::string& what, const std::function<bool()>& condition, Duration limit)
{
    // Kit time passes `speed` times faster; the network does not, so a few real seconds are added.
    auto realLimit = std::chrono::duration_cast<Duration>(limit / m_speed) + std::chrono::seconds(5);
    bool reached = platform::dispatch::mainQueue().runUntil([&] {
        printScreenIfChanged();
        // Interruption ends runUntil just as a met condition does; the check after the call tells
        // the two apart.
        return interrupted() || condition();
    }, realLimit);
    // Interruption is tested before success, so an interrupted wait is never taken as reached.
    if (interrupted())
        throw RoadInterrupted();
    printScreenIfChanged();
    if (!reached)
        throw RoadBlocked("waited in vain for " + what + " (at " + kitTime() + " on the kit's clock)");
    // A person takes in what came before acting on it: the screen's transition has ended by then.
    waitOnTheClock(reactionTime, std::chrono::seconds(5));
    printScreenIfChanged();
}

bool ScriptedUser::waitOnTheClock(Duration duration, Duration realLimit)
{
    // The wait sleeps until something happens; the timer is what happens when nothing else does.
    bool elapsed = false;
    // The callback sets a local captured by reference; the timer is held in a local for the whole
    // of runUntil.
    auto timer = platform::dispatch::Timer::createSingleShot(duration, [&elapsed] { elapsed = true; });
    return platform::dispatch::mainQueue().runUntil([&] { return elapsed; }, realLimit);
}

bool ScriptedUser::visible(const std::string& name) const
{
    auto view = Driver::find(name);
    // Being found is not enough: the view must also pass the driver's tappability check.
    return view && Driver::checkTappable(view).ok;
}

bool ScriptedUser::alertOffers(const std::string& buttonTitle) const
{
    auto alert = platform::ui::Alert::frontAlert();
    if (!alert)
        return false;
    auto& titles = alert->buttonTitles();
    return std::find(titles.begin(), titles.end(), buttonTitle) != titles.end();
}

void ScriptedUser::waitForAlert(const std::string& buttonTitle, Duration limit)
{
    waitFor("an alert with \"" + buttonTitle + "\"", [&] { return alertOffers(buttonTitle); }, limit);
}

void ScriptedUser::waitForView(const std::string& name, Duration limit)
{
    waitFor("\"" + name + "\" on screen", [&] { return visible(name); }, limit);
}

void ScriptedUser::waitForText(const std::string& words, Duration limit)
{
    // Matches anywhere in the driver's snapshot text, the same text that verbose mode prints.
    waitFor("the words \"" + words + "\"", [&] { return Driver::snapshot().find(words) != std::string::npos; }, limit);
}

void ScriptedUser::pause(Duration duration)
{
    // A timer ends the wait when the time has passed.
    bool elapsed = false;
    // The limit is one second longer than the pause, and waitFor divides it by the speed and adds
    // 5 s, so at any speed the real limit exceeds the timer's time. The reaction pause follows as
    // usual.
    auto timer = platform::dispatch::Timer::createSingleShot(duration, [&elapsed] { elapsed = true; });
    waitFor("the time to pass", [&] { return elapsed; }, duration + std::chrono::seconds(1));
}

std::string ScriptedUser::personName(const std::string& name) const
{
    auto view = Driver::find(name);
    return view ? nameForPerson(*view) : name;
}

void ScriptedUser::act(const std::string& what, bool ok, const std::string& reason)
{
    narrate(what);
    // The action is narrated before a refusal is thrown, so the log shows what was attempted.
    if (!ok)
        throw RoadBlocked("could not do this: " + what + ": " + reason);
    // Pending queue work runs once, so the printed screen shows the action's immediate effects;
    // later effects need a wait.
    platform::dispatch::mainQueue().runPending();
    printScreenIfChanged();
}

void ScriptedUser::tap(const std::string& name)
{
    auto view = Driver::find(name);
    std::string what = "taps \"" + personName(name) + "\"";
    // The verb comes from the checkbox's state before the tap.
    if (auto checkbox = std::dynamic_pointer_cast<ZMCheckbox>(view))
        what = (checkbox->isSelected() ? "unticks \"" : "ticks \"") + personName(name) + "\"";
    auto result = Driver::tap(name);
    act(what, result.ok, result.message);
}

void ScriptedUser::type(const std::string& name, const std::string& text)
{
    auto label = personName(name);
    // What is typed reads as the field shows it: no card data.
    auto field = Driver::find<platform::ui::TextField>(name);
    // The field masks the text for the narration; without a field, the text is shown as given.
    auto shown = field ? field->masked(text) : text;
    auto result = Driver::type(name, text);
    act("types \"" + shown + "\" in " + label, result.ok, result.message);
}

void ScriptedUser::pressReturn()
{
    auto result = Driver::pressReturn();
    act("presses return", result.ok, result.message);
}

void ScriptedUser::pressAlertButton(const std::string& title)
{
    auto result = Driver::pressAlertButton(title);
    act("taps \"" + title + "\" on the alert", result.ok, result.message);
}

void ScriptedUser::rate(const std::string& starsName, double rating)
{
    auto stars = Driver::find<platform::interface::StarRatingView>(starsName);
    auto result = stars ? stars->rateAsUser(rating) : platform::ui::DriverResult::refused("no stars on screen");
    // The count truncates: a rating of 4.5 narrates "gives 4 stars" while the stars receive 4.5.
    auto count = static_cast<int>(rating);
    act("gives " + std::to_string(count) + (count == 1 ? " star" : " stars"), result.ok, result.message);
}

void ScriptedUser::pick(const std::string& pickerName, long row, long component)
{
    auto result = Driver::pick(pickerName, row, component);
    // The picker is looked up after the pick; when there is no picker or no row text, the choice
    // reads "row N".
    auto picker = Driver::find<platform::ui::PickerView>(pickerName);
    auto choice = picker ? picker->textForRow(row, component) : std::nullopt;
    act("picks \"" + choice.value_or("row " + std::to_string(row)) + "\"", result.ok, result.message);
}
