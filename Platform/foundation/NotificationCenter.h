#pragma once

#include "Platform/foundation/Json.h"
#include "Platform/foundation/Observation.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::foundation {

struct Notification {
    std::string name;
    std::shared_ptr<void> object;
    Json userInfo;
};

// Posts by name, synchronously, to observers in the order they were added. An observer is any
// address that stands for its owner; it removes its own registrations. Main thread only.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;
    using Token = std::uint64_t;

    static NotificationCenter& shared();

    // `object` filters by sender; nullptr takes notifications from every sender. The registration
    // lasts as long as the returned observation.
    Observation observe(std::string name, const void* object, Handler handler);

    // Registrations removed by hand, by token or by observer address.
    Token addObserver(const void* observer, std::string name, const void* object, Handler handler);
    void removeObserver(Token token);
    void removeObserver(const void* observer);
    void removeObserver(const void* observer, const std::string& name);

    void post(const std::string& name, std::shared_ptr<void> object = nullptr, Json userInfo = nullptr);

    size_t observerCount(const std::string& name) const;

private:
    struct Registration {
        Token token;
        const void* observer;
        std::string name;
        const void* object;
        std::shared_ptr<Handler> handler;
    };

    mutable std::mutex m_mutex;
    std::vector<Registration> m_registrations;
    Token m_nextToken { 1 };
};

}
