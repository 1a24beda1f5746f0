#pragma once

#include "Platform/foundation/Log.h"

#include <memory>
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
    // Shared with the sink, which a thread may still be running when the capture ends (a late
    // line of a request that outlived its test lands here and is dropped with it).
    struct Entries {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Entries> m_entries = std::make_shared<Entries>();
    platform::foundation::LogSink m_previous;
};

}
