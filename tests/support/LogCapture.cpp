#include "LogCapture.h"

#include <algorithm>

namespace testsupport {

LogCapture::LogCapture()
{
    m_previous = platform::foundation::setLogSink([this](std::string_view entry) {
        std::lock_guard lock(m_mutex);
        m_entries.emplace_back(entry);
    });
}

LogCapture::~LogCapture()
{
    platform::foundation::setLogSink(std::move(m_previous));
}

std::vector<std::string> LogCapture::entries() const
{
    std::lock_guard lock(m_mutex);
    return m_entries;
}

bool LogCapture::contains(std::string_view fragment) const
{
    return count(fragment) > 0;
}

size_t LogCapture::count(std::string_view fragment) const
{
    std::lock_guard lock(m_mutex);
    return std::count_if(m_entries.begin(), m_entries.end(), [&](auto& e) { return e.find(fragment) != std::string::npos; });
}

void LogCapture::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

}
