/*
 * Checks the date helpers against named time zones: adding days while keeping the local wall-clock
 * time, GMT offsets at given instants, the system zone's calendar day against ICU formatting,
 * strict parsing by locale and zone, and the current-locale setting. The helper at turns a local
 * "yyyy-MM-dd HH:mm" text in a zone into a Date, so both sides of each expectation are written as
 * wall-clock times.
 */
#include "KitTest.h"

#include "Platform/foundation/Dates.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace platform::foundation;

class DateArithmeticTest : public testsupport::KitTest { };

// Parses with the fixed en_US_POSIX locale. A failed parse is recorded as a test failure naming
// the text, and an empty Date is returned so that the caller's comparison still runs.
Date at(const std::string& local, const std::string& zone)
{
    auto date = parseDate(local, "yyyy-MM-dd HH:mm", "en_US_POSIX", zone);
    EXPECT_TRUE(date) << local;
    return date.value_or(Date {});
}

TEST_F(DateArithmeticTest, AddingDaysKeepsTheWallClockAcrossSummerTimeAndTheYearEnd)
{
    struct Case {
        const char* from;
        int days;
        const char* to;
    };
    // Each case gives a New York wall-clock start, a count of days and the expected wall-clock
    // end. The negative count goes back across the same summer-time change as the first case.
    const Case cases[] = {
        { "2026-03-07 12:00", 2, "2026-03-09 12:00" }, // across the start of summer time: 47 hours
        { "2026-10-31 19:30", 2, "2026-11-02 19:30" }, // across its end: 49 hours
        { "2026-12-30 12:00", 3, "2027-01-02 12:00" },
        { "2026-03-09 12:00", -2, "2026-03-07 12:00" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(addingDays(at(c.from, "America/New_York"), c.days, "America/New_York"), at(c.to, "America/New_York"));
    }
    // Same wall clock but a different duration: two days across the March change are 47 elapsed
    // hours, not 48, because an hour is skipped.
    EXPECT_EQ(addingDays(at("2026-03-07 12:00", "America/New_York"), 2, "America/New_York") - at("2026-03-07 12:00", "America/New_York"), std::chrono::hours(47));
}

TEST_F(DateArithmeticTest, OffsetsFromGmtFollowTheZoneAtThatInstant)
{
    // New York is -18000 s (UTC-5) in early March before summer time and -14400 s (UTC-4) after
    // it; Kolkata's 19800 s is five and a half hours.
    EXPECT_EQ(secondsFromGMT(at("2016-03-04 19:30", "America/New_York"), "America/New_York"), -5 * 3600);
    EXPECT_EQ(secondsFromGMT(at("2026-03-09 19:00", "America/New_York"), "America/New_York"), -4 * 3600);
    EXPECT_EQ(secondsFromGMT(at("2016-03-04 10:00", "Europe/Berlin"), "Europe/Berlin"), 3600);
    EXPECT_EQ(secondsFromGMT(at("2016-03-04 10:00", "Asia/Kolkata"), "Asia/Kolkata"), 19800);
    // With no zone argument, secondsFromGMT uses the default zone set here: London is on summer
    // time in July, which gives 3600 s.
    setDefaultTimeZone("Europe/London");
    EXPECT_EQ(secondsFromGMT(at("2016-07-01 10:00", "UTC")), 3600);
    EXPECT_EQ(localTimeZone(), "Europe/London");
}

// With no zone chosen, the calendar day comes from the C library's reading of the system's zone:
// it is the day ICU formats in that zone. The program runs with TZ=America/St_Johns (half an hour
// off the hour, with summer time), so the day turns at 03:30 or 02:30 UTC.
TEST_F(DateArithmeticTest, TheSystemZonesCalendarDayIsTheDayIcuFormatsThere)
{
    // An empty value clears any default zone, so calendarDate and formatDate both fall back to the
    // system zone.
    setDefaultTimeZone({});
    // The instants are in UTC and come in pairs one minute either side of a boundary, plus a leap
    // day and the epoch.
    const char* instants[] = {
        "2026-01-01 03:29", "2026-01-01 03:31", "2026-03-08 05:29", "2026-03-08 05:31",
        "2026-07-01 02:29", "2026-07-01 02:31", "2024-02-29 12:00", "1970-01-01 00:00",
    };
    for (const char* instant : instants) {
        SCOPED_TRACE(instant);
        Date date = at(instant, "UTC");
        auto day = calendarDate(date);
        char text[32];
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", day.year, day.month, day.day);
        EXPECT_EQ(text, formatDate(date, "yyyy-MM-dd"));
    }
    // 03:29 UTC on 1 January is 23:59 on 31 December at UTC-3:30, so the year is still 2025.
    EXPECT_EQ(calendarDate(at("2026-01-01 03:29", "UTC")).year, 2025);
}

TEST_F(DateArithmeticTest, ParsingTakesTheWholeTextInTheLocaleAndZone)
{
    // The parse uses the locale's day and month names and the 12-hour clock with its day-period
    // symbol, so 07:30 PM becomes 19:30 local time.
    EXPECT_EQ(parseDate("Fri Mar 04, 07:30 PM 2016", "eee MMM dd, hh:mm a yyyy", "en_US", "America/New_York"), at("2016-03-04 19:30", "America/New_York"));
    EXPECT_EQ(parseDate("Fr. März 04, 7:30 PM 2016", "eee MMM dd, hh:mm a yyyy", "de_DE", "Europe/Berlin"), at("2016-03-04 19:30", "Europe/Berlin"));
    // Text left over after the pattern makes the parse fail instead of being ignored.
    EXPECT_FALSE(parseDate("Fri Mar 04, 07:30 PM 2016 and more", "eee MMM dd, hh:mm a yyyy", "en_US", "America/New_York"));
    EXPECT_FALSE(parseDate("tomorrow evening", "eee MMM dd, hh:mm a yyyy", "en_US", "America/New_York"));
    EXPECT_EQ(dayPeriodSymbols("en_US"), std::make_pair(std::string("AM"), std::string("PM")));
}

TEST_F(DateArithmeticTest, TheCurrentLocaleIsTheSettingOrTheDefault)
{
    setCurrentLocale("de_DE");
    EXPECT_EQ(currentLocale(), "de_DE");
    // An empty setting falls back to a default, which is expected never to be empty.
    setCurrentLocale({});
    EXPECT_FALSE(currentLocale().empty());
}

}
