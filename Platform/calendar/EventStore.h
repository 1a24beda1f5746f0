#pragma once

#include "Platform/calendar/Calendar.h"
#include "Platform/calendar/Event.h"
#include "Platform/dispatch/Callback.h"
#include "Platform/foundation/Error.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace platform::calendar {

enum class EntityType {
    Event,
};

// The calendar permission, with the platform's numbering.
enum class AuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};

// Which occurrences a save applies to; events here do not repeat, so both mean the one event.
enum class Span {
    ThisEvent = 0,
    FutureEvents = 1,
};

// Errors of the store, in the platform's calendar domain.
inline constexpr const char* ErrorDomain = "EKErrorDomain";
enum ErrorCode : long {
    ErrorNoCalendar = 1,
    ErrorNoStartDate = 2,
    ErrorNoEndDate = 3,
    ErrorDatesInverted = 4,
    ErrorEventStoreNotAuthorized = 29,
};
// A calendar file that cannot be read or written: the platform's file-write error.
inline constexpr const char* FileErrorDomain = "NSCocoaErrorDomain";
inline constexpr long FileWriteUnknownError = 512;

// The device's calendars. Access is the simulated device's calendar permission; the default
// calendar keeps its events in an iCalendar file (RFC 5545) of the user's data folder,
// "Calendars/Calendar.ics", which any calendar program can open.
//
// Writing is atomic (a temporary file renamed over the old one), so a save that fails leaves
// every event saved before it in place. A file that is not an iCalendar file is moved aside
// (and the move logged) before the store writes; it is never written over. Main thread, except
// that the access answer comes on the system queue.
class EventStore {
public:
    using AccessCompletion = dispatch::OnceCallback<void(bool granted, foundation::OptionalError)>;

    EventStore() = default;
    EventStore(const EventStore&) = delete;
    EventStore& operator=(const EventStore&) = delete;

    static AuthorizationStatus authorizationStatusForEntityType(EntityType type);
    // Asks the user when the permission is not determined yet; otherwise answers with what stands.
    // The answer comes on the system queue (dispatch::Queue::system()), never on the main queue.
    void requestAccessToEntityType(EntityType type, AccessCompletion completion);

    std::shared_ptr<Calendar> defaultCalendarForNewEvents();

    // Checks the event and gives it an identifier; with `commit` its calendar file is written at
    // once, otherwise at the next commit(). False, with the error, when the store has no access,
    // the event lacks a calendar, a start or an end or ends before it starts, or the file cannot
    // be written (the event then stays unsaved).
    bool saveEvent(const std::shared_ptr<Event>& event, Span span, bool commit, foundation::OptionalError* error = nullptr);
    // Writes the events saved since the last commit.
    bool commit(foundation::OptionalError* error = nullptr);
    // Forgets the events saved but not committed.
    void reset();

    // The events in the calendar's file, in the order they were written. A file that cannot be
    // read gives none (and the error).
    std::vector<std::shared_ptr<Event>> eventsInCalendar(const std::shared_ptr<Calendar>& calendar, foundation::OptionalError* error = nullptr);

    // <data folder>/Calendars
    static std::filesystem::path calendarsDirectory();

private:
    std::shared_ptr<Calendar> m_defaultCalendar;
    std::vector<std::shared_ptr<Event>> m_pending;
};

}
