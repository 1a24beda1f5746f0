#pragma once

#include "ScreenText.h"

#include "Platform/dispatch/Clock.h"

#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace platform::ui {
class View;
}

// A road could not go on: what the user was waiting for or trying to do, and what the screen held.
class RoadBlocked : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host was interrupted (Ctrl-C): the road stops where it is.
class RoadInterrupted : public RoadBlocked {
public:
    RoadInterrupted()
        : RoadBlocked("interrupted")
    {
    }
};

// The user of the example host: acts on the key window through the user driver, waits (turning
// the main queue) for what should come, and prints what the screen shows with the time on the
// kit's clock: a new screen whole, then only the lines that change on it; the user's actions in
// the user's own words. Verbose, it prints the kit's full view tree at every change instead.
class ScriptedUser {
public:
    using Duration = platform::dispatch::Duration;
    // How long, on the kit's clock, the user looks at what came before acting.
    static constexpr Duration reactionTime = std::chrono::milliseconds(600);

    // `speed`: how many times faster than real time the kit's clock runs; waits given in kit time
    // are given that much less real time, plus a margin for the network.
    ScriptedUser(std::ostream& out, std::shared_ptr<const platform::dispatch::Clock> clock, double speed, bool verbose = false);

    // Turns the main queue until the condition holds; throws RoadBlocked after `limit` (kit time).
    void waitFor(const std::string& what, const std::function<bool()>& condition, Duration limit = std::chrono::seconds(20));
    // Waits until the driver finds a visible view of this name.
    void waitForView(const std::string& name, Duration limit = std::chrono::seconds(20));
    // Waits until the screen's text holds the words.
    void waitForText(const std::string& words, Duration limit = std::chrono::seconds(20));
    // Lets the kit's clock run on for a while, printing what changes.
    void pause(Duration duration);

    // From a signal handler: every wait ends with RoadInterrupted (async-signal-safe).
    static void interrupt();
    static bool interrupted();

    // The user's actions; a refused one throws RoadBlocked with the driver's reason.
    void tap(const std::string& name);
    void type(const std::string& name, const std::string& text);
    void pressAlertButton(const std::string& title);
    // The keyboard's return key.
    void pressReturn();
    void rate(const std::string& starsName, double rating);
    // Turns a picker's wheel to a row.
    void pick(const std::string& pickerName, long row, long component);
    // A remark of the host's between the screens.
    void say(const std::string& line);

    // Prints the screen when it differs from the one printed last.
    void printScreenIfChanged();
    // The kit's clock as "mm:ss.s" since the road began.
    std::string kitTime() const;
    bool visible(const std::string& name) const;
    // Whether the front alert has a button of this title.
    bool alertOffers(const std::string& buttonTitle) const;
    // Waits for an alert with a button of this title.
    void waitForAlert(const std::string& buttonTitle, Duration limit = std::chrono::seconds(20));

private:
    // Turns the main queue until `duration` has passed on the kit's clock; false when `realLimit`
    // of real time passed first.
    bool waitOnTheClock(Duration duration, Duration realLimit);
    void act(const std::string& what, bool ok, const std::string& reason);
    void narrate(const std::string& action);
    // The name the user gives the view found under `name`, or `name` when none is on screen.
    std::string personName(const std::string& name) const;

    std::ostream& m_out;
    std::shared_ptr<const platform::dispatch::Clock> m_clock;
    double m_speed;
    bool m_verbose;
    platform::dispatch::TimePoint m_start;
    std::string m_lastTree;
    ScreenText m_lastScreen;
};
