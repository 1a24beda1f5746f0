#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace servicesim {

// Answers kept back until a test lets them go. A request that meets a fault held by this hold
// waits (the server serves other requests meanwhile) until release(); a request that meets it
// after the release is answered at once. So a test orders answers by what it does, not by delays:
//
//     auto hold = std::make_shared<Hold>();
//     simulator.setFault("GET", "/slow", Fault::held(hold));
//     ... start both requests, wait for the fast one ...
//     hold->release();
class Hold {
public:
    // Any thread.
    void release();
    bool isReleased() const;
    // Requests waiting now.
    size_t waitingCount() const;

    // Server side: `wake` runs once, from release() (at once when released already), unless the
    // waiter has let it go by then.
    void wait(const std::shared_ptr<std::function<void()>>& wake);

private:
    mutable std::mutex m_mutex;
    bool m_released { false };
    std::vector<std::weak_ptr<std::function<void()>>> m_waiting;
};

}
