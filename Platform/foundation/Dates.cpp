#include "Platform/foundation/Dates.h"

#include "Platform/foundation/Json.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/SharedLibrary.h"

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

// ICU's C interface only: the library is loaded at the first date that needs it, so a program that
// never formats, parses or moves a date in a named zone does not map ICU at all.
#define U_SHOW_CPLUSPLUS_API 0
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

namespace platform::foundation {

namespace {

// ICU's exported names carry its version ("ucal_open_72"); its headers rename the calls the same
// way, so a function's name as written here expands to the name to look up.
#define ZUMI_ICU_NAME(function) ZUMI_ICU_TEXT(function)
#define ZUMI_ICU_TEXT(name) #name
#define ZUMI_ICU_FUNCTIONS(X) \
    X(ucal_open) X(ucal_close) X(ucal_setMillis) X(ucal_getMillis) X(ucal_add) X(ucal_get) X(ucal_clear) \
    X(ucal_setDate) X(ucal_getFieldDifference) X(ucal_getTimeZoneID) X(udat_open) X(udat_close) \
    X(udat_format) X(udat_parse) X(udat_setLenient) X(udat_countSymbols) X(udat_getSymbols) \
    X(uloc_getDefault) X(uloc_setKeywordValue) X(u_strFromUTF8WithSub) X(u_strToUTF8WithSub)

struct Icu {
#define ZUMI_DECLARE(function) decltype(&::function) function = nullptr;
    ZUMI_ICU_FUNCTIONS(ZUMI_DECLARE)
#undef ZUMI_DECLARE
};

constexpr const char* icuLibrary = "libicui18n.so." U_ICU_VERSION_SHORT;

std::optional<Icu> loadIcu()
{
    std::string why;
#define ZUMI_RESOLVE(function) shared.resolve(functions.function, ZUMI_ICU_NAME(function), why) &&
    auto icu = SharedLibrary::load<Icu>(icuLibrary, why, [&](auto& shared, Icu& functions) { return ZUMI_ICU_FUNCTIONS(ZUMI_RESOLVE) true; });
#undef ZUMI_RESOLVE
    if (!icu)
        log("Dates: " + why + ": dates are not formatted or parsed, and days are counted in UTC");
    return icu;
}
#undef ZUMI_ICU_FUNCTIONS

// ICU's functions, loaded at the first use and kept for the process's life; nothing (said once in
// the log) when it cannot be loaded.
const Icu* icu()
{
    static const std::optional<Icu> loaded = loadIcu();
    return loaded ? &*loaded : nullptr;
}

std::mutex zoneMutex;
std::string zoneSetting;
std::string localeSetting;

std::u16string utf16(const Icu& icu, const std::string& text)
{
    std::u16string out(text.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    icu.u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<size_t>(length));
    return out;
}

std::string utf8(const Icu& icu, const UChar* text, int32_t length)
{
    std::string out(static_cast<size_t>(length) * 3, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    icu.u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, text, length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<size_t>(written));
    return out;
}

// A text ICU writes into a buffer: asked again with room for all of it when it did not fit.
template<typename Write>
std::string written(const Icu& icu, Write write)
{
    std::vector<UChar> buffer(64);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = write(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = write(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    }
    if (U_FAILURE(status))
        return {};
    return utf8(icu, buffer.data(), length);
}

// The zone a call names, else the default zone when one was chosen; nothing stands for the
// system's zone.
std::optional<std::string> chosenZone(const std::string& zone)
{
    std::string chosen = zone.empty() ? defaultTimeZone() : zone;
    if (chosen.empty())
        return std::nullopt;
    return chosen;
}

struct CalendarDeleter {
    const Icu* icu;
    void operator()(UCalendar* calendar) const { icu->ucal_close(calendar); }
};
using Calendar = std::unique_ptr<UCalendar, CalendarDeleter>;

struct FormatDeleter {
    const Icu* icu;
    void operator()(UDateFormat* format) const { icu->udat_close(format); }
};
using Format = std::unique_ptr<UDateFormat, FormatDeleter>;

// A Gregorian calendar in the zone (an unknown zone is ICU's "Etc/Unknown", at GMT) for the
// default locale; nothing when ICU refuses.
Calendar calendarIn(const Icu& icu, const std::string& zone)
{
    auto chosen = chosenZone(zone);
    std::u16string id = chosen ? utf16(icu, *chosen) : std::u16string();
    UErrorCode status = U_ZERO_ERROR;
    UCalendar* calendar = icu.ucal_open(chosen ? id.data() : nullptr, static_cast<int32_t>(id.size()), nullptr, UCAL_GREGORIAN, &status);
    if (U_FAILURE(status)) {
        if (calendar)
            icu.ucal_close(calendar);
        return Calendar(nullptr, CalendarDeleter { &icu });
    }
    return Calendar(calendar, CalendarDeleter { &icu });
}

// A formatter of the pattern for the locale in the zone (an empty zone: the default one);
// nothing when ICU refuses the pattern or the locale.
Format formatFor(const Icu& icu, const std::u16string& pattern, const std::string& locale, const std::string& zone)
{
    auto chosen = chosenZone(zone);
    std::u16string id = chosen ? utf16(icu, *chosen) : std::u16string();
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format = icu.udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.c_str(), chosen ? id.data() : nullptr, static_cast<int32_t>(id.size()),
        pattern.data(), static_cast<int32_t>(pattern.size()), &status);
    if (U_FAILURE(status)) {
        if (format)
            icu.udat_close(format);
        return Format(nullptr, FormatDeleter { &icu });
    }
    return Format(format, FormatDeleter { &icu });
}

UDate toUDate(Date date)
{
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

// ICU's milliseconds as a date; nothing beyond what the clock counts (the years 1678 to 2262).
std::optional<Date> fromUDate(UDate date)
{
    return dateSince1970(std::chrono::duration<double, std::milli>(date));
}

// The parse of the whole text, when it is all of it.
std::optional<Date> parsed(const Icu& icu, const UDateFormat* format, const std::string& text)
{
    auto input = utf16(icu, text);
    int32_t position = 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate date = icu.udat_parse(format, input.data(), static_cast<int32_t>(input.size()), &position, &status);
    if (U_FAILURE(status) || position != static_cast<int32_t>(input.size()))
        return std::nullopt;
    return fromUDate(date);
}

// Without ICU: the calendar day in UTC.
YearMonthDay utcDate(Date date)
{
    auto days = std::chrono::floor<std::chrono::days>(date);
    std::chrono::year_month_day ymd(days);
    return { static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())), static_cast<int>(static_cast<unsigned>(ymd.day())) };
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
    const Icu* lib = icu();
    if (!lib)
        return chosenZone({}).value_or("UTC");
    auto calendar = calendarIn(*lib, {});
    if (!calendar)
        return {};
    return written(*lib, [&](UChar* buffer, int32_t size, UErrorCode* status) { return lib->ucal_getTimeZoneID(calendar.get(), buffer, size, status); });
}

std::pair<std::string, std::string> dayPeriodSymbols(const std::string& locale)
{
    const Icu* lib = icu();
    if (!lib)
        return { "AM", "PM" };
    // The Gregorian calendar's marks, whatever calendar the locale would choose.
    std::vector<char> gregorian(locale.begin(), locale.end());
    gregorian.resize(std::max<size_t>(gregorian.size() + 32, ULOC_FULLNAME_CAPACITY), '\0');
    UErrorCode status = U_ZERO_ERROR;
    lib->uloc_setKeywordValue("calendar", "gregorian", gregorian.data(), static_cast<int32_t>(gregorian.size()), &status);
    if (U_FAILURE(status))
        return { "AM", "PM" };
    auto format = formatFor(*lib, u"a", gregorian.data(), "UTC");
    if (!format || lib->udat_countSymbols(format.get(), UDAT_AM_PMS) < 2)
        return { "AM", "PM" };
    auto mark = [&](int32_t index) {
        return written(*lib, [&](UChar* buffer, int32_t size, UErrorCode* error) { return lib->udat_getSymbols(format.get(), UDAT_AM_PMS, index, buffer, size, error); });
    };
    return { mark(0), mark(1) };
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
    const Icu* lib = icu();
    return lib ? lib->uloc_getDefault() : "en_US_POSIX";
}

std::string formatDate(Date date, const std::string& pattern, const std::string& locale, const std::string& timeZone)
{
    const Icu* lib = icu();
    if (!lib)
        return {};
    auto format = formatFor(*lib, utf16(*lib, pattern), locale, timeZone);
    if (!format)
        return {};
    return written(*lib, [&](UChar* buffer, int32_t size, UErrorCode* status) { return lib->udat_format(format.get(), toUDate(date), buffer, size, nullptr, status); });
}

std::optional<Date> parseDate(const std::string& text, const std::string& pattern, const std::string& locale, const std::string& timeZone)
{
    const Icu* lib = icu();
    if (!lib)
        return std::nullopt;
    auto format = formatFor(*lib, utf16(*lib, pattern), locale, timeZone);
    if (!format)
        return std::nullopt;
    return parsed(*lib, format.get(), text);
}

Date addingDays(Date date, int days, const std::string& timeZone)
{
    const Icu* lib = icu();
    if (!lib) {
        Date::rep step = std::chrono::duration_cast<Date::duration>(std::chrono::days(1)).count();
        Date::rep offset = 0;
        Date::rep moved = 0;
        if (__builtin_mul_overflow(static_cast<Date::rep>(days), step, &offset) || __builtin_add_overflow(date.time_since_epoch().count(), offset, &moved))
            return days < 0 ? Date::min() : Date::max();
        return Date(Date::duration(moved));
    }
    std::optional<Date> result;
    auto calendar = calendarIn(*lib, timeZone);
    if (calendar) {
        UErrorCode status = U_ZERO_ERROR;
        lib->ucal_setMillis(calendar.get(), toUDate(date), &status);
        lib->ucal_add(calendar.get(), UCAL_DATE, days, &status);
        UDate moved = lib->ucal_getMillis(calendar.get(), &status);
        if (U_SUCCESS(status))
            result = fromUDate(moved);
    }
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
    const Icu* lib = icu();
    if (!lib)
        return 0;
    auto calendar = calendarIn(*lib, timeZone);
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    lib->ucal_setMillis(calendar.get(), toUDate(date), &status);
    int32_t raw = lib->ucal_get(calendar.get(), UCAL_ZONE_OFFSET, &status);
    int32_t dst = lib->ucal_get(calendar.get(), UCAL_DST_OFFSET, &status);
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
    const Icu* lib = icu();
    if (!lib)
        return std::nullopt;
    for (const char16_t* pattern : { u"yyyy-MM-dd'T'HH:mm:ssXXX", u"yyyy-MM-dd'T'HH:mm:ss.SSSXXX", u"yyyy-MM-dd'T'HH:mm:ssZ" }) {
        auto format = formatFor(*lib, pattern, "en_US_POSIX", "UTC");
        if (!format)
            continue;
        lib->udat_setLenient(format.get(), false);
        if (auto date = parsed(*lib, format.get(), text))
            return date;
    }
    return std::nullopt;
}

int calendarDaysBetween(Date from, Date to, const std::string& timeZone)
{
    const Icu* lib = icu();
    if (!lib) {
        auto days = [](Date date) { return std::chrono::floor<std::chrono::days>(date).time_since_epoch().count(); };
        return static_cast<int>(days(to) - days(from));
    }
    auto startOfDay = [&](Date date) {
        auto calendar = calendarIn(*lib, timeZone);
        if (!calendar)
            return calendar;
        UErrorCode status = U_ZERO_ERROR;
        lib->ucal_setMillis(calendar.get(), toUDate(date), &status);
        int year = lib->ucal_get(calendar.get(), UCAL_YEAR, &status);
        int month = lib->ucal_get(calendar.get(), UCAL_MONTH, &status);
        int day = lib->ucal_get(calendar.get(), UCAL_DATE, &status);
        lib->ucal_clear(calendar.get());
        lib->ucal_setDate(calendar.get(), year, month, day, &status);
        return calendar;
    };
    auto start = startOfDay(from);
    auto end = startOfDay(to);
    if (!start || !end)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    UDate target = lib->ucal_getMillis(end.get(), &status);
    return lib->ucal_getFieldDifference(start.get(), target, UCAL_DATE, &status);
}

YearMonthDay calendarDate(Date date, const std::string& timeZone)
{
    // In the system's zone the C library answers from the system's zone database: asking for
    // today's date (the card's expiry checks do) needs no ICU.
    if (!chosenZone(timeZone)) {
        std::time_t seconds = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
        std::tm local {};
        if (::localtime_r(&seconds, &local))
            return { local.tm_year + 1900, local.tm_mon + 1, local.tm_mday };
    }
    const Icu* lib = icu();
    if (!lib)
        return utcDate(date);
    auto calendar = calendarIn(*lib, timeZone);
    if (!calendar)
        return utcDate(date);
    UErrorCode status = U_ZERO_ERROR;
    lib->ucal_setMillis(calendar.get(), toUDate(date), &status);
    return { lib->ucal_get(calendar.get(), UCAL_YEAR, &status), lib->ucal_get(calendar.get(), UCAL_MONTH, &status) + 1, lib->ucal_get(calendar.get(), UCAL_DATE, &status) };
}

}
