#include "RestRoutes.h"

namespace servicesim {

namespace {

Response trackEvent(ServiceSimulator& simulator, Request& request)
{
    auto body = bodyObject(request);
    if (!body || !textOf(*body, "event_name"))
        return Response::error(422, "Event name can't be blank");
    auto event = appendWithNextId(simulator.store(), &StoreData::trackedEvents, *body);
    return Response::json(201, Json { { "customer_tracked_event", event } });
}

// Country of the caller's address.
Response geo(ServiceSimulator& simulator, Request&)
{
    auto code = simulator.store().withData([](StoreData& data) { return data.geoCountryCode; });
    return Response::json(200, Json { { "countryCode", code } });
}

// The ad-conversion list. The app asks with the letters "ID" in place of an id; any segment is
// answered alike.
Response conversions(ServiceSimulator& simulator, Request&)
{
    auto list = simulator.store().withData([](StoreData& data) { return data.conversions; });
    return Response::json(200, list);
}

}

void registerTrackingRoutes(ServiceSimulator& simulator)
{
    static constexpr RouteEntry routes[] = {
        { "POST", "customer_tracked_events", Access::App, trackEvent },
        { "POST", "geo", Access::App, geo },
        { "GET", "customers/:id/notifications", Access::Customer, conversions },
    };
    addRoutes(simulator, routes);
}

}
