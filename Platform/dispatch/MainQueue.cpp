#include "Platform/dispatch/MainQueue.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <utility>

namespace platform::dispatch {

namespace {
// The main thread is inside runReady(): work it posts meanwhile runs in the same turn and needs
// no signal. Only the main thread runs turns, so only its copy is ever set.
thread_local bool turning_ = false;
}

MainQueue& MainQueue::shared()
{
    static MainQueue* queue = new MainQueue;
    return *queue;
}

MainQueue::MainQueue()
    : m_clock(std::make_shared<RealClock>())
    , m_mainThread(std::this_thread::get_id())
    , m_epoll(::epoll_create1(EPOLL_CLOEXEC))
    , m_event(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    , m_timer(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC))
{
    if (m_epoll < 0 || m_event < 0 || m_timer < 0)
        std::abort();
    epoll_event readable {};
    readable.events = EPOLLIN;
    readable.data.fd = m_event;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_event, &readable);
    readable.data.fd = m_timer;
    ::epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_timer, &readable);
}

void MainQueue::async(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    if (turning_)
        return;
    // The main thread posting outside a turn is awake, and the queue's own waits look at the
    // tasks before they sleep: only a host's loop, asleep on the descriptor, needs the signal.
    if (!m_descriptorHandedOut.load() && isMainThread())
        return;
    signal();
}

int MainQueue::fileDescriptor()
{
    // Work the main thread posted while no loop of the host's waited on the descriptor makes it
    // readable now (the check comes after the flag: a post that missed the flag is seen here).
    if (!m_descriptorHandedOut.exchange(true)) {
        bool waiting = false;
        {
            std::lock_guard lock(m_mutex);
            waiting = !m_tasks.empty();
        }
        if (waiting)
            signal();
    }
    return m_epoll;
}

void MainQueue::wake()
{
    signal();
}

void MainQueue::quit()
{
    m_quit = true;
    signal();
}

void MainQueue::signal()
{
    if (m_signalled.exchange(true))
        return;
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(m_event, &one, sizeof one);
}

void MainQueue::after(Duration delay, Task task)
{
    assertMainThread();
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
    {
        std::lock_guard lock(m_mutex);
        m_timers.emplace(m_clock->now() + entry->interval, entry);
    }
    armTimer();
}

void MainQueue::armTimer()
{
    std::optional<TimePoint> next;
    Duration wait {};
    {
        std::lock_guard lock(m_mutex);
        if (!m_clock->isManual()) {
            for (auto& [due, entry] : m_timers) {
                if (entry->active) {
                    next = due;
                    wait = m_clock->realTimeFor(due - m_clock->now());
                    break;
                }
            }
        }
    }
    if (next == m_armedFor)
        return;
    m_armedFor = next;
    itimerspec spec {};
    if (next) {
        // A due time already past fires at once (a zero value would disarm).
        auto nanoseconds = std::max<std::int64_t>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count());
        spec.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
    }
    ::timerfd_settime(m_timer, 0, &spec, nullptr);
}

void MainQueue::watch(int fd, std::uint32_t events, WatchHandler handler)
{
    assertMainThread();
    epoll_event interest {};
    interest.events = events;
    interest.data.fd = fd;
    // A descriptor closed while watched has left the set by itself: the other operation then.
    bool known = m_watches.contains(fd);
    if (::epoll_ctl(m_epoll, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &interest) != 0)
        ::epoll_ctl(m_epoll, known ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &interest);
    m_watches[fd] = std::make_shared<WatchHandler>(std::move(handler));
}

void MainQueue::unwatch(int fd)
{
    assertMainThread();
    if (m_watches.erase(fd))
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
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
    m_descriptorHandedOut = false;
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
    assertMainThread();
    for (;;) {
        bool progressed = runReadyTasks();
        progressed |= fireOneDueTimer(m_clock->now());
        if (!progressed)
            return;
    }
}

