#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

// The threads of a test's peers, one per connection: started as connections come, joined when
// the test ends.
class PeerThreads {
public:
    PeerThreads() = default;
    PeerThreads(const PeerThreads&) = delete;
    PeerThreads& operator=(const PeerThreads&) = delete;
    ~PeerThreads() { joinAll(); }

    // Starts a thread for a connection; `serve` learns how many came before it. A connection
    // that arrives once joinAll() has begun is dropped: its thread would outlive the join.
    void start(std::function<void(std::size_t earlier)> serve)
    {
        std::lock_guard lock(m_mutex);
        if (m_joining)
            return;
        auto earlier = m_threads.size();
        m_threads.emplace_back([serve = std::move(serve), earlier] { serve(earlier); });
    }
    void joinAll()
    {
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_mutex);
            m_joining = true;
            threads = std::move(m_threads);
        }
        for (auto& thread : threads)
            thread.join();
    }

private:
    std::mutex m_mutex;
    bool m_joining { false };
    std::vector<std::thread> m_threads;
};

}
