#pragma once

#include "Platform/dispatch/SharedInstance.h"

#include <mutex>
#include <string>
#include <utility>

namespace platform::dispatch {

// A process-wide setting (a service's address): read and written from any thread, and put back to
// the value it started with by resetSharedState().
//
//     static auto* endpoint = new platform::dispatch::SharedSetting<Endpoint>("realtime.endpoint");
//
// (Kept for the life of the process, like SharedInstance.)
template<typename T>
class SharedSetting {
public:
    explicit SharedSetting(std::string name, T initial = T {})
        : m_initial(initial)
        , m_value(std::move(initial))
    {
        registerSharedStateReset(std::move(name), [this] { reset(); });
    }
    SharedSetting(const SharedSetting&) = delete;
    SharedSetting& operator=(const SharedSetting&) = delete;

    T get() const
    {
        std::lock_guard lock(m_mutex);
        return m_value;
    }

    void set(T value)
    {
        std::lock_guard lock(m_mutex);
        m_value = std::move(value);
    }

    void reset() { set(m_initial); }

private:
    const T m_initial;
    mutable std::mutex m_mutex;
    T m_value;
};

}
