#pragma once

#include <filesystem>
#include <string>

namespace platform::calendar {

// A calendar of the device: its title, a stable identifier, and the iCalendar file that holds its
// events.
class Calendar {
public:
    Calendar(std::string title, std::string calendarIdentifier, std::filesystem::path file)
        : m_title(std::move(title))
        , m_calendarIdentifier(std::move(calendarIdentifier))
        , m_file(std::move(file))
    {
    }

    const std::string& title() const { return m_title; }
    const std::string& calendarIdentifier() const { return m_calendarIdentifier; }
    const std::filesystem::path& file() const { return m_file; }

private:
    std::string m_title;
    std::string m_calendarIdentifier;
    std::filesystem::path m_file;
};

}
