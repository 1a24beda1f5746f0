/*
 * Implements the card client on top of the base manager's requestPath(). Each operation sends one
 * request and checks the reply with replyObject. It decodes any "cards" or "card" value with
 * cardsFromJson and writes the result into the current customer's card list before the completion
 * runs. create and destroy share handleCardReply, which puts a back-end "error" text first, then a
 * transport or status error, then an unusable body. Removing all cards chains destroy calls
 * through destroyNext, each started from the previous one's completion, so only one request is in
 * flight and a failure ends the chain.
 */
#include "Classes/Managers/ZMCardManager.h"

#include "Classes/Models/ZMCustomer.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/UserDefaults.h"

#include <algorithm>

using platform::foundation::Error;
using platform::foundation::Json;

namespace {

// The reply as the JSON object the card operations read: nothing for a body that was not JSON
// (the REST client hands such a body on as {"error": text}), nor for JSON that is not an object.
std::optional<Json> replyObject(const std::optional<Json>& json, const std::shared_ptr<const platform::net::HTTPURLResponse>& response)
{
    // Both a JSON object and a JSON mime type are required. The REST client wraps a non-JSON body
    // as {"error": text}, which is an object, so checking the shape alone would let such a page
    // pass as a reply. A missing response also gives nothing.
    if (!json || !json->is_object() || !response || response->mimeType() != "application/json")
        return std::nullopt;
    return json;
}

Error cardError(const std::string& text)
{
    // The same text goes in as the error's first value and under "message" in its JSON, with code
    // 0.
    return Error { text, 0, Json { { "message", text } } };
}

Error fallbackError()
{
    // Same shape as cardError, but with an empty object, so it carries no "message" entry.
    return Error { ZMCardManager::fallbackErrorText, 0, Json::object() };
}

void replaceCurrentCustomerCards(ZMCardList cards)
{
    // Without a current customer the list is dropped here, but the caller still receives it.
    if (auto current = ZMCustomer::currentCustomer())
        current->setStripeCards(std::move(cards));
}

bool lists(const std::optional<ZMCardList>& cards, const std::string& cardId)
{
    // An absent list lists nothing, and null entries never match.
    return cards && std::any_of(cards->begin(), cards->end(), [&](auto& card) { return card && card->cardId() == cardId; });
}

}

ZMCardList ZMCardManager::cardsFromJson(const std::optional<Json>& value)
{
    ZMCardList cards;
    // An absent or null value gives an empty list, so an optional "cards" lookup can be passed
    // straight in.
    if (!value || value->is_null())
        return cards;
    auto add = [&](const Json& object) {
        if (auto card = ZMCard::decodedObjectFromAPIResponse(object))
            cards.push_back(std::move(card));
    };
    // An array contributes each decodable element; any other value, such as a single card object,
    // is treated as a list of one. Elements the decoder rejects are skipped, so [a, bad, b] gives
    // two cards.
    if (value->is_array()) {
        for (auto& element : *value)
            add(element);
    } else {
        add(*value);
    }
    return cards;
}

void ZMCardManager::getIndex(CardsCompletion completion)
{
    requestPath("cards", std::nullopt, "GET", [completion = std::move(completion)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
        // A transport or status error goes through unchanged, and the customer's cached cards stay
        // as they were.
        if (error) {
            std::move(completion)(std::nullopt, std::move(error));
            return;
        }
        auto reply = replyObject(json, response);
        if (!reply) {
            // A success whose body is no JSON object (a page, an empty body) is no card list.
            std::move(completion)(std::nullopt, fallbackError());
            return;
        }
        // A reply without a "cards" key, or with null there, is a success with no list: the
        // completion gets nothing and no error, and the customer's cards are untouched.
        auto* cards = platform::foundation::objectForKeyNotNull(*reply, "cards");
        if (!cards) {
            std::move(completion)(std::nullopt, std::nullopt);
            return;
        }
        auto list = cardsFromJson(*cards);
        // The list is copied into the current customer before being moved to the caller, so both
        // hold the same cards.
        replaceCurrentCustomerCards(list);
        std::move(completion)(std::move(list), std::nullopt);
    });
}

