// Reading a calendar's iCalendar file: the input is the file. Every event read is read back
// through its accessors, and written again to the file (a file that is not iCalendar is moved
// aside first).

#include "FuzzSupport.h"

#include "Platform/calendar/ICalendarFile.h"
#include "Platform/foundation/Dates.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    auto path = fuzzsupport::emptyScratchFolder() / "Calendar.ics";
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    platform::calendar::ICalendarFile file(path, "Calendar");
    platform::foundation::OptionalError error;
    auto events = file.readEvents(&error);
    std::vector<std::shared_ptr<platform::calendar::Event>> again;
    if (events) {
        std::string seen;
        for (auto& event : *events) {
            seen += event.title() + event.timeZone().value_or("") + event.eventIdentifier().value_or("");
            for (auto& date : { event.startDate(), event.endDate() }) {
                if (date)
                    seen += platform::foundation::formatDate(*date, "yyyy-MM-dd'T'HH:mm:ssZ");
            }
            again.push_back(std::make_shared<platform::calendar::Event>(event));
        }
    } else if (error) {
        (void)error->localizedDescription();
    }
    file.writeEvents(again, &error);
    return 0;
}
