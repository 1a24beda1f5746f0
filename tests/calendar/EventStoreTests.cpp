/*
 * Tests for the calendar event store: how access requests are answered, how events are saved to an
 * iCalendar file under the data directory, and how they are read back. Most tests first call
 * grantAccess. It configures the device's calendar setting, requests access and drains the system
 * queue, so the answer has arrived before any save. Events come from the fixture's event helper,
 * each one hour long and in New York's zone unless another zone is passed. The tests check the
 * file's text directly and parse it with libical, as another calendar program would. They also
 * cover the failure paths: refused saves, a failed atomic write, a folder that cannot be made and
 * a damaged file.
 */
#include "KitTest.h"

#include "Platform/calendar/EventStore.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/foundation/Files.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <libical/ical.h>
#include <unistd.h>

namespace {

using namespace platform;
using calendar::EventStore;
using foundation::Date;
using testing::HasSubstr;

// 4 March 2016, 19:30 in New York (EST, 5 hours behind GMT).
const Date eveningInNewYork = Date(std::chrono::seconds(1457137800));

class EventStoreTest : public testsupport::KitTest {
protected:
    // The answer itself is ignored; only its arrival matters. Draining the system queue runs the
    // callback before the assertion, which is why answered is already set when it is checked.
    void grantAccess(bool grants = true)
    {
        device::configure([grants](device::Configuration& c) { c.grantsCalendar = grants; });
        std::atomic<bool> answered { false };
        store.requestAccessToEntityType(calendar::EntityType::Event, [&](bool, foundation::OptionalError) { answered = true; });
        dispatch::Queue::system().drain();
        ASSERT_TRUE(answered);
    }

    // The end is always one hour after the start, and the calendar is always the store's default
    // one. Passing std::nullopt for zone leaves the event without a zone.
    std::shared_ptr<calendar::Event> event(const std::string& title, Date start, std::optional<std::string> zone = "America/New_York")
    {
        auto made = calendar::Event::eventWithEventStore(store);
        made->setTitle(title);
        made->setStartDate(start);
        made->setEndDate(start + std::chrono::hours(1));
        made->setTimeZone(std::move(zone));
        made->setCalendar(store.defaultCalendarForNewEvents());
        return made;
    }

    std::filesystem::path calendarFile() { return store.defaultCalendarForNewEvents()->file(); }

    EventStore store;
};

TEST_F(EventStoreTest, AccessIsAnsweredOnTheSystemQueueFromTheDevicesSetting)
{
    // Each pass resets the device, so the status is NotDetermined again before the request.
    // granted starts as the opposite of the expected answer, so a callback that never set it fails
    // the comparison.
    for (bool grants : { true, false }) {
        device::resetForTesting();
        device::configure([grants](device::Configuration& c) { c.grantsCalendar = grants; });
        EXPECT_EQ(EventStore::authorizationStatusForEntityType(calendar::EntityType::Event), calendar::AuthorizationStatus::NotDetermined);
        std::atomic<bool> answered { false };
        std::atomic<bool> granted { !grants };
        std::atomic<bool> onSystemQueue { false };
        // The callback records whether it ran on the system queue. The status checked after the
        // drain becomes Authorized or Denied according to the configured setting.
        store.requestAccessToEntityType(calendar::EntityType::Event, [&](bool answer, foundation::OptionalError) {
            onSystemQueue = dispatch::Queue::system().isCurrent();
            granted = answer;
            answered = true;
        });
        dispatch::Queue::system().drain();
        ASSERT_TRUE(answered);
        EXPECT_TRUE(onSystemQueue);
        EXPECT_EQ(granted.load(), grants);
        EXPECT_EQ(EventStore::authorizationStatusForEntityType(calendar::EntityType::Event),
            grants ? calendar::AuthorizationStatus::Authorized : calendar::AuthorizationStatus::Denied);
    }
}

TEST_F(EventStoreTest, SavedEventIsAnICalendarFileInTheEventsZone)
{
    grantAccess();
    auto appointment = event("Acme Doctor Appointment", eveningInNewYork);
    foundation::OptionalError error;
    ASSERT_TRUE(store.saveEvent(appointment, calendar::Span::ThisEvent, true, &error)) << error->localizedDescription();
    ASSERT_TRUE(appointment->eventIdentifier());

    // Every event of the default calendar goes to one file, dataDirectory/Calendars/Calendar.ics.
    EXPECT_EQ(calendarFile(), foundation::dataDirectory() / "Calendars" / "Calendar.ics");
    auto text = foundation::readFile(calendarFile());
    ASSERT_TRUE(text);
    EXPECT_THAT(*text, HasSubstr("BEGIN:VCALENDAR"));
    EXPECT_THAT(*text, HasSubstr("SUMMARY:Acme Doctor Appointment"));
    // 1457137800 is 19:30 EST on 4 March. It is written as local time tagged with the zone, and
    // the end is 20:30, one hour later. The separate TZID line below is what lets another reader
    // resolve that tag.
    EXPECT_THAT(*text, HasSubstr("DTSTART;TZID=America/New_York:20160304T193000"));
    EXPECT_THAT(*text, HasSubstr("DTEND;TZID=America/New_York:20160304T203000"));
    EXPECT_THAT(*text, HasSubstr("TZID:America/New_York"));

    // Another calendar program's reading: libical resolves the zone to the same instants.
    icalcomponent* root = icalparser_parse_string(text->c_str());
    ASSERT_NE(root, nullptr);
    icalcomponent* vevent = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
    ASSERT_NE(vevent, nullptr);
    icaltimetype start = icalcomponent_get_dtstart(vevent);
    // libical turns the local 19:30 back into seconds using the zone it resolved. The result must
    // be the same 1457137800 the event was built from.
    EXPECT_EQ(icaltime_as_timet_with_zone(start, start.zone), 1457137800);
    // Freeing the root frees the whole parsed tree, vevent included.
    icalcomponent_free(root);

    auto read = store.eventsInCalendar(store.defaultCalendarForNewEvents());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->title(), "Acme Doctor Appointment");
    EXPECT_EQ(read[0]->startDate(), eveningInNewYork);
    EXPECT_EQ(read[0]->endDate(), eveningInNewYork + std::chrono::hours(1));
    EXPECT_EQ(read[0]->timeZone(), "America/New_York");
    // Reading back keeps the identifier that the save assigned.
    EXPECT_EQ(read[0]->eventIdentifier(), appointment->eventIdentifier());
}

