#include "Platform/dispatch/Queue.h"

#include <future>

namespace platform::dispatch {

Queue::Queue(std::string label)
    : m_label(std::move(label))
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
    if (isCurrent())
        return;
    std::promise<void> done;
    async([&done] { done.set_value(); });
    done.get_future().wait();
}

void Queue::run()
{
    for (;;) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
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
