#pragma once

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Classes/Models/ZMCard.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ZMCustomer;

// The client of the back end's cards. The back end keeps the cards with the payment service; the
// kit stores a card by sending the token that the payments client made of it. Every reply that
// carries cards replaces the current customer's `stripeCards`, so that list mirrors the back
// end's last answer. Every completion runs once, on the main queue.
class ZMCardManager : public ZMBaseAPIManager {
    ZM_SHARED_MANAGER(ZMCardManager)

public:
    using CardsCompletion = platform::dispatch::OnceCallback<void(std::optional<ZMCardList>, OptionalError)>;
    using CreateCompletion = platform::dispatch::OnceCallback<void(std::optional<std::string> cardId, OptionalError)>;
    using Completion = platform::dispatch::OnceCallback<void(OptionalError)>;

    // The text of a card reply that could not be used.
    static constexpr const char* fallbackErrorText = "Something went wrong. Please check your credit card and try again.";
    // The text of a removal that the back end accepted without removing the card.
    static constexpr const char* removalFailedText = "The card could not be removed. Please try again.";

    // A list of card objects, or one card object as a list of one; objects the payments client
    // refuses are left out. Never fails: nothing or null gives an empty list.
    static ZMCardList cardsFromJson(const std::optional<Json>& value);

    // GET "cards": the current customer's cards.
    void getIndex(CardsCompletion completion);
    // POST "cards" with {"stripe_token": token id}. The card id handed on is that of the second
    // card of the new list when it holds more than one. Afterwards, when the current customer has
    // no card-processor id yet, it is fetched (updateCustomerId).
    void create(const std::string& tokenId, CreateCompletion completion);
    // DELETE "cards/<id>" with {"stripe_card_id": id}.
    void destroy(const std::shared_ptr<ZMCard>& card, Completion completion);
    // Deletes the cards that the customer lists when called, one request at a time, each once.
    // Stops at the first failure, and with an error when the back end accepts a removal but
    // still lists the card. After each removal the customer's list becomes the current
    // customer's.
    void destroyAllCardsForCustomer(const std::shared_ptr<ZMCustomer>& customer, Completion completion);
    // POST "cards/make_default" with {"stripe_card_id": id}; on success the user default
    // "applePay", when true, becomes false.
    void makeDefault(const std::string& cardId, Completion completion);
    // GET "customers/<id>": stores the reply's card-processor id on the current customer.
    // Failures are ignored.
    void updateCustomerId(const std::string& customerId);

private:
    static void handleCardReply(const std::optional<Json>& json, const std::shared_ptr<const HTTPURLResponse>& response,
        const OptionalError& error, CreateCompletion completion, bool creating);
    static void destroyNext(std::shared_ptr<ZMCustomer> customer, std::vector<std::shared_ptr<ZMCard>> remaining, Completion completion);
};
