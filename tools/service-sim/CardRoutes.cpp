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
        return card.value("id", "") == cardId;
    });
}

}

void registerCardRoutes(ServiceSimulator& simulator)
{
    Store& store = simulator.store();

    simulator.addRoute("GET", "cards", Access::Customer, [&store](Request& request) {
        auto customer = store.customer(*request.customerId);
        return Response::json(200, cardsReply(*customer));
    });

    simulator.addRoute("POST", "cards", Access::Customer, [&store](Request& request) {
        auto customer = store.customer(*request.customerId);
        auto body = bodyObject(request);
        auto token = body ? textOf(*body, "stripe_token").value_or("") : "";
        if (token.empty())
            return Response::error(422, "A card token is required");
        if (auto refusal = attachCardFromToken(store, *customer, token))
            return *refusal;
        store.updateCustomer(*customer);
        return Response::json(201, cardsReply(*customer));
    });

    simulator.addRoute("DELETE", "cards/:id", Access::Customer, [&store](Request& request) {
        auto customer = store.customer(*request.customerId);
        auto cardId = request.param("id");
        auto it = findCard(*customer, cardId);
        if (it == customer->cards.end())
            return Response::error(404, "No such card: " + cardId);
        customer->cards.erase(it);
        store.updateCustomer(*customer);
        return Response::json(200, cardsReply(*customer));
    });

    simulator.addRoute("POST", "cards/make_default", Access::Customer, [&store](Request& request) {
        auto customer = store.customer(*request.customerId);
        auto body = bodyObject(request);
        auto cardId = body ? textOf(*body, "stripe_card_id").value_or("") : "";
        auto it = findCard(*customer, cardId);
        if (it == customer->cards.end())
            return Response::error(404, "No such card: " + cardId);
        std::rotate(customer->cards.begin(), it, it + 1);
        store.updateCustomer(*customer);
        return Response::json(200, cardsReply(*customer));
    });
}

}
