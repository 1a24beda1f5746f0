/*
 * Declares the appointment's five text properties to the model machinery and lists the same five
 * as copied keys. Its formatter turns a date into dateString text with a fixed locale and a
 * zone-offset pattern.
 */
#include "Classes/Models/ZMAppointment.h"

ZM_MODEL_CLASS(ZMAppointment, ZMModel,
    .properties = {
        { "dateString", ZMValueKind::String },
        { "firstName", ZMValueKind::String },
        { "lastName", ZMValueKind::String },
        { "phoneNumber", ZMValueKind::String },
        { "preferredMethod", ZMValueKind::String },
    })

ZMStringList ZMAppointment::copies() const
{
    return { "dateString", "firstName", "lastName", "phoneNumber", "preferredMethod" };
}

ZMAppointment::DateFormatter ZMAppointment::dateFormatter()
{
    return DateFormatter("en_US_POSIX", "yyyy-MM-dd'T'HH:mm:ssZZZZZ");
}

std::string ZMAppointment::DateFormatter::stringFromDate(platform::foundation::Date date) const
{
    return platform::foundation::formatDate(date, m_dateFormat, m_locale);
}
