#pragma once

#include "ServiceSimulator.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace servicesim {

// The REST API of the back end, one file per resource. Each adds its routes to the simulator.
void registerRestRoutes(ServiceSimulator&);
void registerCustomerRoutes(ServiceSimulator&);
void registerCardRoutes(ServiceSimulator&);
void registerCallRoutes(ServiceSimulator&);
void registerTrackingRoutes(ServiceSimulator&);
// The payment service's tokens endpoint ("/v1/tokens", from the root), beside the REST API.
void registerPaymentRoutes(ServiceSimulator&);
// GET "/debug/record": customers (with cards), transactions, missed calls and appointments as
// JSON; not part of the REST API, the program adds it on request. Answered only to a request whose
// DebugSecretHeader holds the secret (401 without the header, 403 with another value).
inline constexpr const char* DebugSecretHeader = "X-Debug-Secret";
void registerDebugRoutes(ServiceSimulator&, std::string secret);

// Shared by the route files.
// A route of a table: its handler is a function of the simulator and the request.
struct RouteEntry {
    const char* method;
    const char* pattern;
    Access access;
    Response (*handler)(ServiceSimulator&, Request&);
};
void addRoutes(ServiceSimulator&, std::span<const RouteEntry> routes);
std::optional<long> parseId(const std::string& text);
// The text under a key of a JSON object; nothing when absent or not a text.
std::optional<std::string> textOf(const Json& object, const char* key);
// The body as a JSON object: nothing when the body is not one.
std::optional<Json> bodyObject(const Request& request);
// Stores the record in one of the store's lists with the next id (its place in the list, from 1)
// and returns it as stored.
Json appendWithNextId(Store& store, std::vector<Json> StoreData::*list, Json record);
// Saves the card of a payment token to the customer (the customer's payment-service id made on
// first use); the refusal to answer with when the token is unknown, used or declined.
std::optional<Response> attachCardFromToken(Store& store, Customer& customer, const std::string& tokenId);

}
