#include "Platform/calendar/ICalendarFile.h"

#include "Platform/calendar/EventStore.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <libical/ical.h>

namespace platform::calendar {

namespace {

using foundation::Date;
using foundation::Error;
using foundation::OptionalError;

struct ComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

constexpr const char* productId = "-//Zumi//Calendar 1.0//EN";
// The kit writes a few hundred bytes per event. A larger file is not one the kit wrote, and reading
// it would hold the main thread for seconds: it is refused.
constexpr size_t maximumFileSize = 1024 * 1024;
// The most events read from one file; any beyond them are left unread. Each of their times costs a
// date parse: a thousand of them take seconds on a slow machine.
constexpr size_t maximumEvents = 500;
constexpr const char* wallClockPattern = "yyyyMMdd'T'HHmmss";

void fail(OptionalError* error, const std::string& description, const std::filesystem::path& file)
{
    if (error)
        *error = Error { FileErrorDomain, FileWriteUnknownError, { { foundation::LocalizedDescriptionKey, description }, { "NSFilePath", file.string() } } };
}

Component newCalendar(const std::string& name)
{
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(productId));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
    icalproperty* calendarName = icalproperty_new_x(name.c_str());
    icalproperty_set_x_name(calendarName, "X-WR-CALNAME");
    icalcomponent_add_property(calendar.get(), calendarName);
    return calendar;
}

// The file as a calendar component, or nothing when it is not one (or cannot be read).
Component parse(const std::string& text)
{
    Component root(icalparser_parse_string(text.c_str()));
    if (!root || icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        return nullptr;
    return root;
}

// The zone's time-zone component, trimmed to the rules from 1970 on and named by its Olson id;
// nothing when libical does not know the zone.
Component timeZoneComponent(const std::string& zone)
{
    icaltimezone* builtin = icaltimezone_get_builtin_timezone(zone.c_str());
    if (!builtin)
        return nullptr;
    icalcomponent* source = icaltimezone_get_component(builtin);
    if (!source)
        return nullptr;
    Component component(icalcomponent_new_clone(source));
    icaltimezone_truncate_vtimezone(component.get(), icaltime_from_string("19700101T000000Z"), icaltime_null_time(), 0);
    if (icalproperty* tzid = icalcomponent_get_first_property(component.get(), ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(tzid, zone.c_str());
    return component;
}

bool hasTimeZone(icalcomponent* calendar, const std::string& zone)
{
    for (auto* c = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); c;
        c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* tzid = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        if (tzid && icalproperty_get_tzid(tzid) && zone == icalproperty_get_tzid(tzid))
            return true;
    }
    return false;
}

void removeEvent(icalcomponent* calendar, const std::string& uid)
{
    for (auto* c = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;) {
        auto* next = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT);
        const char* existing = icalcomponent_get_uid(c);
        if (existing && uid == existing) {
            icalcomponent_remove_component(calendar, c);
            icalcomponent_free(c);
        }
        c = next;
    }
}

icaltimetype gmtTime(Date date)
{
    return icaltime_from_string(foundation::formatDate(date, std::string(wallClockPattern) + "'Z'", "en_US_POSIX", "UTC").c_str());
}

// A DTSTART or DTEND property: the wall-clock time in the zone, or GMT without one.
icalproperty* timeProperty(icalproperty_kind kind, Date date, const std::optional<std::string>& zone)
{
    icaltimetype time = zone ? icaltime_from_string(foundation::formatDate(date, wallClockPattern, "en_US_POSIX", *zone).c_str()) : gmtTime(date);
    icalproperty* property = kind == ICAL_DTSTART_PROPERTY ? icalproperty_new_dtstart(time) : icalproperty_new_dtend(time);
    if (zone)
        icalproperty_add_parameter(property, icalparameter_new_tzid(zone->c_str()));
    return property;
}

Component eventComponent(const Event& event, const std::optional<std::string>& zone)
{
    Component component(icalcomponent_new(ICAL_VEVENT_COMPONENT));
    icalcomponent_add_property(component.get(), icalproperty_new_uid(event.eventIdentifier().value_or("").c_str()));
    icalcomponent_add_property(component.get(), icalproperty_new_dtstamp(gmtTime(dispatch::now())));
    icalcomponent_add_property(component.get(), icalproperty_new_summary(event.title().c_str()));
    icalcomponent_add_property(component.get(), timeProperty(ICAL_DTSTART_PROPERTY, *event.startDate(), zone));
    icalcomponent_add_property(component.get(), timeProperty(ICAL_DTEND_PROPERTY, *event.endDate(), zone));
    return component;
}

// A DTSTART or DTEND value as a date, and the zone it names.
std::optional<Date> readTime(icalcomponent* event, icalproperty_kind kind, std::optional<std::string>& zone)
{
    icalproperty* property = icalcomponent_get_first_property(event, kind);
    if (!property)
        return std::nullopt;
    const char* value = icalproperty_get_value_as_string(property);
    if (!value)
        return std::nullopt;
    std::string text = value;
    icalparameter* tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    if (!text.empty() && text.back() == 'Z') {
        text.pop_back();
        zone.reset();
        return foundation::parseDate(text, wallClockPattern, "en_US_POSIX", "UTC");
    }
    if (tzid && icalparameter_get_tzid(tzid))
        zone = icalparameter_get_tzid(tzid);
    // A floating time or a whole day counts in the device's zone.
    const std::string inZone = zone.value_or(foundation::defaultTimeZone());
    if (text.size() == 8)
        return foundation::parseDate(text, "yyyyMMdd", "en_US_POSIX", inZone);
    return foundation::parseDate(text, wallClockPattern, "en_US_POSIX", inZone);
}

std::string serialise(icalcomponent* calendar)
{
    char* text = icalcomponent_as_ical_string_r(calendar);
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

}

ICalendarFile::ICalendarFile(std::filesystem::path file, std::string calendarName)
    : m_file(std::move(file))
    , m_calendarName(std::move(calendarName))
{
}

std::optional<std::vector<Event>> ICalendarFile::readEvents(OptionalError* error) const
{
    std::vector<Event> events;
    std::error_code ignored;
    if (!std::filesystem::exists(m_file, ignored))
        return events;
    auto bytes = foundation::readFile(m_file, maximumFileSize);
    if (!bytes && errno == EFBIG) {
        foundation::log("Calendar: " + m_file.string() + " is larger than " + std::to_string(maximumFileSize) + " bytes; it is not read");
        fail(error, "The calendar file " + m_file.string() + " is too large to be read.", m_file);
        return std::nullopt;
    }
    Component root = bytes ? parse(*bytes) : nullptr;
    if (!root) {
        fail(error, "The calendar file " + m_file.string() + " is not an iCalendar file.", m_file);
        return std::nullopt;
    }
    for (auto* c = icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
        c = icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        if (events.size() == maximumEvents) {
            foundation::log("Calendar: " + m_file.string() + " holds more than " + std::to_string(maximumEvents) + " events; only the first are read");
            break;
        }
        Event event;
        if (const char* uid = icalcomponent_get_uid(c))
            event.setEventIdentifier(std::string(uid));
        if (const char* summary = icalcomponent_get_summary(c))
            event.setTitle(summary);
        std::optional<std::string> zone;
        event.setStartDate(readTime(c, ICAL_DTSTART_PROPERTY, zone));
        event.setTimeZone(zone);
        std::optional<std::string> endZone;
        event.setEndDate(readTime(c, ICAL_DTEND_PROPERTY, endZone));
        events.push_back(std::move(event));
    }
    return events;
}

bool ICalendarFile::writeEvents(const std::vector<std::shared_ptr<Event>>& events, OptionalError* error) const
{
    std::error_code fileError;
    std::filesystem::create_directories(m_file.parent_path(), fileError);
    if (fileError) {
        fail(error, "The calendar folder " + m_file.parent_path().string() + " cannot be made: " + fileError.message(), m_file);
        return false;
    }

    Component root;
    if (std::filesystem::exists(m_file, fileError)) {
        auto bytes = foundation::readFile(m_file, maximumFileSize);
        int readError = bytes ? 0 : errno;
        if (!bytes && readError != EFBIG) {
            // A read that failed says nothing of the content: the file stays, and nothing is
            // written over it.
            foundation::log("Calendar: " + m_file.string() + " cannot be read (" + std::strerror(readError) + "); nothing written");
            fail(error, "The calendar file " + m_file.string() + " cannot be read.", m_file);
            return false;
        }
        root = bytes ? parse(*bytes) : nullptr;
        if (!root) {
            // Keep what is there for a person to look at; the calendar starts anew beside it.
            std::string why = bytes ? "is not an iCalendar file" : "is larger than " + std::to_string(maximumFileSize) + " bytes";
            auto aside = foundation::moveAside(m_file, "damaged");
            if (!aside) {
                foundation::log("Calendar: " + m_file.string() + " " + why + " and cannot be moved aside (" + std::strerror(errno) + "); nothing written");
                fail(error, "The calendar file " + m_file.string() + " cannot be read or moved aside.", m_file);
                return false;
            }
            foundation::log("Calendar: " + m_file.string() + " " + why + "; moved aside to " + aside->string());
        }
    }
    if (!root)
        root = newCalendar(m_calendarName);

    for (auto& event : events) {
        std::optional<std::string> zone = event->timeZone();
        if (zone && !hasTimeZone(root.get(), *zone)) {
            if (auto component = timeZoneComponent(*zone))
                icalcomponent_add_component(root.get(), component.release());
            else
                zone.reset();
        }
        removeEvent(root.get(), event->eventIdentifier().value_or(""));
        icalcomponent_add_component(root.get(), eventComponent(*event, zone).release());
    }

    if (!foundation::writeFileAtomically(m_file, serialise(root.get()), 0600)) {
        fail(error, "The calendar file " + m_file.string() + " cannot be written.", m_file);
        return false;
    }
    return true;
}

}