// Ranks the outcomes: an "error" text in a JSON object reply wins even over a failing status, then
// the transport error, then an unusable body. Only a clean JSON object replaces the cards, from
// "cards" if present, else from "card". A clean reply with neither key succeeds without touching
// the list.
void ZMCardManager::handleCardReply(const std::optional<Json>& json, const std::shared_ptr<const HTTPURLResponse>& response,
    const OptionalError& error, CreateCompletion completion, bool creating)
{
    std::optional<std::string> cardId;
    OptionalError result;
    auto reply = replyObject(json, response);
    // The error text is only read from a reply that passed replyObject, so the {"error": text}
    // wrapper of a non-JSON body is never taken for a back-end refusal.
    auto errorText = reply ? platform::foundation::jsonString(platform::foundation::objectForKeyNotNull(*reply, "error")) : std::nullopt;

    if (errorText) {
        // The back end's refusal, whatever the status.
        result = cardError(*errorText);
    } else if (error) {
        // A failing status is a failure: nothing in its body replaces the cards.
        result = error;
    } else if (!reply) {
        result = fallbackError();
    } else if (auto* cards = platform::foundation::objectForKeyNotNull(*reply, "cards")) {
        replaceCurrentCustomerCards(cardsFromJson(*cards));
        // For create, the id is read from the freshly replaced list of the current customer. With
        // two or more cards it is the id at index 1, e.g. [A, B, C] gives B's id. With one card,
        // none, or no current customer, no id is handed on.
        if (creating) {
            auto current = ZMCustomer::currentCustomer();
            if (current && current->stripeCards() && current->stripeCards()->size() > 1)
                cardId = current->stripeCards()->at(1)->cardId();
        }
    } else if (auto* card = platform::foundation::objectForKeyNotNull(*reply, "card")) {
        replaceCurrentCustomerCards(cardsFromJson(*card));
    }
    // The completion runs on every path, before the customer-id fetch below.
    std::move(completion)(std::move(cardId), std::move(result));

    // Whatever the outcome, a creating call then fetches the card-processor id when the current
    // customer has a customer id but no such id yet. That fetch is fire-and-forget.
    if (creating) {
        auto current = ZMCustomer::currentCustomer();
        if (current && !current->stripeCustomerId() && current->customerId())
            shared()->updateCustomerId(std::to_string(*current->customerId()));
    }
}

void ZMCardManager::create(const std::string& tokenId, CreateCompletion completion)
{
    // The token id goes in the JSON body. The reply is handled with creating set, which adds the
    // card-id pick and the follow-up id fetch.
    requestPath("cards", Json { { "stripe_token", tokenId } }, "POST",
        [completion = std::move(completion)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
            handleCardReply(json, response, error, std::move(completion), true);
        });
}

void ZMCardManager::destroy(const std::shared_ptr<ZMCard>& card, Completion completion)
{
    platform::dispatch::assertMainThread();
    if (!card || card->cardId().empty()) {
        // No request for a card without an id.
        platform::dispatch::async([completion = std::move(completion)]() mutable { std::move(completion)(fallbackError()); });
        return;
    }
    auto& cardId = card->cardId();
    // The id is escaped in the path and sent raw in the body; an id holding "/" becomes "%2F" in
    // the path only.
    requestPath("cards/" + escapedPathSegment(cardId), Json { { "stripe_card_id", cardId } }, "DELETE",
        [completion = std::move(completion)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
            // The card-id slot of the shared handler is dropped, and only the error reaches the
            // caller.
            handleCardReply(json, response, error, [completion = std::move(completion)](auto, OptionalError result) mutable { std::move(completion)(std::move(result)); }, false);
        });
}