void MainQueue::runReady()
{
    assertMainThread();
    // One look at the whole set; the event and timer descriptors are read only when they are
    // readable (a descriptor left unread for want of room stays readable for the next turn).
    // The wait that has just ended looked already: what it found is used, not asked for again.
    epoll_event* ready = m_ready.data();
    int found = std::exchange(m_readyFound, -1);
    if (found < 0)
        found = ::epoll_wait(m_epoll, ready, static_cast<int>(m_ready.size()), 0);
    for (int i = 0; i < found; ++i) {
        int fd = ready[i].data.fd;
        if (fd != m_event && fd != m_timer)
            continue;
        std::uint64_t count = 0;
        [[maybe_unused]] auto drained = ::read(fd, &count, sizeof count);
        if (fd == m_timer)
            m_armedFor.reset();
    }
    // The flag is cleared only once the event descriptor has been read, and before the tasks are
    // looked at: a post that still finds it set has its task run in this turn, and a post after
    // this line writes again. Cleared before the read, a post landing between the two would set
    // it and have its write drained here, and every later post would stay silent until something
    // else turned the queue.
    m_signalled = false;
    auto outerTurn = std::exchange(turning_, true);
    for (int i = 0; i < found; ++i) {
        int fd = ready[i].data.fd;
        auto it = m_watches.find(fd);
        if (it == m_watches.end())
            continue;
        // The handler may unwatch its descriptor (or another) while it runs.
        auto handler = it->second;
        (*handler)(ready[i].events);
    }
    runPending();
    turning_ = outerTurn;
    armTimer();
}

void MainQueue::waitForWork(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    // Work the main thread posted within a turn (a wait inside a task) or outside one (before
    // run() or runUntil(), or from a condition) may have sent no signal.
    {
        std::lock_guard lock(m_mutex);
        if (!m_tasks.empty())
            return;
    }
    int timeout = -1;
    if (deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now()).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
    }
    // The set is waited on directly, and what is ready is kept for the turn that follows.
    int found;
    while ((found = ::epoll_wait(m_epoll, m_ready.data(), static_cast<int>(m_ready.size()), timeout)) < 0 && errno == EINTR) { }
    m_readyFound = found > 0 ? found : -1;
}

void MainQueue::run()
{
    assertMainThread();
    for (;;) {
        runReady();
        if (m_quit.exchange(false))
            return;
        waitForWork(std::nullopt);
    }
}

bool MainQueue::runUntil(const std::function<bool()>& condition, Duration limit)
{
    assertMainThread();
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        runReady();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Asleep until something happens: the condition can change only then.
        waitForWork(deadline);
    }
}

void MainQueue::advanceManualClock(ManualClock& clock, Duration by)
{
    assertMainThread();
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

std::unique_ptr<Timer> Timer::createSingleShot(Duration delay, std::function<void()> onTimeout)
{
    auto timer = std::make_unique<Timer>();
    timer->start(delay, std::move(onTimeout));
    return timer;
}

std::unique_ptr<Timer> Timer::createRepeating(Duration interval, std::function<void()> onTimeout)
{
    auto timer = std::make_unique<Timer>();
    timer->startRepeating(interval, std::move(onTimeout));
    return timer;
}

void Timer::start(Duration delay, std::function<void()> onTimeout)
{
    assertMainThread();
    schedule(delay, false, std::move(onTimeout));
}

void Timer::startRepeating(Duration interval, std::function<void()> onTimeout)
{
    assertMainThread();
    schedule(interval, true, std::move(onTimeout));
}

void Timer::schedule(Duration interval, bool repeats, std::function<void()> onTimeout)
{
    stop();
    m_entry = std::make_shared<Entry>();
    m_entry->callback = std::make_shared<std::function<void()>>(std::move(onTimeout));
    m_entry->interval = interval;
    m_entry->repeats = repeats;
    MainQueue::shared().schedule(m_entry);
}

void Timer::stop()
{
    if (!m_entry)
        return;
    assertMainThread();
    // The queue drops the entry when it reaches it; the callback's captures go now.
    m_entry->active = false;
    m_entry->callback.reset();
    m_entry.reset();
}

bool Timer::isActive() const
{
    assertMainThread();
    return m_entry && m_entry->active;
}

Duration Timer::interval() const
{
    assertMainThread();
    return m_entry ? m_entry->interval : Duration::zero();
}

bool Timer::repeats() const
{
    assertMainThread();
    return m_entry && m_entry->repeats;
}

}
