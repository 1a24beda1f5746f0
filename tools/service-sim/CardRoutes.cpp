/*
 * Serves the signed-in customer's saved cards: listing them, adding one from a token, deleting one
 * and making one the default. Cards are JSON objects in Customer::cards, matched by their "id"
 * text. Deleting and defaulting share changeCard, which finds the card, applies a change and saves
 * the customer through the store. Each successful route replies with the whole card list.
 */
#include "RestRoutes.h"

#include <algorithm>

namespace servicesim {

namespace {

Json cardsReply(const Customer& customer)
{
    return Json { { "cards", customer.cards } };
}

std::vector<Json>::iterator findCard(Customer& customer, const std::string& cardId)
{
    return std::find_if(customer.cards.begin(), customer.cards.end(), [&](const Json& card) {
        // value() with a default means a card without "id" reads as an empty text instead of
        // throwing.
        return card.value("id", "") == cardId;
    });
}

Response listCards(ServiceSimulator& simulator, Request& request)
{
    auto customer = simulator.store().customer(*request.customerId);
    return Response::json(200, cardsReply(*customer));
}

Response addCard(ServiceSimulator& simulator, Request& request)
{
    Store& store = simulator.store();
    auto customer = store.customer(*request.customerId);
    auto body = bodyObject(request);
    // A missing body, a missing token and an empty token all lead to the 422.
    auto token = body ? textOf(*body, "stripe_token").value_or("") : "";
    if (token.empty())
        return Response::error(422, "A card token is required");
    // The helper returns a refusal response when it fails; the customer is saved only when it
    // returns nothing.
    if (auto refusal = attachCardFromToken(store, *customer, token))
        return *refusal;
    store.updateCustomer(*customer);
    return Response::json(201, cardsReply(*customer));
}

// The customer's card of that id, changed by `change` and saved; 404 when there is no such card.
template <typename Change>
Response changeCard(ServiceSimulator& simulator, Request& request, const std::string& cardId, Change change)
{
    Store& store = simulator.store();
    auto customer = store.customer(*request.customerId);
    auto it = findCard(*customer, cardId);
    // An unknown id ends here with 404, before anything is changed or saved.
    if (it == customer->cards.end())
        return Response::error(404, "No such card: " + cardId);
    change(*customer, it);
    store.updateCustomer(*customer);
    return Response::json(200, cardsReply(*customer));
}

Response deleteCard(ServiceSimulator& simulator, Request& request)
{
    return changeCard(simulator, request, request.param("id"), [](Customer& customer, std::vector<Json>::iterator card) {
        customer.cards.erase(card);
    });
}

Response makeDefaultCard(ServiceSimulator& simulator, Request& request)
{
    auto body = bodyObject(request);
    auto cardId = body ? textOf(*body, "stripe_card_id").value_or("") : "";
    return changeCard(simulator, request, cardId, [](Customer& customer, std::vector<Json>::iterator card) {
        // Rotating the range [begin, card+1) moves the chosen card to the front and shifts the
        // cards before it back one place, so [A, B, C] with C chosen becomes [C, A, B].
        std::rotate(customer.cards.begin(), card, card + 1);
    });
}

}

void registerCardRoutes(ServiceSimulator& simulator)
{
    static constexpr RouteEntry routes[] = {
        { "GET", "cards", Access::Customer, listCards },
        { "POST", "cards", Access::Customer, addCard },
        { "DELETE", "cards/:id", Access::Customer, deleteCard },
        { "POST", "cards/make_default", Access::Customer, makeDefaultCard },
    };
    addRoutes(simulator, routes);
}

}
