/*
 * Swaps in a log sink that appends each line to a mutex-guarded list, and puts the previous sink
 * back when destroyed; reads and clear() lock the same mutex.
 */
#include "LogCapture.h"

#include <algorithm>

namespace testsupport {

LogCapture::LogCapture()
{
    // The sink holds its own copy of the shared_ptr, so a late line still finds the list alive.
    m_previous = platform::foundation::setLogSink([entries = m_entries](std::string_view entry) {
        std::lock_guard lock(entries->mutex);
        entries->lines.emplace_back(entry);
    });
}

LogCapture::~LogCapture()
{
    platform::foundation::setLogSink(std::move(m_previous));
}

std::vector<std::string> LogCapture::entries() const
{
    std::lock_guard lock(m_entries->mutex);
    return m_entries->lines;
}

bool LogCapture::contains(std::string_view fragment) const
{
    return count(fragment) > 0;
}

size_t LogCapture::count(std::string_view fragment) const
{
    std::lock_guard lock(m_entries->mutex);
    return std::count_if(m_entries->lines.begin(), m_entries->lines.end(), [&](auto& e) { return e.find(fragment) != std::string::npos; });
}

void LogCapture::clear()
{
    std::lock_guard lock(m_entries->mutex);
    m_entries->lines.clear();
}

}
