#pragma once

#include <atomic>
#include <chrono>
#include <memory>

namespace platform::dispatch {

using Duration = std::chrono::steady_clock::duration;
using TimePoint = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Seconds as a duration, for the many delays that are written as fractions of a second.
constexpr Duration seconds(double s)
{
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(s));
}

// Where time comes from: monotonic time for timers and wall time ("now" as a date).
class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual WallTime wallNow() const = 0;
    virtual bool isManual() const { return false; }
    // The real time in which this clock moves on by `span`: how long the queue sleeps for a timer.
    virtual Duration realTimeFor(Duration span) const { return span; }
};

class RealClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::steady_clock::now(); }
    WallTime wallNow() const override { return std::chrono::system_clock::now(); }
};

class MainQueue;

// Time that only moves when a test moves it. advance() runs, in time order, every timer and
// delayed block of the main queue that falls due, including the ones scheduled by what runs.
// The main thread moves it; any thread may read it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(WallTime wallStart = defaultWallStart());

    TimePoint now() const override { return m_now.load(); }
    WallTime wallNow() const override { return m_wallStart.load() + (m_now.load() - m_start); }
    bool isManual() const override { return true; }

    void advance(Duration by);
    void setWallNow(WallTime wall) { m_wallStart = wall - (m_now.load() - m_start); }

    // 2026-01-15 12:00:00 UTC: a fixed, unremarkable day for tests.
    static WallTime defaultWallStart();

private:
    friend class MainQueue;
    void setNow(TimePoint t) { m_now = t; }

    TimePoint m_start {};
    std::atomic<TimePoint> m_now {};
    std::atomic<WallTime> m_wallStart;
};

}
