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

struct KeyValueChange {
    std::string key;
    Json oldValue;
    Json newValue;
};

// Key-value observation of named properties. The object announces its own changes with
// didChangeValueForKey(); observers hear them on the thread where the change happened.
class KeyValueObservable {
public:
    using Handler = std::function<void(const KeyValueChange&)>;
    using Token = std::uint64_t;

    KeyValueObservable() = default;
    KeyValueObservable(const KeyValueObservable&) = delete;
    KeyValueObservable& operator=(const KeyValueObservable&) = delete;
    virtual ~KeyValueObservable() = default;

    // The registration lasts as long as the returned observation; it may outlive the object.
    Observation observe(std::string key, Handler handler);

    // Registrations removed by hand.
    Token addObserver(std::string key, Handler handler);
    void removeObserver(Token token);
    size_t observerCount(const std::string& key) const;

protected:
    void didChangeValueForKey(const std::string& key, const Json& oldValue, const Json& newValue);

private:
    struct Registration {
        Token token;
        std::string key;
        std::shared_ptr<Handler> handler;
    };
    // Shared with the observations, which may outlive the object.
    struct Registry {
        std::mutex mutex;
        std::vector<Registration> registrations;
        Token nextToken { 1 };
        void remove(Token token);
    };
    std::shared_ptr<Registry> m_registry { std::make_shared<Registry>() };
};

}
