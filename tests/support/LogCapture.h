#pragma once

#include "Platform/foundation/Log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

// Captures the system log while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> entries() const;
    bool contains(std::string_view fragment) const;
    // Entries that hold the fragment.
    size_t count(std::string_view fragment) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_entries;
    platform::foundation::LogSink m_previous;
};

}
