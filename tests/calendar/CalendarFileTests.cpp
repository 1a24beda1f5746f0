#include "KitTest.h"
#include "OddFiles.h"

#include "Platform/calendar/EventStore.h"
#include "Platform/calendar/ICalendarFile.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/foundation/Files.h"

#include <atomic>
#include <filesystem>
#include <gmock/gmock.h>

namespace {

using namespace platform;
using foundation::Date;
using testing::HasSubstr;

// 4 March 2016, 19:30 in New York: 5 March, 00:30 GMT.
const Date reminderTime = Date(std::chrono::seconds(1457137800));

std::string calendarWith(const std::string& events)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

std::string eventWith(const std::string& uid, const std::string& start)
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + uid + "\r\n" + start + "\r\nEND:VEVENT\r\n";
}

class CalendarFileTest : public testsupport::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        device::configure([](device::Configuration& c) { c.grantsCalendar = true; });
        std::atomic<bool> answered { false };
        store.requestAccessToEntityType(calendar::EntityType::Event, [&](bool, foundation::OptionalError) { answered = true; });
        dispatch::Queue::system().drain();
        ASSERT_TRUE(answered);
        std::filesystem::create_directories(calendar::EventStore::calendarsDirectory());
    }

    std::filesystem::path file() { return store.defaultCalendarForNewEvents()->file(); }

    void place(const std::string& text) { ASSERT_TRUE(foundation::writeFileAtomically(file(), text)); }

    bool saveOne(const std::string& title)
    {
        auto event = calendar::Event::eventWithEventStore(store);
        event->setTitle(title);
        event->setStartDate(reminderTime);
        event->setEndDate(reminderTime + std::chrono::hours(1));
        event->setCalendar(store.defaultCalendarForNewEvents());
        return store.saveEvent(event, calendar::Span::ThisEvent, true);
    }

    // The files moved aside, name and content, in name order.
    std::map<std::string, std::string> aside()
    {
        std::map<std::string, std::string> found;
        for (auto& entry : std::filesystem::directory_iterator(calendar::EventStore::calendarsDirectory())) {
            auto name = entry.path().filename().string();
            if (name.starts_with("Calendar.ics.damaged-"))
                found[name] = foundation::readFile(entry.path()).value_or("<unreadable>");
        }
        return found;
    }

    calendar::EventStore store;
};

}

TEST_F(CalendarFileTest, TimesTheClockCannotCountReadAsNone)
{
    place(calendarWith(eventWith("far", "DTSTART:78250101T000000Z")
        + eventWith("far-in-zone", "DTSTART;TZID=America/New_York:78250101T090000")
        + eventWith("far-day", "DTSTART;VALUE=DATE:78250101")
        + eventWith("long-ago", "DTSTART:16000101T000000Z")
        + eventWith("late-in-the-clocks-range", "DTSTART:22610601T000000Z")
        + eventWith("first-after", "DTSTART:22630101T000000Z")
        + eventWith("in-range", "DTSTART:20160305T003000Z")));
    foundation::OptionalError error;
    auto events = store.eventsInCalendar(store.defaultCalendarForNewEvents(), &error);
    ASSERT_FALSE(error);
    ASSERT_EQ(events.size(), 7u);
    for (size_t i : { 0, 1, 2, 3, 5 })
        EXPECT_FALSE(events[i]->startDate()) << *events[i]->eventIdentifier();
    EXPECT_TRUE(events[4]->startDate());
    EXPECT_EQ(events[6]->startDate(), reminderTime);
    EXPECT_EQ(events[6]->title(), "in-range");
}

TEST_F(CalendarFileTest, EachDamagedFileIsKeptUnderANameOfItsOwn)
{
    // Two damages within the same second: the second copy does not replace the first.
    for (const char* damage : { "first damage", "second damage" }) {
        place(damage);
        ASSERT_TRUE(saveOne("Fresh")) << damage;
    }
    auto copies = aside();
    ASSERT_EQ(copies.size(), 2u);
    std::set<std::string> contents;
    for (auto& [name, content] : copies)
        contents.insert(content);
    EXPECT_EQ(contents, (std::set<std::string> { "first damage", "second damage" }));
    EXPECT_EQ(store.eventsInCalendar(store.defaultCalendarForNewEvents()).size(), 1u);
}

