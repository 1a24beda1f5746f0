#include "RestRoutes.h"

namespace servicesim {

void registerTrackingRoutes(ServiceSimulator& simulator)
{
    Store& store = simulator.store();

    simulator.addRoute("POST", "customer_tracked_events", Access::App, [&store](Request& request) {
        auto body = bodyObject(request);
        if (!body || !textOf(*body, "event_name"))
            return Response::error(422, "Event name can't be blank");
        Json stored = *body;
        auto event = store.withData([&](StoreData& data) {
            stored["id"] = static_cast<long>(data.trackedEvents.size() + 1);
            data.trackedEvents.push_back(stored);
            return stored;
        });
        return Response::json(201, Json { { "customer_tracked_event", event } });
    });

    // Country of the caller's address.
    simulator.addRoute("POST", "geo", Access::App, [&store](Request&) {
        auto code = store.withData([](StoreData& data) { return data.geoCountryCode; });
        return Response::json(200, Json { { "countryCode", code } });
    });

    // The ad-conversion list. The app asks with the letters "ID" in place of an id; any segment
    // is answered alike.
    simulator.addRoute("GET", "customers/:id/notifications", Access::Customer, [&store](Request&) {
        auto list = store.withData([](StoreData& data) { return data.conversions; });
        return Response::json(200, list);
    });
}

}
