#include "Classes/Models/ZMAppointment.h"

const ZMModelClass& ZMAppointment::staticClass()
{
    static const ZMModelClass modelClass {
        .name = "ZMAppointment",
        .superclass = &ZMModel::staticClass(),
        .make = [] { return std::make_shared<ZMAppointment>(); },
        .properties = {
            { "dateString", ZMValueKind::String },
            { "firstName", ZMValueKind::String },
            { "lastName", ZMValueKind::String },
            { "phoneNumber", ZMValueKind::String },
            { "preferredMethod", ZMValueKind::String },
        },
    };
    return modelClass;
}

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
