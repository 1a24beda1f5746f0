#include "Platform/dispatch/MainQueue.h"

#include <cassert>

namespace platform::dispatch {

MainQueue& MainQueue::shared()
{
    static MainQueue* queue = new MainQueue;
    return *queue;
}

MainQueue::MainQueue()
    : m_clock(std::make_shared<RealClock>())
    , m_mainThread(std::this_thread::get_id())
{
}

void MainQueue::async(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_all();
}

void MainQueue::after(Duration delay, Task task)
{
    Timer::create_single_shot(delay, std::move(task));
}

void MainQueue::schedule(const std::shared_ptr<Timer>& timer)
{
    std::lock_guard lock(m_mutex);
    m_timers.emplace(m_clock->now() + timer->interval(), timer);
    m_wake.notify_all();
}

void MainQueue::setClock(std::shared_ptr<Clock> clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

void MainQueue::reset()
{
    std::deque<Task> tasks;
    std::multimap<TimePoint, std::shared_ptr<Timer>> timers;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
        timers.swap(m_timers);
    }
    for (auto& [due, timer] : timers)
        timer->invalidate();
    // Captured state is released here, outside the lock.
}

size_t MainQueue::pendingTimerCount() const
{
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    for (auto& [due, timer] : m_timers)
        count += timer->isValid() ? 1 : 0;
    return count;
}

bool MainQueue::runReadyTasks()
{
    bool ranAny = false;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_mutex);
            if (m_tasks.empty())
                return ranAny;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        ranAny = true;
        if (task)
            task();
    }
}

bool MainQueue::fireOneDueTimer(TimePoint upTo)
{
    std::shared_ptr<Timer> timer;
    TimePoint due;
    {
        std::lock_guard lock(m_mutex);
        while (!m_timers.empty() && !m_timers.begin()->second->isValid())
            m_timers.erase(m_timers.begin());
        if (m_timers.empty() || m_timers.begin()->first > upTo)
            return false;
        due = m_timers.begin()->first;
        timer = std::move(m_timers.begin()->second);
        m_timers.erase(m_timers.begin());
        if (m_clock->isManual() && due > m_clock->now())
            static_cast<ManualClock&>(*m_clock).setNow(due);
        if (timer->repeats()) {
            auto interval = std::max(timer->interval(), Duration(1));
            m_timers.emplace(due + interval, timer);
        }
    }
    auto fn = timer->on_timeout;
    if (!timer->repeats())
        timer->m_valid = false;
    if (fn)
        fn();
    if (!timer->repeats())
        timer->on_timeout = nullptr;
    return true;
}

void MainQueue::runPending()
{
    for (;;) {
        bool progressed = runReadyTasks();
        progressed |= fireOneDueTimer(m_clock->now());
        if (!progressed)
            return;
    }
}

bool MainQueue::runUntil(const std::function<bool()>& condition, Duration limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runPending();
        if (condition())
            return true;
        std::unique_lock lock(m_mutex);
        if (!m_tasks.empty())
            continue;
        // The condition may read state that other threads change without posting to this queue:
        // look again every few milliseconds.
        auto wakeAt = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(5));
        if (!m_clock->isManual()) {
            for (auto& [due, timer] : m_timers) {
                if (timer->isValid()) {
                    wakeAt = std::min(wakeAt, std::chrono::steady_clock::now() + (due - m_clock->now()));
                    break;
                }
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        m_wake.wait_until(lock, wakeAt, [this] { return !m_tasks.empty(); });
    }
}

void MainQueue::advanceManualClock(ManualClock& clock, Duration by)
{
    assert(isMainThread());
    auto target = clock.now() + by;
    for (;;) {
        runReadyTasks();
        if (!fireOneDueTimer(target))
            break;
    }
    clock.setNow(target);
    runPending();
}

ManualClock::ManualClock(WallTime wallStart)
    : m_start(std::chrono::steady_clock::now())
    , m_now(m_start)
    , m_wallStart(wallStart)
{
}

void ManualClock::advance(Duration by)
{
    MainQueue::shared().advanceManualClock(*this, by);
}

WallTime ManualClock::defaultWallStart()
{
    using namespace std::chrono;
    return sys_days { year { 2026 } / January / 15 } + hours { 12 };
}

std::shared_ptr<Timer> Timer::create_single_shot(Duration delay, std::function<void()> on_timeout)
{
    std::shared_ptr<Timer> timer(new Timer(delay, false, std::move(on_timeout)));
    MainQueue::shared().schedule(timer);
    return timer;
}

std::shared_ptr<Timer> Timer::create_repeating(Duration interval, std::function<void()> on_timeout)
{
    std::shared_ptr<Timer> timer(new Timer(interval, true, std::move(on_timeout)));
    MainQueue::shared().schedule(timer);
    return timer;
}

void Timer::invalidate()
{
    m_valid = false;
    // The queue drops the timer when it reaches it; the block's captures are released now.
    // A timer that invalidates itself from its own block is safe: the queue runs a copy.
    on_timeout = nullptr;
}

}
