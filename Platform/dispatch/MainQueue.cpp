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
    auto entry = std::make_shared<Timer::Entry>();
    entry->callback = std::make_shared<std::function<void()>>([task = std::make_shared<Task>(std::move(task))] {
        if (*task)
            std::move(*task)();
    });
    entry->interval = delay;
    schedule(entry);
}

void MainQueue::schedule(const std::shared_ptr<Timer::Entry>& entry)
{
    std::lock_guard lock(m_mutex);
    m_timers.emplace(m_clock->now() + entry->interval, entry);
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
    std::multimap<TimePoint, std::shared_ptr<Timer::Entry>> timers;
    {
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
        timers.swap(m_timers);
    }
    for (auto& [due, entry] : timers)
        entry->active = false;
    // Captured state is released here, outside the lock.
}

size_t MainQueue::pendingTimerCount() const
{
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    for (auto& [due, entry] : m_timers)
        count += entry->active ? 1 : 0;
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
            std::move(task)();
    }
}

bool MainQueue::fireOneDueTimer(TimePoint upTo)
{
    std::shared_ptr<Timer::Entry> entry;
    {
        std::lock_guard lock(m_mutex);
        while (!m_timers.empty() && !m_timers.begin()->second->active)
            m_timers.erase(m_timers.begin());
        if (m_timers.empty() || m_timers.begin()->first > upTo)
            return false;
        auto due = m_timers.begin()->first;
        entry = std::move(m_timers.begin()->second);
        m_timers.erase(m_timers.begin());
        if (m_clock->isManual() && due > m_clock->now())
            static_cast<ManualClock&>(*m_clock).setNow(due);
        if (entry->repeats)
            m_timers.emplace(due + std::max(entry->interval, Duration(1)), entry);
    }
    // The entry's owner may stop or destroy its timer from the callback: the call keeps its own
    // reference to the callback, and a single-shot entry lets go of it once it has run.
    auto callback = entry->repeats ? entry->callback : std::move(entry->callback);
    if (!entry->repeats)
        entry->active = false;
    if (callback && *callback)
        (*callback)();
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
            for (auto& [due, entry] : m_timers) {
                if (entry->active) {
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

Timer::~Timer()
{
    stop();
}

std::unique_ptr<Timer> Timer::create_single_shot(Duration delay, std::function<void()> on_timeout)
{
    auto timer = std::make_unique<Timer>();
    timer->start(delay, std::move(on_timeout));
    return timer;
}

std::unique_ptr<Timer> Timer::create_repeating(Duration interval, std::function<void()> on_timeout)
{
    auto timer = std::make_unique<Timer>();
    timer->start_repeating(interval, std::move(on_timeout));
    return timer;
}

void Timer::start(Duration delay, std::function<void()> on_timeout)
{
    schedule(delay, false, std::move(on_timeout));
}

void Timer::start_repeating(Duration interval, std::function<void()> on_timeout)
{
    schedule(interval, true, std::move(on_timeout));
}

void Timer::schedule(Duration interval, bool repeats, std::function<void()> on_timeout)
{
    assert(MainQueue::shared().isMainThread());
    stop();
    m_entry = std::make_shared<Entry>();
    m_entry->callback = std::make_shared<std::function<void()>>(std::move(on_timeout));
    m_entry->interval = interval;
    m_entry->repeats = repeats;
    MainQueue::shared().schedule(m_entry);
}

void Timer::stop()
{
    if (!m_entry)
        return;
    assert(MainQueue::shared().isMainThread());
    // The queue drops the entry when it reaches it; the callback's captures go now.
    m_entry->active = false;
    m_entry->callback.reset();
    m_entry.reset();
}

bool Timer::isActive() const
{
    return m_entry && m_entry->active;
}

Duration Timer::interval() const
{
    return m_entry ? m_entry->interval : Duration::zero();
}

bool Timer::repeats() const
{
    return m_entry && m_entry->repeats;
}

}
