/*
 * Registers every resource's routes and holds helpers the route files share: table registration,
 * id parsing, JSON field access, appending records with sequential ids, and attaching a tokenised
 * card to a customer.
 */
#include "RestRoutes.h"

#include <charconv>
#include <variant>

namespace servicesim {

void registerRestRoutes(ServiceSimulator& simulator)
{
    registerCustomerRoutes(simulator);
    registerCardRoutes(simulator);
    registerCallRoutes(simulator);
    registerTrackingRoutes(simulator);
    registerPaymentRoutes(simulator);
}

void addRoutes(ServiceSimulator& simulator, std::span<const RouteEntry> routes)
{
    for (auto& route : routes) {
        // Each handler is wrapped in a closure that captures the simulator by reference, so the
        // simulator must outlive its routes; the function pointer is copied, not the table entry.
        simulator.addRoute(route.method, route.pattern, route.access, [&simulator, handler = route.handler](Request& request) {
            return handler(simulator, request);
        });
    }
}

std::optional<long> parseId(const std::string& text)
{
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number: "12a", "" and values out of range for long give nothing,
    // while a leading minus is accepted, so "-3" gives -3.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::string> textOf(const Json& object, const char* key)
{
    if (!object.is_object())
        return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::optional<Json> bodyObject(const Request& request)
{
    auto json = request.json();
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

Json appendWithNextId(Store& store, std::vector<Json> StoreData::*list, Json record)
{
    return store.withData([&](StoreData& data) {
        auto& records = data.*list;
        // The id is the count before appending plus one: a list holding two records gives the new
        // one id 3.
        record["id"] = static_cast<long>(records.size() + 1);
        records.push_back(record);
        return record;
    });
}

std::optional<Response> attachCardFromToken(Store& store, Customer& customer, const std::string& tokenId)
{
    auto card = store.withData([&](StoreData& data) -> std::variant<Json, Response> {
        auto it = data.tokens.find(tokenId);
        if (it == data.tokens.end())
            return Response::error(422, "No such token: " + tokenId);
        if (it->second.used)
            return Response::error(422, "You cannot use a Stripe token more than once: " + tokenId);
        // The token is marked used before its decline is checked, so attaching a declined token a
        // second time is refused as a reused token.
        it->second.used = true;
        if (it->second.declineMessage)
            return Response::error(422, *it->second.declineMessage);
        return it->second.card;
    });
    if (auto* refusal = std::get_if<Response>(&card))
        return *refusal;
    // The customer's payment-service id is made only when the first card is attached and kept for
    // later ones.
    if (!customer.stripeCustomerId)
        customer.stripeCustomerId = "cus_sim" + Store::randomHex(7);
    customer.cards.push_back(std::get<Json>(card));
    return std::nullopt;
}

}
