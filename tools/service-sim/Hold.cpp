/*
 * A one-way latch: waiters register wake callbacks until release() sets the flag and runs each
 * callback still alive; a wait after the release runs its callback at once.
 */
#include "Hold.h"

#include <algorithm>

namespace servicesim {

void Hold::release()
{
    std::vector<std::weak_ptr<std::function<void()>>> waiting;
    {
        std::lock_guard lock(m_mutex);
        m_released = true;
        waiting.swap(m_waiting);
    }
    for (auto& weak : waiting) {
        if (auto wake = weak.lock())
            (*wake)();
    }
}

bool Hold::isReleased() const
{
    std::lock_guard lock(m_mutex);
    return m_released;
}

size_t Hold::waitingCount() const
{
    std::lock_guard lock(m_mutex);
    return std::count_if(m_waiting.begin(), m_waiting.end(), [](auto& weak) { return !weak.expired(); });
}

void Hold::wait(const std::shared_ptr<std::function<void()>>& wake)
{
    {
        std::lock_guard lock(m_mutex);
        // Checked and registered under one lock, so a concurrent release either finds this
        // callback in the list or is seen here as done; callbacks always run outside the lock.
        if (!m_released) {
            m_waiting.push_back(wake);
            return;
        }
    }
    (*wake)();
}

}
