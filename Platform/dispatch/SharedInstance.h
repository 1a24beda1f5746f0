#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace platform::dispatch {

// Process-wide state goes back to where it started through one list: each shared instance or
// setting registers its reset here once, when it is first used, and resetSharedState() runs every
// registered reset, the latest registered first (a test environment does so after each test).
// Any thread; a reset runs outside the list's lock, so it may use other shared state.
void registerSharedStateReset(std::string name, std::function<void()> reset);
void resetSharedState();

// The one instance of a class: made on first use by `make` (safe from any thread), replaced by
// set(), and dropped by resetSharedState(), after which the next use makes it anew. Without
// `make` it is a slot that holds only what was set.
//
//     std::shared_ptr<ZMUserDefaults> ZMUserDefaults::shared()
//     {
//         static auto* instance = new platform::dispatch::SharedInstance<ZMUserDefaults>("ZMUserDefaults");
//         return instance->get();
//     }
//
// (Kept for the life of the process, like the instance it holds.)
template<typename T>
class SharedInstance {
public:
    using Make = std::function<std::shared_ptr<T>()>;

    explicit SharedInstance(std::string name, Make make = [] { return std::make_shared<T>(); })
        : m_make(std::move(make))
    {
        registerSharedStateReset(std::move(name), [this] { reset(); });
    }
    SharedInstance(const SharedInstance&) = delete;
    SharedInstance& operator=(const SharedInstance&) = delete;

    std::shared_ptr<T> get() { return get(m_make); }

    // The instance, made by `make` (not the usual maker) when there is none yet.
    std::shared_ptr<T> get(const Make& make)
    {
        std::lock_guard lock(m_mutex);
        if (!m_instance && make)
            m_instance = make();
        return m_instance;
    }

    // The instance if one was made or set, without making one.
    std::shared_ptr<T> existing() const
    {
        std::lock_guard lock(m_mutex);
        return m_instance;
    }

    void set(std::shared_ptr<T> instance)
    {
        std::shared_ptr<T> previous;
        {
            std::lock_guard lock(m_mutex);
            previous = std::exchange(m_instance, std::move(instance));
        }
        // The previous instance goes outside the lock: its destructor may use shared state.
    }

    void reset() { set(nullptr); }

private:
    const Make m_make;
    mutable std::mutex m_mutex;
    std::shared_ptr<T> m_instance;
};

}
