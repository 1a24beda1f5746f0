#pragma once

#include "Platform/dispatch/Clock.h"

#include <atomic>
#include <functional>
#include <memory>

namespace platform::dispatch {

// A timer on the main queue. The queue keeps a scheduled timer alive until it has fired for the
// last time or is invalidated, so an owner may keep only a weak reference.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    static std::shared_ptr<Timer> create_single_shot(Duration delay, std::function<void()> on_timeout);
    static std::shared_ptr<Timer> create_repeating(Duration interval, std::function<void()> on_timeout);

    void invalidate();
    bool isValid() const { return m_valid.load(); }
    Duration interval() const { return m_interval; }
    bool repeats() const { return m_repeats; }

    std::function<void()> on_timeout;

private:
    friend class MainQueue;
    Timer(Duration interval, bool repeats, std::function<void()> fn)
        : on_timeout(std::move(fn)), m_interval(interval), m_repeats(repeats) {}

    Duration m_interval;
    bool m_repeats { false };
    std::atomic<bool> m_valid { true };
};

}
