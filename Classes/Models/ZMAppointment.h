#pragma once

#include "Classes/Models/ZMModel.h"
#include "Platform/foundation/Dates.h"

#include <optional>
#include <string>

// A request for a visit at a later time: the appointment time, the names, the call-back number
// and the preferred way of contact. Its dictionary is the body the back end receives.
class ZMAppointment : public ZMModel {
    ZM_MODEL(ZMAppointment)

public:
    // A date formatter with a fixed locale and pattern, in the user's time zone.
    class DateFormatter {
    public:
        DateFormatter(std::string locale, std::string dateFormat)
            : m_locale(std::move(locale)), m_dateFormat(std::move(dateFormat)) {}
        const std::string& locale() const { return m_locale; }
        const std::string& dateFormat() const { return m_dateFormat; }
        std::string stringFromDate(platform::foundation::Date date) const;

    private:
        std::string m_locale;
        std::string m_dateFormat;
    };

    // A new formatter on every call: locale "en_US_POSIX", pattern "yyyy-MM-dd'T'HH:mm:ssZZZZZ"
    // (the zone offset with a colon, "2026-01-15T07:00:00-05:00").
    static DateFormatter dateFormatter();

    // The appointment time as ISO 8601 text ("date_string").
    std::optional<std::string> dateString() const { return stringForKey("dateString"); }
    void setDateString(std::optional<std::string> value) { setStringForKey("dateString", std::move(value)); }
    // The same time as a date; kept on the model, never sent.
    const std::optional<platform::foundation::Date>& date() const { return m_date; }
    void setDate(std::optional<platform::foundation::Date> date) { m_date = date; }
    std::optional<std::string> firstName() const { return stringForKey("firstName"); }
    void setFirstName(std::optional<std::string> value) { setStringForKey("firstName", std::move(value)); }
    std::optional<std::string> lastName() const { return stringForKey("lastName"); }
    void setLastName(std::optional<std::string> value) { setStringForKey("lastName", std::move(value)); }
    std::optional<std::string> phoneNumber() const { return stringForKey("phoneNumber"); }
    void setPhoneNumber(std::optional<std::string> value) { setStringForKey("phoneNumber", std::move(value)); }
    std::optional<std::string> preferredMethod() const { return stringForKey("preferredMethod"); }
    void setPreferredMethod(std::optional<std::string> value) { setStringForKey("preferredMethod", std::move(value)); }

    // dateString, firstName, lastName, phoneNumber, preferredMethod.
    ZMStringList copies() const override;

private:
    std::optional<platform::foundation::Date> m_date;
};
