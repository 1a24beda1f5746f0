#include "ScriptedUser.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/interface/StarRatingView.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

using platform::ui::Driver;

namespace {

volatile std::sig_atomic_t interruption = 0;

}

void ScriptedUser::interrupt()
{
    interruption = 1;
}

bool ScriptedUser::interrupted()
{
    return interruption != 0;
}

ScriptedUser::ScriptedUser(std::ostream& out, std::shared_ptr<const platform::dispatch::Clock> clock, double speed)
    : m_out(out)
    , m_clock(std::move(clock))
    , m_speed(speed)
    , m_start(m_clock->now())
{
}

std::string ScriptedUser::kitTime() const
{
    auto elapsed = std::chrono::duration<double>(m_clock->now() - m_start).count();
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%04.1f", static_cast<int>(elapsed / 60), elapsed - 60 * static_cast<int>(elapsed / 60));
    return text;
}

void ScriptedUser::printScreenIfChanged()
{
    auto screen = Driver::snapshot();
    if (screen == m_lastScreen)
        return;
    m_lastScreen = screen;
    m_out << "\n--- " << kitTime() << " ---\n" << screen;
    if (!screen.empty() && screen.back() != '\n')
        m_out << '\n';
    m_out.flush();
}

void ScriptedUser::say(const std::string& line)
{
    m_out << "\n>>> " << kitTime() << "  " << line << '\n';
    m_out.flush();
}

void ScriptedUser::waitFor(const std::string& what, const std::function<bool()>& condition, Duration limit)
{
    // Kit time passes `speed` times faster; the network does not, so a few real seconds are added.
    auto realLimit = std::chrono::duration_cast<Duration>(limit / m_speed) + std::chrono::seconds(5);
    bool reached = platform::dispatch::mainQueue().runUntil([&] {
        printScreenIfChanged();
        return interrupted() || condition();
    }, realLimit);
    if (interrupted())
        throw RoadInterrupted();
    printScreenIfChanged();
    if (!reached)
        throw RoadBlocked("waited in vain for " + what + " (at " + kitTime() + " on the kit's clock)");
    // A person takes in what came before acting on it: the screen's transition has ended by then.
    auto settled = m_clock->now() + reactionTime;
    platform::dispatch::mainQueue().runUntil([&] { return m_clock->now() >= settled; }, std::chrono::seconds(5));
    printScreenIfChanged();
}

bool ScriptedUser::visible(const std::string& name) const
{
    auto view = Driver::find(name);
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
    waitFor("the words \"" + words + "\"", [&] { return Driver::snapshot().find(words) != std::string::npos; }, limit);
}

void ScriptedUser::pause(Duration duration)
{
    auto until = m_clock->now() + duration;
    waitFor("the time to pass", [&] { return m_clock->now() >= until; }, duration + std::chrono::seconds(1));
}

void ScriptedUser::act(const std::string& what, bool ok, const std::string& reason)
{
    say(what);
    if (!ok)
        throw RoadBlocked("could not " + what + ": " + reason);
    platform::dispatch::mainQueue().runPending();
    printScreenIfChanged();
}

void ScriptedUser::tap(const std::string& name)
{
    auto result = Driver::tap(name);
    act("tap " + name, result.ok, result.message);
}

void ScriptedUser::type(const std::string& name, const std::string& text)
{
    auto result = Driver::type(name, text);
    act("type \"" + text + "\" into " + name, result.ok, result.message);
}

void ScriptedUser::pressReturn()
{
    auto result = Driver::pressReturn();
    act("press return", result.ok, result.message);
}

void ScriptedUser::pressAlertButton(const std::string& title)
{
    auto result = Driver::pressAlertButton(title);
    act("press \"" + title + "\" on the alert", result.ok, result.message);
}

void ScriptedUser::rate(const std::string& starsName, double rating)
{
    auto stars = Driver::find<platform::interface::StarRatingView>(starsName);
    auto result = stars ? stars->rateAsUser(rating) : platform::ui::DriverResult::refused("no stars on screen");
    act("give " + std::to_string(static_cast<int>(rating)) + " stars", result.ok, result.message);
}

void ScriptedUser::pick(const std::string& pickerName, long row, long component)
{
    auto result = Driver::pick(pickerName, row, component);
    act("turn " + pickerName + " to row " + std::to_string(row) + " of wheel " + std::to_string(component), result.ok, result.message);
}
