/*
 * Reads and writes one calendar's iCalendar file through libical, which is loaded on first use and
 * reached only through ical(). Each public method calls usable() before its first libical call, so
 * every later call and every Component deleter has loaded functions to run. Reading parses the
 * file into a VCALENDAR and turns each VEVENT's UID, SUMMARY, DTSTART and DTEND into an Event.
 * Writing parses the existing file (or starts a new calendar), replaces events by UID, adds each
 * zone's VTIMEZONE once and writes the whole text back. Every error is given in the file-write
 * domain, with the path.
 */
#include "Platform/calendar/ICalendarFile.h"

#include "Platform/calendar/EventStore.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/SharedLibrary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <libical/ical.h>

namespace platform::calendar {

namespace {

using foundation::Date;
using foundation::Error;
using foundation::OptionalError;

// libical is loaded when a calendar file is first read or written: a program that keeps no
// calendar never maps it, nor the ICU that it links. Every function this file calls is resolved
// once; the header gives the types.
#define ZUMI_LIBICAL_FUNCTIONS(X) \
    X(icalcomponent_add_component) X(icalcomponent_add_property) X(icalcomponent_as_ical_string_r) X(icalcomponent_free) \
    X(icalcomponent_get_first_component) X(icalcomponent_get_first_property) X(icalcomponent_get_next_component) X(icalcomponent_get_summary) \
    X(icalcomponent_get_uid) X(icalcomponent_isa) X(icalcomponent_new) X(icalcomponent_new_clone) \
    X(icalcomponent_remove_component) X(icalparameter_get_tzid) X(icalparameter_new_tzid) X(icalparser_parse_string) \
    X(icalproperty_add_parameter) X(icalproperty_get_first_parameter) X(icalproperty_get_tzid) X(icalproperty_get_value_as_string) \
    X(icalproperty_new_calscale) X(icalproperty_new_dtend) X(icalproperty_new_dtstamp) X(icalproperty_new_dtstart) \
    X(icalproperty_new_prodid) X(icalproperty_new_summary) X(icalproperty_new_uid) X(icalproperty_new_version) \
    X(icalproperty_new_x) X(icalproperty_set_tzid) X(icalproperty_set_x_name) X(icaltime_from_string) \
    X(icaltime_null_time) X(icaltimezone_get_builtin_timezone) X(icaltimezone_get_component) X(icaltimezone_truncate_vtimezone)

// One pointer per listed function, typed from the header's declaration and null until it is
// resolved.
struct Ical {
#define ZUMI_DECLARE(function) decltype(&::function) function = nullptr;
    ZUMI_LIBICAL_FUNCTIONS(ZUMI_DECLARE)
#undef ZUMI_DECLARE
};

// The library's soname carries the major version of the headers.
constexpr const char* libicalName = "libical.so.3";
// Building against headers of another major version fails here, rather than loading a library
// whose functions may differ.
static_assert(ICAL_MAJOR_VERSION == 3, "the library's name follows the headers' major version");

std::optional<Ical> loadIcal(std::string& why)
{
// Each function becomes one resolve joined by &&, and the chain ends in true, so resolution stops
// at the first name that cannot be found and why keeps that reason; the lambda's result tells load
// whether the whole set resolved.
#define ZUMI_RESOLVE(function) shared.resolve(functions.function, #function, why) &&
    return foundation::SharedLibrary::load<Ical>(libicalName, why, [&](auto& shared, Ical& functions) { return ZUMI_LIBICAL_FUNCTIONS(ZUMI_RESOLVE) true; });
#undef ZUMI_RESOLVE
}
#undef ZUMI_LIBICAL_FUNCTIONS

struct LoadedIcal {
    std::optional<Ical> functions;
    std::string why;
};

// libical, loaded at the first use and kept for the process's life.
const LoadedIcal& loadedIcal()
{
    // A function-local static is initialised once, even with concurrent first callers; a failed
    // load is kept as well, so it is not retried and its why is given on every later use.
    static const LoadedIcal loaded = [] {
        LoadedIcal result;
        result.functions = loadIcal(result.why);
        return result;
    }();
    return loaded;
}

// libical's functions, once a caller has made sure that they loaded (see usable()).
const Ical& ical()
{
    // Dereferences without a check, so it is only valid once usable() has returned true.
    return *loadedIcal().functions;
}

// Frees through the loaded library, so a Component may only be made after usable() has succeeded.
struct ComponentFree {
    void operator()(icalcomponent* component) const { ical().icalcomponent_free(component); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

constexpr const char* productId = "-//Zumi//Calendar 1.0//EN";
// The most events read from one file; any beyond them are left unread. Each of their times costs a
// date parse: a thousand of them take seconds on a slow machine.
constexpr size_t maximumEvents = 500;
constexpr const char* wallClockPattern = "yyyyMMdd'T'HHmmss";

// Reads report their failures here too, so every error carries the file-write domain,
// FileWriteUnknownError and the path under NSFilePath.
void fail(OptionalError* error, const std::string& description, const std::filesystem::path& file)
{
    if (error)
        *error = Error { FileErrorDomain, FileWriteUnknownError, { { foundation::LocalizedDescriptionKey, description }, { "NSFilePath", file.string() } } };
}

// Whether libical is loaded; when it cannot be, the file is not touched, and that is logged and
// given as the error.
bool usable(const std::filesystem::path& file, const char* what, foundation::OptionalError* error)
{
    // The load result is shared, so once the library has failed to load, every later read and
    // write fails the same way, each one logged.
    auto& loaded = loadedIcal();
    if (loaded.functions)
        return true;
    foundation::log("Calendar: " + file.string() + " is not " + what + ": " + loaded.why);
    fail(error, "The calendar file " + file.string() + " cannot be " + what + ": " + loaded.why + ".", file);
    return false;
}

Component newCalendar(const std::string& name)
{
    // VERSION, PRODID and CALSCALE are set only on a new calendar; a parsed file keeps its own.
    Component calendar(ical().icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    ical().icalcomponent_add_property(calendar.get(), ical().icalproperty_new_version("2.0"));
    ical().icalcomponent_add_property(calendar.get(), ical().icalproperty_new_prodid(productId));
    ical().icalcomponent_add_property(calendar.get(), ical().icalproperty_new_calscale("GREGORIAN"));
    // The name goes in as an X property whose name is then set to X-WR-CALNAME.
    icalproperty* calendarName = ical().icalproperty_new_x(name.c_str());
    ical().icalproperty_set_x_name(calendarName, "X-WR-CALNAME");
    ical().icalcomponent_add_property(calendar.get(), calendarName);
    return calendar;
}

// The file as a calendar component, or nothing when it is not one (or cannot be read).
Component parse(const std::string& text)
{
    // Text that libical cannot parse gives null; a root of any other kind is freed by Component
    // when the function returns.
    Component root(ical().icalparser_parse_string(text.c_str()));
    if (!root || ical().icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        return nullptr;
    return root;
}

// The zone's time-zone component, trimmed to the rules from 1970 on and named by its Olson id;
// nothing when libical does not know the zone.
Component timeZoneComponent(const std::string& zone)
{
    // Null for a zone id that libical's built-in zones lack; writeEvents then writes that event in
    // GMT.
    icaltimezone* builtin = ical().icaltimezone_get_builtin_timezone(zone.c_str());
    if (!builtin)
        return nullptr;
    icalcomponent* source = ical().icaltimezone_get_component(builtin);
    if (!source)
        return nullptr;
    // Cloned because the built-in zone keeps its own component; the clone passes to the calendar
    // once it is added.
    Component component(ical().icalcomponent_new_clone(source));
    ical().icaltimezone_truncate_vtimezone(component.get(), ical().icaltime_from_string("19700101T000000Z"), ical().icaltime_null_time(), 0);
    // Setting the TZID to the given id makes it match the TZID parameter that timeProperty writes
    // and the id that hasTimeZone compares.
    if (icalproperty* tzid = ical().icalcomponent_get_first_property(component.get(), ICAL_TZID_PROPERTY))
        ical().icalproperty_set_tzid(tzid, zone.c_str());
    return component;
}

bool hasTimeZone(icalcomponent* calendar, const std::string& zone)
{
    // Checks every VTIMEZONE already in the file, so a zone written by an earlier save is not
    // added a second time.
    for (auto* c = ical().icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); c;
        c = ical().icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* tzid = ical().icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        if (tzid && ical().icalproperty_get_tzid(tzid) && zone == ical().icalproperty_get_tzid(tzid))
            return true;
    }
    return false;
}

void removeEvent(icalcomponent* calendar, const std::string& uid)
{
    for (auto* c = ical().icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); c;) {
        // The next event is taken before c is removed and freed, so the walk never steps on from a
        // freed component; every event with the UID is removed, not only the first.
        auto* next = ical().icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT);
        const char* existing = ical().icalcomponent_get_uid(c);
        if (existing && uid == existing) {
            ical().icalcomponent_remove_component(calendar, c);
            ical().icalcomponent_free(c);
        }
        c = next;
    }
}

icaltimetype gmtTime(Date date)
{
    // Formats the date as a UTC wall-clock time with a literal Z, which libical reads as a UTC
    // time.
    return ical().icaltime_from_string(foundation::formatDate(date, std::string(wallClockPattern) + "'Z'", "en_US_POSIX", "UTC").c_str());
}

// A DTSTART or DTEND property: the wall-clock time in the zone, or GMT without one.
icalproperty* timeProperty(icalproperty_kind kind, Date date, const std::optional<std::string>& zone)
{
    // With a zone, the date is formatted as that zone's wall-clock time without Z, so it has its
    // meaning only together with the TZID parameter added below.
    icaltimetype time = zone ? ical().icaltime_from_string(foundation::formatDate(date, wallClockPattern, "en_US_POSIX", *zone).c_str()) : gmtTime(date);
    icalproperty* property = kind == ICAL_DTSTART_PROPERTY ? ical().icalproperty_new_dtstart(time) : ical().icalproperty_new_dtend(time);
    if (zone)
        ical().icalproperty_add_parameter(property, ical().icalparameter_new_tzid(zone->c_str()));
    return property;
}

Component eventComponent(const Event& event, const std::optional<std::string>& zone)
{
    Component component(ical().icalcomponent_new(ICAL_VEVENT_COMPONENT));
    // An event without an identifier gets an empty UID.
    ical().icalcomponent_add_property(component.get(), ical().icalproperty_new_uid(event.eventIdentifier().value_or("").c_str()));
    // DTSTAMP is the time of writing, so rewriting an unchanged event still changes this value.
    ical().icalcomponent_add_property(component.get(), ical().icalproperty_new_dtstamp(gmtTime(dispatch::now())));
    ical().icalcomponent_add_property(component.get(), ical().icalproperty_new_summary(event.title().c_str()));
    // Both dates are dereferenced, so the caller must make sure that the event has a start and an
    // end.
    ical().icalcomponent_add_property(component.get(), timeProperty(ICAL_DTSTART_PROPERTY, *event.startDate(), zone));
    ical().icalcomponent_add_property(component.get(), timeProperty(ICAL_DTEND_PROPERTY, *event.endDate(), zone));
    return component;
}

// A DTSTART or DTEND value as a date, and the zone it names.
std::optional<Date> readTime(icalcomponent* event, icalproperty_kind kind, std::optional<std::string>& zone)
{
    icalproperty* property = ical().icalcomponent_get_first_property(event, kind);
    if (!property)
        return std::nullopt;
    const char* value = ical().icalproperty_get_value_as_string(property);
    if (!value)
        return std::nullopt;
    std::string text = value;
    icalparameter* tzid = ical().icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
    // A value ending in Z is UTC: the Z is dropped, the zone is cleared and the rest is parsed as
    // UTC, whatever TZID parameter is present.
    if (!text.empty() && text.back() == 'Z') {
        text.pop_back();
        zone.reset();
        return foundation::parseDate(text, wallClockPattern, "en_US_POSIX", "UTC");
    }
    if (tzid && ical().icalparameter_get_tzid(tzid))
        zone = ical().icalparameter_get_tzid(tzid);
    // A floating time or a whole day counts in the device's zone.
    const std::string inZone = zone.value_or(foundation::defaultTimeZone());
    // An eight-character value is a date with no time and is parsed with the day pattern; any
    // other length is parsed as a wall-clock time.
    if (text.size() == 8)
        return foundation::parseDate(text, "yyyyMMdd", "en_US_POSIX", inZone);
    return foundation::parseDate(text, wallClockPattern, "en_US_POSIX", inZone);
}

std::string serialise(icalcomponent* calendar)
{
    // The _r call returns text that the caller owns, freed here with std::free; a null result
    // becomes an empty string.
    char* text = ical().icalcomponent_as_ical_string_r(calendar);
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
    auto stored = foundation::readStoredFile(m_file);
    // An absent file is handled before usable(), so reading a calendar that was never written
    // neither loads libical nor fails when libical is missing.
    if (stored.status == foundation::StoredFile::Status::Absent)
        return events;
    if (!usable(m_file, "read", error))
        return std::nullopt;
    // An unreadable file is reported but left where it is; readEvents never moves or writes a
    // file.
    if (stored.status == foundation::StoredFile::Status::Unreadable) {
        foundation::log("Calendar: " + m_file.string() + " cannot be read (" + stored.problem + "); it is kept as it is");
        fail(error, "The calendar file " + m_file.string() + " cannot be read (" + stored.problem + ").", m_file);
        return std::nullopt;
    }
    Component root = parse(stored.bytes);
    if (!root) {
        fail(error, "The calendar file " + m_file.string() + " is not an iCalendar file.", m_file);
        return std::nullopt;
    }
    for (auto* c = ical().icalcomponent_get_first_component(root.get(), ICAL_VEVENT_COMPONENT); c;
        c = ical().icalcomponent_get_next_component(root.get(), ICAL_VEVENT_COMPONENT)) {
        // The check runs before each event, so the log and the stop happen only when a 501st
        // VEVENT exists.
        if (events.size() == maximumEvents) {
            foundation::log("Calendar: " + m_file.string() + " holds more than " + std::to_string(maximumEvents) + " events; only the first are read");
            break;
        }
        Event event;
        if (const char* uid = ical().icalcomponent_get_uid(c))
            event.setEventIdentifier(std::string(uid));
        if (const char* summary = ical().icalcomponent_get_summary(c))
            event.setTitle(summary);
        std::optional<std::string> zone;
        // The start's zone becomes the event's zone; the end's zone is only used to parse the end
        // and is then dropped.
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
    if (!usable(m_file, "written", error))
        return false;
    std::error_code fileError;
    // The folder is made before anything is read, so a first save into a fresh data folder can
    // write; a folder that already exists is not an error.
    std::filesystem::create_directories(m_file.parent_path(), fileError);
    if (fileError) {
        fail(error, "The calendar folder " + m_file.parent_path().string() + " cannot be made: " + fileError.message(), m_file);
        return false;
    }

    Component root;
    auto stored = foundation::readStoredFile(m_file);
    if (stored.status == foundation::StoredFile::Status::Unreadable) {
        // What is no calendar file (a FIFO, a device, a folder, one too large) or a read that
        // failed says nothing of the content: it stays, and nothing is written over it.
        foundation::log("Calendar: " + m_file.string() + " cannot be read (" + stored.problem + "); it is kept and nothing is written");
        fail(error, "The calendar file " + m_file.string() + " cannot be read (" + stored.problem + ").", m_file);
        return false;
    }
    // An absent file leaves root empty, so a new calendar is made below; a parsed file keeps its
    // other events and zones.
    if (stored.status == foundation::StoredFile::Status::Read) {
        root = parse(stored.bytes);
        if (!root) {
            // Keep what is there for a person to look at; the calendar starts anew beside it.
            auto aside = foundation::moveAside(m_file, "damaged");
            if (!aside) {
                foundation::log("Calendar: " + m_file.string() + " is not an iCalendar file and cannot be moved aside (" + std::strerror(errno) + "); nothing written");
                fail(error, "The calendar file " + m_file.string() + " cannot be read or moved aside.", m_file);
                return false;
            }
            foundation::log("Calendar: " + m_file.string() + " is not an iCalendar file; moved aside to " + aside->string());
        }
    }
    if (!root)
        root = newCalendar(m_calendarName);

    for (auto& event : events) {
        // The zone is copied so that it can be cleared for this write alone when libical does not
        // know it; the Event keeps its own zone.
        std::optional<std::string> zone = event->timeZone();
        if (zone && !hasTimeZone(root.get(), *zone)) {
            if (auto component = timeZoneComponent(*zone))
                ical().icalcomponent_add_component(root.get(), component.release());
            else
                zone.reset();
        }
        // Removing by UID first makes saving a known event replace it rather than add a second
        // copy.
        removeEvent(root.get(), event->eventIdentifier().value_or(""));
        ical().icalcomponent_add_component(root.get(), eventComponent(*event, zone).release());
    }

    // The whole calendar is serialised and handed over in one call; an errno of EFBIG sets the
    // size limit apart from the other write failures.
    if (!foundation::writeStoredFile(m_file, serialise(root.get()))) {
        if (errno == EFBIG) {
            foundation::log("Calendar: the events would make " + m_file.string() + " larger than " + std::to_string(foundation::maximumStoredFileSize) + " bytes; nothing written");
            fail(error, "The calendar file " + m_file.string() + " would be too large.", m_file);
        } else {
            fail(error, "The calendar file " + m_file.string() + " cannot be written.", m_file);
        }
        return false;
    }
    return true;
}

}
