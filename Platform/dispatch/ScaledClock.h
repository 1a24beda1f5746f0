#pragma once

#include "Platform/dispatch/Clock.h"

namespace platform::dispatch {

// Real time running `factor` times faster from the moment the clock is made: timers fall due
// sooner and dates move on faster, while everything outside the process (sockets, peers) keeps
// real time. For demonstrations that would otherwise wait out long delays.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double factor)
        : m_factor(factor > 0 ? factor : 1)
        , m_start(std::chrono::steady_clock::now())
        , m_wallStart(std::chrono::system_clock::now())
    {
    }

    double factor() const { return m_factor; }
    TimePoint now() const override { return m_start + scaled(std::chrono::steady_clock::now() - m_start); }
    WallTime wallNow() const override
    {
        return m_wallStart + std::chrono::duration_cast<WallTime::duration>(scaled(std::chrono::steady_clock::now() - m_start));
    }

    // Rounded up: a timer woken early would only find nothing due.
    Duration realTimeFor(Duration span) const override
    {
        return std::chrono::ceil<Duration>(std::chrono::duration<double, Duration::period>(span.count() / m_factor));
    }

private:
    Duration scaled(Duration real) const
    {
        return std::chrono::duration_cast<Duration>(std::chrono::duration<double, Duration::period>(real.count() * m_factor));
    }

    double m_factor;
    TimePoint m_start;
    WallTime m_wallStart;
};

}