TEST_F(CalendarFileTest, AFileTooLargeIsRefusedWithALogLineAndKept)
{
    // iCalendar-shaped junk one byte over 1 MiB.
    std::string junk = "BEGIN:VCALENDAR\r\n";
    while (junk.size() < 1024 * 1024 + 1)
        junk += "X-JUNK:" + std::string(60, 'j') + "\r\n";
    junk.resize(1024 * 1024 + 1);
    place(junk);

    foundation::OptionalError error;
    EXPECT_TRUE(store.eventsInCalendar(store.defaultCalendarForNewEvents(), &error).empty());
    ASSERT_TRUE(error);
    EXPECT_THAT(error->localizedDescription(), HasSubstr("larger than 1048576 bytes"));
    EXPECT_TRUE(log().contains("cannot be read (larger than 1048576 bytes)"));
    EXPECT_TRUE(foundation::readFile(file()) == junk) << "reading leaves the file as it is";

    // Nothing is written over it, and it is not moved aside.
    EXPECT_FALSE(saveOne("Fresh"));
    EXPECT_TRUE(aside().empty());
    EXPECT_TRUE(foundation::readFile(file()) == junk);

    // Exactly 1 MiB is still read.
    std::string full = calendarWith(eventWith("kept", "DTSTART:20160305T003000Z"));
    full.insert(full.size() - std::string("END:VCALENDAR\r\n").size(), "X-PAD:" + std::string(1024 * 1024 - full.size() - 8, 'p') + "\r\n");
    ASSERT_EQ(full.size(), 1024u * 1024u);
    place(full);
    EXPECT_EQ(store.eventsInCalendar(store.defaultCalendarForNewEvents()).size(), 1u);
}

// What stands where the calendar's file should be and is no file it can read: reading the events
// neither waits for a writer nor reads without end; it fails with an error, a reminder is not
// saved, the log says why, and the thing stays as it was (not moved aside). Each case runs in a
// child process, so a read that blocks fails the test instead of holding it.
TEST_F(CalendarFileTest, WhatIsNoCalendarFileIsKeptAndNeverWrittenOver)
{
    auto oversized = [](size_t size) {
        std::string events = eventWith("sound", "DTSTART:20160305T003000Z");
        std::string padding = "X-PAD:";
        auto bare = calendarWith(events + padding + "\r\n");
        return calendarWith(events + padding + std::string(size - bare.size(), 'p') + "\r\n");
    };
    testsupport::expectEachOddFileKept(file(), oversized, [&] {
        foundation::OptionalError error;
        bool read = !store.eventsInCalendar(store.defaultCalendarForNewEvents(), &error).empty();
        bool failed = error && error->localizedDescription().find("cannot be read") != std::string::npos;
        bool written = saveOne("Fresh");
        bool logged = log().contains(file().string() + " cannot be read");
        return std::string(read ? "read" : "not read") + (failed ? ", failed" : ", no error") + (written ? ", written" : ", not written")
            + (logged ? ", logged" : ", not logged");
    }, "not read, failed, not written, logged", "Calendar.ics.damaged-");
}

// The file never grows larger than the calendar reads back: such an event is not saved, and the
// file stays as it was.
TEST_F(CalendarFileTest, AnEventThatWouldMakeTheFileTooLargeIsNotSaved)
{
    ASSERT_TRUE(saveOne("First"));
    auto before = foundation::readFile(file());
    EXPECT_FALSE(saveOne(std::string(1024 * 1024, 't')));
    EXPECT_TRUE(log().contains("larger than 1048576 bytes; nothing written"));
    EXPECT_EQ(foundation::readFile(file()), before);
    ASSERT_EQ(store.eventsInCalendar(store.defaultCalendarForNewEvents()).size(), 1u);
}

TEST_F(CalendarFileTest, NoMoreThanFiveHundredEventsAreRead)
{
    std::string events;
    for (int i = 0; i < 501; ++i)
        events += "BEGIN:VEVENT\r\nUID:e" + std::to_string(i) + "\r\nSUMMARY:e" + std::to_string(i) + "\r\nEND:VEVENT\r\n";
    place(calendarWith(events));
    auto read = store.eventsInCalendar(store.defaultCalendarForNewEvents());
    ASSERT_EQ(read.size(), 500u);
    EXPECT_EQ(read.back()->title(), "e499");
    EXPECT_TRUE(log().contains("holds more than 500 events"));
}

TEST_F(CalendarFileTest, AFileThatCannotBeReadIsNeitherMovedNorWrittenOver)
{
    // A folder where the file should be: it opens, but no read succeeds.
    std::filesystem::create_directory(file());
    EXPECT_FALSE(saveOne("Lost"));
    EXPECT_TRUE(std::filesystem::is_directory(file()));
    EXPECT_TRUE(aside().empty());
    EXPECT_TRUE(log().contains("cannot be read"));
}