TEST_F(EventStoreTest, LaterEventsJoinTheEarlierOnesAndAnEventWithoutZoneIsWrittenInGmt)
{
    grantAccess();
    ASSERT_TRUE(store.saveEvent(event("First", eveningInNewYork), calendar::Span::ThisEvent, true));
    // A second store instance saves into the same file. The first event must still be there
    // afterwards, not replaced.
    EventStore another;
    auto second = calendar::Event::eventWithEventStore(another);
    second->setTitle("Second");
    second->setStartDate(eveningInNewYork + std::chrono::hours(24));
    second->setEndDate(eveningInNewYork + std::chrono::hours(25));
    second->setCalendar(another.defaultCalendarForNewEvents());
    ASSERT_TRUE(another.saveEvent(second, calendar::Span::ThisEvent, true));

    auto text = foundation::readFile(calendarFile()).value_or("");
    // second has no zone, so it is written in GMT with a Z. Traced: 19:30 EST on 5 March is 00:30
    // GMT on 6 March, hence 20160306T003000Z.
    EXPECT_THAT(text, HasSubstr("DTSTART:20160306T003000Z"));
    auto read = store.eventsInCalendar(store.defaultCalendarForNewEvents());
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0]->title(), "First");
    EXPECT_EQ(read[1]->title(), "Second");
    EXPECT_EQ(read[1]->startDate(), eveningInNewYork + std::chrono::hours(24));
    EXPECT_FALSE(read[1]->timeZone());
}

TEST_F(EventStoreTest, WithoutCommitTheFileIsWrittenAtTheCommit)
{
    grantAccess();
    // With commit false the save still returns true, but nothing reaches the disk until commit().
    ASSERT_TRUE(store.saveEvent(event("Later", eveningInNewYork), calendar::Span::ThisEvent, false));
    EXPECT_FALSE(std::filesystem::exists(calendarFile()));
    ASSERT_TRUE(store.commit());
    EXPECT_EQ(store.eventsInCalendar(store.defaultCalendarForNewEvents()).size(), 1u);
}

