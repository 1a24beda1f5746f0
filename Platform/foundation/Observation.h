#pragma once

#include <functional>
#include <utility>

namespace platform::foundation {

// One registration with a notification centre or an observable object, owned by whoever holds
// it: destroying the observation (or calling cancel()) removes the registration, so a screen that
// keeps its observations as members hears nothing once it has gone. Move-only.
class [[nodiscard]] Observation {
public:
    Observation() = default;
    explicit Observation(std::function<void()> remove)
        : m_remove(std::move(remove)) {}
    Observation(Observation&& other) noexcept
        : m_remove(std::exchange(other.m_remove, nullptr)) {}
    Observation& operator=(Observation&& other) noexcept
    {
        if (this != &other) {
            cancel();
            m_remove = std::exchange(other.m_remove, nullptr);
        }
        return *this;
    }
    Observation(const Observation&) = delete;
    Observation& operator=(const Observation&) = delete;
    ~Observation() { cancel(); }

    void cancel()
    {
        if (auto remove = std::exchange(m_remove, nullptr))
            remove();
    }
    bool isActive() const { return static_cast<bool>(m_remove); }

private:
    std::function<void()> m_remove;
};

}
