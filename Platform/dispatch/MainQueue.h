#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/dispatch/Clock.h"
#include "Platform/dispatch/Timer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::dispatch {

// Work for a queue: it runs once, and what it captured is released on the queue that ran it.
using Task = OnceCallback<void()>;

// The one main queue: everything that touches the kit's state runs here. Tasks posted with async()
// run in order; timers and delayed blocks run when their time on the queue's clock has come.
class MainQueue {
public:
    static MainQueue& shared();

    // Any thread.
    void async(Task task);

    // Main thread. A delayed block belongs to the queue: it runs once, whoever scheduled it. Work
    // that must not outlive its owner uses an owned Timer instead, or captures the owner weakly.
    void after(Duration delay, Task task);
    void schedule(const std::shared_ptr<Timer::Entry>& entry);

    // Turns the queue until the condition holds or `limit` of real time has passed. Timers fire as
    // the clock says; with a manual clock only async work runs. The condition is checked after each
    // piece of work and every few milliseconds. Returns whether the condition held.
    bool runUntil(const std::function<bool()>& condition, Duration limit = std::chrono::seconds(10));
    // Runs everything that is ready now (async work and due timers), including work that it posts.
    void runPending();

    bool isMainThread() const { return std::this_thread::get_id() == m_mainThread; }
    // The calling thread becomes the main thread (program start, test set-up).
    void bindToCurrentThread() { m_mainThread = std::this_thread::get_id(); }

    Clock& clock() const { return *m_clock; }
    void setClock(std::shared_ptr<Clock> clock);

    // Drops every pending task and timer (between tests).
    void reset();
    size_t pendingTimerCount() const;

private:
    friend class ManualClock;
    MainQueue();

    bool runReadyTasks();
    bool fireOneDueTimer(TimePoint upTo);
    void advanceManualClock(ManualClock&, Duration by);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    std::multimap<TimePoint, std::shared_ptr<Timer::Entry>> m_timers;
    std::shared_ptr<Clock> m_clock;
    std::thread::id m_mainThread;
};

inline MainQueue& mainQueue() { return MainQueue::shared(); }
inline void async(Task task) { MainQueue::shared().async(std::move(task)); }
inline void after(Duration delay, Task task) { MainQueue::shared().after(delay, std::move(task)); }
inline WallTime now() { return MainQueue::shared().clock().wallNow(); }

}
