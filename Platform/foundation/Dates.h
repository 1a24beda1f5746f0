#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace platform::foundation {

using Date = std::chrono::system_clock::time_point;

// How far from 1970 a time from outside may lie: the clock's own reach (64 bits of nanoseconds,
// from 1678 to 2262) less a few months, so that a day or a zone's offset added to it still fits.
inline constexpr Date::duration dateReach = Date::duration(Date::duration::max().count() / 1000 * 999);

// A time that a file or a peer gives as seconds, milliseconds... since 1970, as a date: every such
// value reaches the clock through here. Nothing when the count is not a finite number or names a
// time beyond dateReach. A whole count converts exactly; a fraction to the nearest nanosecond below.
template<typename Rep, typename Period>
std::optional<Date> dateSince1970(std::chrono::duration<Rep, Period> elapsed)
{
    using Whole = std::chrono::duration<std::int64_t, Period>;
    const auto reach = std::chrono::duration_cast<Whole>(dateReach).count();
    if constexpr (std::is_floating_point_v<Rep>) {
        double count = static_cast<double>(elapsed.count());
        if (!std::isfinite(count) || std::fabs(count) > static_cast<double>(reach))
            return std::nullopt;
        double whole = std::trunc(count);
        auto fraction = std::chrono::duration_cast<Date::duration>(std::chrono::duration<double, Period>(count - whole));
        return Date(std::chrono::duration_cast<Date::duration>(Whole(static_cast<std::int64_t>(whole))) + fraction);
    } else {
        auto count = elapsed.count();
        if (std::cmp_greater(count, reach) || std::cmp_less(count, -reach))
            return std::nullopt;
        return Date(std::chrono::duration_cast<Date::duration>(Whole(static_cast<std::int64_t>(count))));
    }
}

// Seconds since 1970 (from a file or a peer) as a date; nothing when not finite or beyond the clock.
inline std::optional<Date> dateFromSecondsSince1970(double seconds)
{
    return dateSince1970(std::chrono::duration<double>(seconds));
}

// Dates on ICU's Gregorian calendar. A time zone is an Olson id ("America/New_York"); empty
// means the default zone, which is the system's unless setDefaultTimeZone() chose one.
// ICU is loaded at the first call that needs it. Should it not load (said once in the log), texts
// are neither formatted nor parsed, days are counted in UTC, and the day period marks are "AM"
// and "PM".
void setDefaultTimeZone(const std::string& zone);
std::string defaultTimeZone();
// The Olson id of the zone that an empty zone stands for: the default zone, else the system's.
std::string localTimeZone();

// The device's locale for formatters that follow it ("en_US", "de_DE"): the setting when one was
// made, else ICU's default locale (from the environment).
void setCurrentLocale(const std::string& locale);
std::string currentLocale();

// The locale's marks for the hours before and after noon ("AM" and "PM" in English).
std::pair<std::string, std::string> dayPeriodSymbols(const std::string& locale);

// ICU date-pattern formatting ("eee MMM dd", "yyyy-MM-dd'T'HH:mm:ssZZZZZ").
std::string formatDate(Date date, const std::string& pattern, const std::string& locale = "en_US_POSIX",
    const std::string& timeZone = {});

// Parses the whole text with an ICU date pattern; nothing when it does not match all of it or names
// a time beyond what the clock counts (before 1678 or after 2262).
std::optional<Date> parseDate(const std::string& text, const std::string& pattern, const std::string& locale = "en_US_POSIX",
    const std::string& timeZone = {});

// The date `days` calendar days after `date` (before it when negative) on the Gregorian calendar
// in the zone: the same wall-clock time, where the day has it. Beyond the clock's range it stops at
// the range's end.
Date addingDays(Date date, int days, const std::string& timeZone = {});

// The zone's offset from GMT at that instant, in seconds (negative west of GMT).
int secondsFromGMT(Date date, const std::string& timeZone = {});

// ISO 8601 with seconds and zone offset, in UTC ("2026-01-15T12:00:00Z"); parsing gives nothing for a
// time beyond the clock's range.
std::string iso8601(Date date);
std::optional<Date> parseIso8601(const std::string& text);

// Calendar days between two dates as the zone's midnights count them (may be negative).
int calendarDaysBetween(Date from, Date to, const std::string& timeZone = {});

struct YearMonthDay {
    int year;
    int month; // 1...12
    int day;
};
// In the system's zone (no zone named or chosen) the C library's reading of the system's zone
// answers, without ICU.
YearMonthDay calendarDate(Date date, const std::string& timeZone = {});

}
