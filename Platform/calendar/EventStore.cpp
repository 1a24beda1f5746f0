/*
 * Keeps calendar events in iCalendar files, one file per calendar. saveEvent checks access and
 * dates, gives a new event a UUID identifier and adds it to a pending list. commit, run by
 * saveEvent when asked or later by the caller, writes the pending events grouped by their
 * calendar's file. Access comes from the device configuration, and eventsInCalendar reads a
 * calendar's file back into events tied to that calendar.
 */
#include "Platform/calendar/EventStore.h"

#include "Platform/calendar/ICalendarFile.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Uuid.h"

#include <algorithm>
#include <map>

namespace platform::calendar {

namespace {

using foundation::Error;
using foundation::OptionalError;

// Fills the error only when the caller passed one, and returns false so each check can return its
// result.
bool fail(OptionalError* error, long code, const std::string& description)
{
    if (error)
        *error = Error { ErrorDomain, code, { { foundation::LocalizedDescriptionKey, description } } };
    return false;
}

}

AuthorizationStatus EventStore::authorizationStatusForEntityType(EntityType)
{
    return device::authorizationStatus<AuthorizationStatus>(device::current().calendarAuthorization);
}

void EventStore::requestAccessToEntityType(EntityType, AccessCompletion completion)
{
    bool granted = false;
    // A status still NotDetermined is settled here to Authorized or Denied, as grantsCalendar
    // says, so later status queries see that answer; a settled status stays as it is.
    device::configure([&](device::Configuration& c) {
        if (c.calendarAuthorization == device::Authorization::NotDetermined)
            c.calendarAuthorization = c.grantsCalendar ? device::Authorization::Authorized : device::Authorization::Denied;
        granted = c.calendarAuthorization == device::Authorization::Authorized;
    });
    // The answer goes to the completion through the system queue with no error; a null completion
    // is skipped.
    dispatch::Queue::system().async([granted, completion = std::move(completion)]() mutable {
        if (completion)
            std::move(completion)(granted, std::nullopt);
    });
}

std::filesystem::path EventStore::calendarsDirectory()
{
    return foundation::dataDirectory() / "Calendars";
}

std::shared_ptr<Calendar> EventStore::defaultCalendarForNewEvents()
{
    if (!m_defaultCalendar)
        m_defaultCalendar = std::make_shared<Calendar>("Calendar", "default", calendarsDirectory() / "Calendar.ics");
    return m_defaultCalendar;
}

bool EventStore::saveEvent(const std::shared_ptr<Event>& event, Span, bool commit, OptionalError* error)
{
    // Checked in this order, so the first failing check gives the error code; an end equal to the
    // start passes.
    if (authorizationStatusForEntityType(EntityType::Event) != AuthorizationStatus::Authorized)
        return fail(error, ErrorEventStoreNotAuthorized, "The app has no access to the calendar.");
    if (!event || !event->calendar())
        return fail(error, ErrorNoCalendar, "The event has no calendar.");
    if (!event->startDate())
        return fail(error, ErrorNoStartDate, "The event has no start date.");
    if (!event->endDate())
        return fail(error, ErrorNoEndDate, "The event has no end date.");
    if (*event->endDate() < *event->startDate())
        return fail(error, ErrorDatesInverted, "The event ends before it starts.");

    bool isNew = !event->eventIdentifier();
    if (isNew)
        event->setEventIdentifier(foundation::makeUuidString());
    // Saving the same event again does not pend it twice, and it keeps its identifier.
    if (std::find(m_pending.begin(), m_pending.end(), event) == m_pending.end())
        m_pending.push_back(event);
    if (!commit || this->commit(error))
        return true;
    // On a failed commit the event leaves the pending list and a new event loses its identifier,
    // so it reads as unsaved again.
    m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), event), m_pending.end());
    if (isNew)
        event->setEventIdentifier(std::nullopt);
    return false;
}

bool EventStore::commit(OptionalError* error)
{
    std::map<std::filesystem::path, std::vector<std::shared_ptr<Event>>> byFile;
    std::map<std::filesystem::path, std::string> names;
    for (auto& event : m_pending) {
        byFile[event->calendar()->file()].push_back(event);
        // When several calendars share a file, the calendar of the last such pending event gives
        // the name.
        names[event->calendar()->file()] = event->calendar()->title();
    }
    for (auto& [file, events] : byFile) {
        // A failure stops the loop: events of files already written have left the pending list,
        // and the rest stay pending.
        if (!ICalendarFile(file, names[file]).writeEvents(events, error))
            return false;
        // Written: these no longer wait for a commit.
        for (auto& event : events)
            m_pending.erase(std::remove(m_pending.begin(), m_pending.end(), event), m_pending.end());
    }
    return true;
}

void EventStore::reset()
{
    m_pending.clear();
}

std::vector<std::shared_ptr<Event>> EventStore::eventsInCalendar(const std::shared_ptr<Calendar>& calendar, OptionalError* error)
{
    std::vector<std::shared_ptr<Event>> result;
    if (!calendar)
        return result;
    auto events = ICalendarFile(calendar->file(), calendar->title()).readEvents(error);
    if (!events)
        return result;
    for (auto& event : *events) {
        auto copy = std::make_shared<Event>(std::move(event));
        copy->setCalendar(calendar);
        result.push_back(std::move(copy));
    }
    return result;
}

}