void ZMCardManager::destroyAllCardsForCustomer(const std::shared_ptr<ZMCustomer>& customer, Completion completion)
{
    platform::dispatch::assertMainThread();
    // The list is snapshotted now, without null cards or cards lacking an id. Each removal
    // replaces the customer's list, but that does not change what gets deleted.
    std::vector<std::shared_ptr<ZMCard>> cards;
    if (customer && customer->stripeCards())
        for (auto& card : *customer->stripeCards())
            if (card && !card->cardId().empty())
                cards.push_back(card);
    // An empty snapshot completes at once, inside this call, with no error.
    destroyNext(customer, std::move(cards), std::move(completion));
}

void ZMCardManager::destroyNext(std::shared_ptr<ZMCustomer> customer, std::vector<std::shared_ptr<ZMCard>> remaining, Completion completion)
{
    if (remaining.empty()) {
        std::move(completion)(std::nullopt);
        return;
    }
    // The first card is taken off and the rest travel inside the completion. The next request
    // starts only after this reply, and each card is requested once.
    auto card = remaining.front();
    remaining.erase(remaining.begin());
    shared()->destroy(card, [customer, card, remaining = std::move(remaining), completion = std::move(completion)](OptionalError error) mutable {
        if (error) {
            std::move(completion)(std::move(error));
            return;
        }
        // After a removal, the list that the reply wrote into the current customer is copied to
        // the given customer and checked for the removed card. Without a current customer neither
        // happens, and the chain simply continues.
        auto current = ZMCustomer::currentCustomer();
        if (current) {
            if (customer)
                customer->setStripeCards(current->stripeCards());
            if (lists(current->stripeCards(), card->cardId())) {
                // The back end accepted the removal but still lists the card.
                std::move(completion)(cardError(removalFailedText));
                return;
            }
        }
        destroyNext(std::move(customer), std::move(remaining), std::move(completion));
    });
}

void ZMCardManager::makeDefault(const std::string& cardId, Completion completion)
{
    requestPath("cards/make_default", Json { { "stripe_card_id", cardId } }, "POST",
        [completion = std::move(completion)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
            // Errors pass through unchanged, and an unusable reply becomes the fallback error.
            if (error) {
                std::move(completion)(std::move(error));
                return;
            }
            auto reply = replyObject(json, response);
            if (!reply) {
                std::move(completion)(fallbackError());
                return;
            }
            // A reply with neither key still counts as success, leaving the cards as they were.
            if (auto* cards = platform::foundation::objectForKeyNotNull(*reply, "cards"))
                replaceCurrentCustomerCards(cardsFromJson(*cards));
            else if (auto* card = platform::foundation::objectForKeyNotNull(*reply, "card"))
                replaceCurrentCustomerCards(cardsFromJson(*card));
            // The completion runs before the user default is changed.
            std::move(completion)(std::nullopt);
            auto defaults = platform::foundation::UserDefaults::standard();
            auto applePay = defaults->objectForKey("applePay");
            // Only a stored true is reset; a missing or false value is left alone.
            if (applePay && platform::foundation::jsonBool(*applePay))
                defaults->setObject("applePay", Json(false));
        });
}

void ZMCardManager::updateCustomerId(const std::string& customerId)
{
    requestPath("customers/" + escapedPathSegment(customerId), std::nullopt, "GET",
        [](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) {
            // A failure, an unusable reply, a missing "customer" object or "stripe_customer_id"
            // string, or no current customer each end silently with nothing stored.
            if (error)
                return;
            auto reply = replyObject(json, response);
            if (!reply)
                return;
            auto* customer = platform::foundation::objectForKeyNotNull(*reply, "customer");
            auto id = customer ? platform::foundation::jsonString(platform::foundation::objectForKeyNotNull(*customer, "stripe_customer_id")) : std::nullopt;
            auto current = ZMCustomer::currentCustomer();
            if (id && current)
                current->setStripeCustomerId(*id);
        });
}
