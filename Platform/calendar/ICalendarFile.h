#pragma once

#include "Platform/calendar/Event.h"
#include "Platform/foundation/Error.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::calendar {

// One calendar's iCalendar file (RFC 5545), read and written through libical. Event times are
// written as wall-clock times of the event's zone, with the zone's VTIMEZONE in the file, or in
// GMT for an event without a zone (or with a zone libical does not know).
class ICalendarFile {
public:
    ICalendarFile(std::filesystem::path file, std::string calendarName);

    // The events of the file, in file order, the first 500 of them; an absent file has none. The
    // file is read as every store reads its file (foundation::readStoredFile: without blocking, a
    // regular file only, at most 1 MiB). Nothing, with the error, when it cannot be read (logged)
    // or is not iCalendar. A time that the clock cannot count (before 1678 or after 2262) reads as
    // none.
    std::optional<std::vector<Event>> readEvents(foundation::OptionalError* error) const;

    // Adds the events to the file, each replacing an event of the same identifier, and writes
    // it atomically. A file that is not iCalendar is first moved aside under a name of its own and
    // the move logged; when it cannot be moved, or cannot be read at all (no regular file, larger
    // than 1 MiB, a failed read), nothing is written, and neither is a file that would be larger
    // than 1 MiB. False, with the error, when nothing was written.
    bool writeEvents(const std::vector<std::shared_ptr<Event>>& events, foundation::OptionalError* error) const;

    const std::filesystem::path& path() const { return m_file; }

private:
    std::filesystem::path m_file;
    std::string m_calendarName;
};

}
