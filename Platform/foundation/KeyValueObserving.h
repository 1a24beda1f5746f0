#pragma once

#include "Platform/foundation/Json.h"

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

    virtual ~KeyValueObservable() = default;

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
    mutable std::mutex m_kvoMutex;
    std::vector<Registration> m_kvoRegistrations;
    Token m_kvoNextToken { 1 };
};

}
