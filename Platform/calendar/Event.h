#pragma once

#include "Platform/foundation/Dates.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::calendar {

class Calendar;
class EventStore;

// An event of a calendar: a title, a start and an end, the time zone its times are kept in, and
// the calendar it belongs to. It gets its identifier when a store saves it.
class Event {
public:
    static std::shared_ptr<Event> eventWithEventStore(EventStore& store);

    const std::string& title() const { return m_title; }
    void setTitle(std::string title) { m_title = std::move(title); }
    const std::optional<foundation::Date>& startDate() const { return m_startDate; }
    void setStartDate(std::optional<foundation::Date> date) { m_startDate = date; }
    const std::optional<foundation::Date>& endDate() const { return m_endDate; }
    void setEndDate(std::optional<foundation::Date> date) { m_endDate = date; }
    // An Olson id ("America/New_York"); nothing keeps the times in GMT.
    const std::optional<std::string>& timeZone() const { return m_timeZone; }
    void setTimeZone(std::optional<std::string> zone) { m_timeZone = std::move(zone); }
    std::shared_ptr<Calendar> calendar() const { return m_calendar; }
    void setCalendar(std::shared_ptr<Calendar> calendar) { m_calendar = std::move(calendar); }

    // Nothing until the event has been saved.
    const std::optional<std::string>& eventIdentifier() const { return m_eventIdentifier; }
    void setEventIdentifier(std::optional<std::string> identifier) { m_eventIdentifier = std::move(identifier); }

private:
    std::string m_title;
    std::optional<foundation::Date> m_startDate;
    std::optional<foundation::Date> m_endDate;
    std::optional<std::string> m_timeZone;
    std::shared_ptr<Calendar> m_calendar;
    std::optional<std::string> m_eventIdentifier;
};

}
