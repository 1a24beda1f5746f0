#pragma once

#include "Platform/dispatch/MainQueue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform::dispatch {

// A serial background queue with a thread of its own. Work posted to it runs in order, off the
// main thread; work that touches the kit's state goes back with dispatch::async().
class Queue {
public:
    explicit Queue(std::string label);
    // A queue that also runs `tick` every `interval` (measured in real time from the queue's
    // start), in turn with the posted work, for as long as it lives.
    Queue(std::string label, std::chrono::steady_clock::duration interval, std::function<void()> tick);
    ~Queue();
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    // The queues the platform answers on: "platform" (permission answers), "system" (observations
    // and reachability), "cloud" (the cloud identity).
    static Queue& platform();
    static Queue& system();
    static Queue& cloud();

    void async(Task task);
    // Blocks until everything posted before it has run.
    void drain();
    bool isCurrent() const { return std::this_thread::get_id() == m_thread.get_id(); }
    const std::string& label() const { return m_label; }

private:
    void run();

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_tasks;
    bool m_stopping { false };
    const std::chrono::steady_clock::duration m_interval {};
    const std::function<void()> m_tick;
    std::thread m_thread;
};

// Once-only initialisation, safe from any thread.
using OnceFlag = std::once_flag;
template<typename Fn>
void once(OnceFlag& flag, Fn&& fn) { std::call_once(flag, std::forward<Fn>(fn)); }

}
