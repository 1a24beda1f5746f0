/*
 * Runs posted work in order on one thread per queue, optionally interleaving a periodic tick. The
 * constructor starts the thread on run(), and async() appends under the mutex and notifies. run()
 * sleeps on the condition variable and runs one task at a time outside the lock. The destructor
 * sets the stop flag and joins once the remaining tasks have run.
 */
#include "Platform/dispatch/Queue.h"

#include <future>

namespace platform::dispatch {

// m_thread is declared last, so the thread starts only after the label, interval and tick it reads
// are set.
Queue::Queue(std::string label)
    : m_label(std::move(label))
    , m_thread([this] { run(); })
{
}

Queue::Queue(std::string label, std::chrono::steady_clock::duration interval, std::function<void()> tick)
    : m_label(std::move(label))
    , m_interval(interval)
    , m_tick(std::move(tick))
    , m_thread([this] { run(); })
{
}

Queue::~Queue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

Queue& Queue::platform()
{
    static Queue* queue = new Queue("platform");
    return *queue;
}

Queue& Queue::system()
{
    static Queue* queue = new Queue("system");
    return *queue;
}

Queue& Queue::cloud()
{
    static Queue* queue = new Queue("cloud");
    return *queue;
}

void Queue::async(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void Queue::drain()
{
    // Waiting on the queue's own thread would block forever on the marker task queued behind the
    // current one.
    if (isCurrent())
        return;
    std::promise<void> done;
    async([&done] { done.set_value(); });
    done.get_future().wait();
}

void Queue::run()
{
    auto nextTick = std::chrono::steady_clock::now() + m_interval;
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            auto ready = [this] { return m_stopping || !m_tasks.empty(); };
            if (!m_tick) {
                m_wake.wait(lock, ready);
            } else if (!m_wake.wait_until(lock, nextTick, ready) || (!m_stopping && std::chrono::steady_clock::now() >= nextTick)) {
                // Due: the tick goes before the work waiting, so a busy queue still ticks.
                lock.unlock();
                m_tick();
                // Ticks missed behind a long task are not made up for.
                auto now = std::chrono::steady_clock::now();
                nextTick += m_interval;
                if (nextTick <= now)
                    nextTick = now + m_interval;
                continue;
            }
            // Reached only when stopping with nothing left, so work posted before destruction
            // still runs.
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        if (task)
            std::move(task)();
    }
}

}