TEST_F(EventStoreTest, RefusedSavesSayWhy)
{
    // Expects the save to fail without assigning an identifier. It returns the error's domain and
    // code, or an empty domain and 0 when no error was set, so a missing error fails every
    // comparison below.
    auto refusal = [&](const std::shared_ptr<calendar::Event>& candidate) {
        foundation::OptionalError error;
        EXPECT_FALSE(store.saveEvent(candidate, calendar::Span::ThisEvent, true, &error));
        EXPECT_FALSE(candidate->eventIdentifier());
        return error ? std::make_pair(error->domain, error->code) : std::make_pair(std::string(), 0L);
    };
    auto notAuthorised = refusal(event("No access", eveningInNewYork));
    EXPECT_EQ(notAuthorised, std::make_pair(std::string(calendar::ErrorDomain), long(calendar::ErrorEventStoreNotAuthorized)));

    // From here on access is granted. Each candidate breaks exactly one rule: no start, an end
    // before the start, or no calendar. None of the refused saves may create the file.
    grantAccess();
    auto noStart = event("No start", eveningInNewYork);
    noStart->setStartDate(std::nullopt);
    EXPECT_EQ(refusal(noStart).second, calendar::ErrorNoStartDate);
    auto inverted = event("Inverted", eveningInNewYork);
    inverted->setEndDate(eveningInNewYork - std::chrono::hours(1));
    EXPECT_EQ(refusal(inverted).second, calendar::ErrorDatesInverted);
    auto noCalendar = event("No calendar", eveningInNewYork);
    noCalendar->setCalendar(nullptr);
    EXPECT_EQ(refusal(noCalendar).second, calendar::ErrorNoCalendar);
    EXPECT_FALSE(std::filesystem::exists(calendarFile()));
}

TEST_F(EventStoreTest, AWriteThatFailsIsAnErrorAndKeepsTheSavedEvents)
{
    grantAccess();
    ASSERT_TRUE(store.saveEvent(event("Kept", eveningInNewYork), calendar::Span::ThisEvent, true));
    auto before = foundation::readFile(calendarFile());
    // The temporary file that the atomic write renames cannot be made: its name is taken.
    auto temporary = calendarFile();
    temporary += ".tmp-taken";
    std::filesystem::create_directory(temporary);
    foundation::setTemporaryNameSourceForTesting([] { return "taken"; });

    auto lost = event("Not written", eveningInNewYork + std::chrono::hours(2));
    foundation::OptionalError error;
    EXPECT_FALSE(store.saveEvent(lost, calendar::Span::ThisEvent, true, &error));
    // The override is reset before any ASSERT, so that an early return cannot leave it active for
    // later tests.
    foundation::setTemporaryNameSourceForTesting(nullptr);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, calendar::FileErrorDomain);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("cannot be written"));
    EXPECT_FALSE(lost->eventIdentifier());
    // The failed write leaves the earlier file byte for byte, and its event still reads back.
    EXPECT_EQ(foundation::readFile(calendarFile()), before);
    auto read = store.eventsInCalendar(store.defaultCalendarForNewEvents());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->title(), "Kept");
}

TEST_F(EventStoreTest, ACalendarFolderThatCannotBeMadeIsAnError)
{
    grantAccess();
    // A plain file stands where the Calendars folder should go, so the folder cannot be created.
    // The save fails with FileWriteUnknownError and leaves that file's text as it was.
    std::ofstream(EventStore::calendarsDirectory()) << "not a folder";
    foundation::OptionalError error;
    EXPECT_FALSE(store.saveEvent(event("Nowhere", eveningInNewYork), calendar::Span::ThisEvent, true, &error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, calendar::FileWriteUnknownError);
    EXPECT_EQ(foundation::readFile(EventStore::calendarsDirectory()), "not a folder");
}

TEST_F(EventStoreTest, ADamagedFileIsMovedAsideAndNeverWrittenOver)
{
    grantAccess();
    std::filesystem::create_directories(EventStore::calendarsDirectory());
    // The folder is made by hand here because nothing has been saved yet that would make it.
    std::ofstream(calendarFile(), std::ios::binary) << "garbage that a crash left behind";

    foundation::OptionalError readError;
    // Reading the damaged file gives no events and an error. It is the later save that moves the
    // file aside, under a name beginning Calendar.ics.damaged-, and writes a fresh file holding
    // only the new event.
    EXPECT_TRUE(store.eventsInCalendar(store.defaultCalendarForNewEvents(), &readError).empty());
    EXPECT_TRUE(readError);

    ASSERT_TRUE(store.saveEvent(event("Fresh", eveningInNewYork), calendar::Span::ThisEvent, true));
    std::vector<std::filesystem::path> aside;
    for (auto& entry : std::filesystem::directory_iterator(EventStore::calendarsDirectory()))
        if (entry.path().filename().string().starts_with("Calendar.ics.damaged-"))
            aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(foundation::readFile(aside[0]), "garbage that a crash left behind");
    EXPECT_TRUE(log().contains("moved aside to"));
    auto read = store.eventsInCalendar(store.defaultCalendarForNewEvents());
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]->title(), "Fresh");
}

}
