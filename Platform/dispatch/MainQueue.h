#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/dispatch/Clock.h"
#include "Platform/dispatch/Timer.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/epoll.h>
#include <thread>

namespace platform::dispatch {

// Work for a queue: it runs once, and what it captured is released on the queue that ran it.
using Task = OnceCallback<void()>;

// The one main queue: everything that touches the kit's state runs here. Tasks posted with async()
// run in order; timers and delayed blocks run when their time on the queue's clock has come.
//
// The host owns the loop. Either it runs the queue on its main thread until it quits:
//
//     platform::dispatch::mainQueue().run();           // returns after quit()
//
// or it turns the queue from its own event loop: fileDescriptor() becomes readable when work is
// due (posted work, a timer whose time has come, a watched descriptor), and runReady() runs it.
class MainQueue {
public:
    static MainQueue& shared();

    // Any thread.
    void async(Task task);
    // Any thread: a waiting run() or runUntil() (or the host's loop) looks again, for state that
    // another thread changed without posting work.
    void wake();
    // Any thread: run() returns once the work in hand has run. A quit() before run() makes the
    // next run() return after one turn.
    void quit();

    // Main thread. A delayed block belongs to the queue: it runs once, whoever scheduled it. Work
    // that must not outlive its owner uses an owned Timer instead, or captures the owner weakly.
    void after(Duration delay, Task task);
    void schedule(const std::shared_ptr<Timer::Entry>& entry);

    // Runs the queue until quit(), sleeping while nothing is due.
    void run();
    // Turns the queue until the condition holds or `limit` of real time has passed. Timers fire as
    // the clock says; with a manual clock only async work runs. The condition is checked at once
    // and after each turn, and the queue sleeps in between until something happens: work is
    // posted, a timer falls due, a watched descriptor is ready or wake() is called. So a condition
    // on state that another thread changes without posting work needs that thread to call wake();
    // one on the clock alone needs a timer. Returns whether the condition held.
    bool runUntil(const std::function<bool()>& condition, Duration limit = std::chrono::seconds(10));
    // Runs everything that is ready now (async work and due timers), including work that it posts.
    void runPending();

    // For a host's own event loop: readable while work is due. The queue owns it.
    int fileDescriptor();
    // Runs what is ready: watched descriptors that are ready, then runPending(); the descriptor is
    // then readable again only when more work is due.
    void runReady();

    // Main thread. Descriptors whose readiness is work for the main queue (a network library's
    // sockets): while `fd` is ready for `events` (EPOLLIN, EPOLLOUT), runReady() calls the
    // handler with what it is ready for. Replaces an earlier watch of the same descriptor.
    using WatchHandler = std::function<void(std::uint32_t events)>;
    void watch(int fd, std::uint32_t events, WatchHandler handler);
    void unwatch(int fd);

    bool isMainThread() const { return std::this_thread::get_id() == m_mainThread.load(); }
    // The calling thread becomes the main thread (program start, test set-up).
    void bindToCurrentThread() { m_mainThread = std::this_thread::get_id(); }

    Clock& clock() const { return *m_clock; }
    void setClock(std::shared_ptr<Clock> clock);

    // Drops every pending task and timer, and forgets that the descriptor was handed out (between
    // tests).
    void reset();
    size_t pendingTimerCount() const;

private:
    friend class ManualClock;
    MainQueue();

    bool runReadyTasks();
    bool fireOneDueTimer(TimePoint upTo);
    void advanceManualClock(ManualClock&, Duration by);
    // The event descriptor: written once by the first post (or wake) after the last turn.
    void signal();
    // Sets the timer descriptor for the next active timer (none with a manual clock).
    void armTimer();
    // Sleeps until the queue's descriptor is readable or the deadline (if any) has come.
    void waitForWork(std::optional<std::chrono::steady_clock::time_point> deadline);

    mutable std::mutex m_mutex;
    std::deque<Task> m_tasks;
    std::multimap<TimePoint, std::shared_ptr<Timer::Entry>> m_timers;
    std::shared_ptr<Clock> m_clock;
    std::atomic<std::thread::id> m_mainThread;

    // The queue's wait: an epoll set of the event descriptor, the timer descriptor and the watched
    // descriptors.
    int m_epoll { -1 };
    int m_event { -1 };
    int m_timer { -1 };
    std::atomic<bool> m_signalled { false };
    // A loop of the host's may sleep on fileDescriptor(): from then on work that the main thread
    // posts outside a turn writes the event descriptor too. Before, the queue's own waits (run(),
    // runUntil()) are the only ones, and they look at the tasks before they sleep.
    std::atomic<bool> m_descriptorHandedOut { false };
    std::atomic<bool> m_quit { false };
    std::optional<TimePoint> m_armedFor;
    std::map<int, std::shared_ptr<WatchHandler>> m_watches;
    // What the last wait found ready, for the turn that follows it (none: -1).
    std::array<epoll_event, 16> m_ready {};
    int m_readyFound { -1 };
};

inline MainQueue& mainQueue() { return MainQueue::shared(); }
inline void async(Task task) { MainQueue::shared().async(std::move(task)); }
inline void after(Duration delay, Task task) { MainQueue::shared().after(delay, std::move(task)); }
inline WallTime now() { return MainQueue::shared().clock().wallNow(); }

// The first line of a main-thread entry point: a call from another thread is a programming fault.
inline void assertMainThread()
{
    assert(MainQueue::shared().isMainThread() && "called off the main thread");
}

}
