#include "Platform/foundation/Dates.h"

#include "Platform/foundation/Json.h"

#include <memory>
#include <mutex>
#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace platform::foundation {

namespace {

std::mutex zoneMutex;
std::string zoneSetting;
std::string localeSetting;

std::unique_ptr<icu::TimeZone> zoneFor(const std::string& zone)
{
    std::string chosen = zone.empty() ? defaultTimeZone() : zone;
    if (chosen.empty())
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createDefault());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(chosen)));
}

UDate toUDate(Date date)
{
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// ICU's milliseconds as a date; nothing beyond what the clock counts (the years 1678 to 2262).
std::optional<Date> fromUDate(UDate date)
{
    if (!dateFromSecondsSince1970(date / 1000))
        return std::nullopt;
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::milliseconds(static_cast<int64_t>(date))));
}

std::unique_ptr<icu::Calendar> calendarIn(const std::string& zone)
{
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zoneFor(zone).release(), status);
    return calendar;
}

}

void setDefaultTimeZone(const std::string& zone)
{
    std::lock_guard lock(zoneMutex);
    zoneSetting = zone;
}

std::string defaultTimeZone()
{
    std::lock_guard lock(zoneMutex);
    return zoneSetting;
}

std::string localTimeZone()
{
    icu::UnicodeString id;
    zoneFor({})->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

std::pair<std::string, std::string> dayPeriodSymbols(const std::string& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(icu::Locale(locale.c_str()), status);
    int32_t count = 0;
    const icu::UnicodeString* marks = symbols.getAmPmStrings(count);
    if (U_FAILURE(status) || !marks || count < 2)
        return { "AM", "PM" };
    std::string am;
    std::string pm;
    marks[0].toUTF8String(am);
    marks[1].toUTF8String(pm);
    return { am, pm };
}

void setCurrentLocale(const std::string& locale)
{
    std::lock_guard lock(zoneMutex);
    localeSetting = locale;
}

std::string currentLocale()
{
    {
        std::lock_guard lock(zoneMutex);
        if (!localeSetting.empty())
            return localeSetting;
    }
    return icu::Locale::getDefault().getName();
}

std::string formatDate(Date date, const std::string& pattern, const std::string& locale, const std::string& timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(pattern), icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status))
        return {};
    format.adoptTimeZone(zoneFor(timeZone).release());
    icu::UnicodeString out;
    format.format(toUDate(date), out);
    std::string text;
    out.toUTF8String(text);
    return text;
}

std::optional<Date> parseDate(const std::string& text, const std::string& pattern, const std::string& locale, const std::string& timeZone)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(pattern), icu::Locale(locale.c_str()), status);
    if (U_FAILURE(status))
        return std::nullopt;
    format.adoptTimeZone(zoneFor(timeZone).release());
    icu::ParsePosition position(0);
    auto input = icu::UnicodeString::fromUTF8(text);
    UDate parsed = format.parse(input, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length())
        return std::nullopt;
    return fromUDate(parsed);
}

Date addingDays(Date date, int days, const std::string& timeZone)
{
    auto calendar = calendarIn(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    calendar->add(UCAL_DATE, days, status);
    UDate moved = calendar->getTime(status);
    auto result = U_FAILURE(status) ? std::nullopt : fromUDate(moved);
    // Beyond the clock's range the date stops at its end.
    if (!result)
        return days < 0 ? Date::min() : Date::max();
    // Keep the parts of a second that ICU's milliseconds drop.
    auto below = date.time_since_epoch() % std::chrono::milliseconds(1);
    if (*result > Date::max() - std::chrono::milliseconds(1))
        return *result;
    return *result + below;
}

int secondsFromGMT(Date date, const std::string& timeZone)
{
    auto zone = zoneFor(timeZone);
    int32_t raw = 0;
    int32_t dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    zone->getOffset(toUDate(date), false, raw, dst, status);
    if (U_FAILURE(status))
        return 0;
    return (raw + dst) / 1000;
}

std::string iso8601(Date date)
{
    return formatDate(date, "yyyy-MM-dd'T'HH:mm:ssXXX", "en_US_POSIX", "UTC");
}

std::optional<Date> parseIso8601(const std::string& text)
{
    for (const char* pattern : { "yyyy-MM-dd'T'HH:mm:ssXXX", "yyyy-MM-dd'T'HH:mm:ss.SSSXXX", "yyyy-MM-dd'T'HH:mm:ssZ" }) {
        UErrorCode status = U_ZERO_ERROR;
        icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status))
            continue;
        format.adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
        format.setLenient(false);
        icu::ParsePosition position(0);
        auto input = icu::UnicodeString::fromUTF8(text);
        UDate parsed = format.parse(input, position);
        if (position.getErrorIndex() < 0 && position.getIndex() == input.length())
            return fromUDate(parsed);
    }
    return std::nullopt;
}

int calendarDaysBetween(Date from, Date to, const std::string& timeZone)
{
    auto startOfDay = [&](Date date) {
        auto calendar = calendarIn(timeZone);
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
        int year = calendar->get(UCAL_YEAR, status);
        int month = calendar->get(UCAL_MONTH, status);
        int day = calendar->get(UCAL_DATE, status);
        calendar->clear();
        calendar->set(year, month, day);
        return calendar;
    };
    auto start = startOfDay(from);
    auto end = startOfDay(to);
    UErrorCode status = U_ZERO_ERROR;
    UDate target = end->getTime(status);
    return start->fieldDifference(target, UCAL_DATE, status);
}

YearMonthDay calendarDate(Date date, const std::string& timeZone)
{
    auto calendar = calendarIn(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(toUDate(date), status);
    return { calendar->get(UCAL_YEAR, status), calendar->get(UCAL_MONTH, status) + 1, calendar->get(UCAL_DATE, status) };
}

}
