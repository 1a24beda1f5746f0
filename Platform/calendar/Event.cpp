/*
 * Creates empty calendar events; every field starts unset or empty.
 */
#include "Platform/calendar/Event.h"

#include "Platform/calendar/EventStore.h"

namespace platform::calendar {

std::shared_ptr<Event> Event::eventWithEventStore(EventStore&)
{
    return std::make_shared<Event>();
}

}
