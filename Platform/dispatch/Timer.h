#pragma once

#include "Platform/dispatch/Clock.h"

#include <atomic>
#include <functional>
#include <memory>

namespace platform::dispatch {

// A timer on the main queue, owned by whoever holds it: destroying the timer or calling stop()
// cancels it, and its callback never runs afterwards. A screen keeps its timers as members (or as
// "timer or nothing" fields, std::unique_ptr<Timer>), so nothing it scheduled can act on it once
// it has gone. Main thread only.
class Timer {
public:
    Timer() = default;
    ~Timer();
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    [[nodiscard]] static std::unique_ptr<Timer> createSingleShot(Duration delay, std::function<void()> onTimeout);
    [[nodiscard]] static std::unique_ptr<Timer> createRepeating(Duration interval, std::function<void()> onTimeout);

    // (Re)starts the timer; a running one is stopped first.
    void start(Duration delay, std::function<void()> onTimeout);
    void startRepeating(Duration interval, std::function<void()> onTimeout);
    void stop();

    // A single-shot timer stops being active once it has fired.
    bool isActive() const;
    Duration interval() const;
    bool repeats() const;

    // What the main queue keeps of a scheduled timer. The callback is shared so that a timer
    // stopped or destroyed from inside its own callback finishes that call safely.
    struct Entry {
        std::shared_ptr<std::function<void()>> callback;
        Duration interval {};
        bool repeats { false };
        std::atomic<bool> active { true };
    };

private:
    void schedule(Duration interval, bool repeats, std::function<void()> onTimeout);

    std::shared_ptr<Entry> m_entry;
};

}
