/*
 * Checks ZMCardManager's list, create, delete, remove-all and make-default calls against the
 * service simulator, along with its static cardsFromJson parser. Each test signs in a new customer
 * and then either shapes the simulator's answers with setFault or seeds its store with giveCards.
 * It waits on the manager's completion and then compares card ids across the completion result,
 * the customer's stripeCards and the simulator's recorded requests. The destroyFirstCard and
 * create helpers wrap the asynchronous calls so tests receive the error, and for create the card
 * id, as plain values.
 */
#include "SimulatorTest.h"

#include "Classes/Managers/ZMCardManager.h"
#include "Platform/foundation/UserDefaults.h"

using platform::foundation::Json;
using platform::foundation::OptionalError;
using servicesim::Fault;

namespace {

// Expiry fields are fixed; callers vary id, last4 and brand, or erase keys to build a card the
// parser rejects.
Json cardJson(const std::string& id, const std::string& last4, const std::string& brand = "Visa")
{
    return Json { { "id", id }, { "object", "card" }, { "last4", last4 }, { "brand", brand }, { "exp_month", 3 }, { "exp_year", 2040 } };
}

// An absent list yields an empty vector, so a comparison with an empty vector cannot tell nullopt
// from an empty list.
std::vector<std::string> idsOf(const std::optional<ZMCardList>& cards)
{
    std::vector<std::string> ids;
    if (cards)
        for (auto& card : *cards)
            ids.push_back(card->cardId());
    return ids;
}

}

class CardManagerTest : public testsupport::SimulatorTest {
protected:
    // Deletes the first entry of the customer's stripeCards, so callers must have set a non-empty
    // list before calling.
    OptionalError destroyFirstCard(const std::shared_ptr<ZMCustomer>& customer)
    {
        bool done = false;
        OptionalError result;
        ZMCardManager::shared()->destroy(customer->stripeCards()->front(), [&](OptionalError error) {
            result = error;
            done = true;
        });
        waitFor(done);
        return result;
    }

    // The id stays nullopt whenever the completion passes none; the pair's second member is the
    // completion's error.
    std::pair<std::optional<std::string>, OptionalError> create(const std::string& token)
    {
        bool done = false;
        std::pair<std::optional<std::string>, OptionalError> result;
        ZMCardManager::shared()->create(token, [&](auto cardId, auto error) {
            result = { cardId, error };
            done = true;
        });
        waitFor(done);
        return result;
    }
};

TEST_F(CardManagerTest, ListLoadsTheCurrentCustomersCardsAndSkipsCardsThePaymentsClientRefuses)
{
    auto customer = signInNewCustomer();
    // Removing last4 from the middle card makes it one the payments client refuses; the expected
    // ids show it is skipped while the cards on either side keep their order.
    auto broken = cardJson("card_2", "0000");
    broken.erase("last4");
    // A 200 fault with a body replaces the simulator's normal answer, so the list comes from this
    // JSON rather than from the store.
    simulator().setFault("GET", "cards", Fault::withStatus(200, Json { { "cards", { cardJson("card_1", "4242"), broken, cardJson("card_3", "1881") } } }));
    bool done = false;
    std::optional<ZMCardList> cards;
    ZMCardManager::shared()->getIndex([&](auto list, auto error) {
        EXPECT_FALSE(error);
        cards = list;
        done = true;
    });
    waitFor(done);
    EXPECT_EQ(idsOf(cards), (std::vector<std::string> { "card_1", "card_3" }));
    // getIndex is expected to store the loaded list on the signed-in customer as well.
    EXPECT_EQ(idsOf(customer->stripeCards()), idsOf(cards));
}

TEST_F(CardManagerTest, ListAnsweredWithAPageIsAnErrorNotAnEmptyList)
{
    auto customer = signInNewCustomer();
    // Starting with one card shows that a failed load leaves the stored list untouched instead of
    // clearing it.
    customer->setStripeCards(ZMCardManager::cardsFromJson(cardJson("card_1", "4242")));
    simulator().setFault("GET", "cards", Fault::html(200));
    bool done = false;
    ZMCardManager::shared()->getIndex([&](auto list, auto error) {
        EXPECT_FALSE(list);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, ZMCardManager::fallbackErrorText);
        done = true;
    });
    waitFor(done);
    EXPECT_EQ(idsOf(customer->stripeCards()), std::vector<std::string> { "card_1" });
}

TEST_F(CardManagerTest, CreationHandsOnTheSecondCardOfALongerListAndFetchesTheProcessorId)
{
    auto customer = signInNewCustomer();
    // A new customer has no processor id, so the first create has to fetch it through
    // customers/:id.
    ASSERT_FALSE(customer->stripeCustomerId());
    auto first = create(simulator().store().addCardToken("Visa", "4242", 3, 2040));
    EXPECT_FALSE(first.second);
    EXPECT_FALSE(first.first) << "one card: no card id";
    // The processor id arrives after the completion has run, so the run loop is spun until it is
    // set; it must match the id held in the simulator's store.
    runUntil([&] { return customer->stripeCustomerId().has_value(); });
    EXPECT_EQ(simulator().requests("GET", "customers/:id").size(), 1u);
    EXPECT_EQ(*customer->stripeCustomerId(), *simulator().store().customer(*customer->customerId())->stripeCustomerId);

    create(simulator().store().addCardToken("MasterCard", "4444", 3, 2040));
    auto third = create(simulator().store().addCardToken("Discover", "1117", 3, 2040));
    ASSERT_EQ(customer->stripeCards()->size(), 3u);
    // With three cards the id handed on is the one at index 1, neither the first card nor the
    // newest.
    EXPECT_EQ(third.first, customer->stripeCards()->at(1)->cardId());
    // Three creates make a single customers/:id request, so once stripeCustomerId is set it is not
    // fetched again.
    EXPECT_EQ(simulator().requests("GET", "customers/:id").size(), 1u) << "the processor id is asked for once";
}

TEST_F(CardManagerTest, RefusalsCarryTheServersTextAndLeaveTheCardsAlone)
{
    auto customer = signInNewCustomer();
    giveCards(*customer->customerId(), { { "Visa", "4242" } });
    // Copying the store's cards onto the customer makes the local and back-end lists agree before
    // the refusals.
    customer->setStripeCards(ZMCardManager::cardsFromJson(Json(simulator().store().customer(*customer->customerId())->cards)));
    auto before = idsOf(customer->stripeCards());

    // A 422 with an error text is a refusal: the server's text becomes both the domain and
    // userInfo's message, with code 0, whereas a failing status puts the status in the code.
    simulator().setFault("DELETE", "cards/:id", Fault::withStatus(422, Json { { "error", "Card is in use" } }));
    auto refused = destroyFirstCard(customer);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->domain, "Card is in use");
    EXPECT_EQ(refused->code, 0);
    EXPECT_EQ(refused->userInfo["message"], "Card is in use");
    EXPECT_EQ(idsOf(customer->stripeCards()), before);

    // A failing status is a failure even when its body lists cards.
    simulator().setFault("DELETE", "cards/:id", Fault::withStatus(500, Json { { "cards", Json::array() } }));
    auto failed = destroyFirstCard(customer);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->domain, platform::foundation::URLErrorDomain);
    EXPECT_EQ(failed->code, 500);
    EXPECT_EQ(idsOf(customer->stripeCards()), before);

    // A success that is not JSON, or has no body at all, is no success.
    for (auto fault : { Fault::html(200), Fault::emptyBody(204) }) {
        simulator().setFault("DELETE", "cards/:id", fault);
        auto unreadable = destroyFirstCard(customer);
        ASSERT_TRUE(unreadable);
        EXPECT_EQ(unreadable->domain, ZMCardManager::fallbackErrorText);
        EXPECT_EQ(idsOf(customer->stripeCards()), before);
    }
}

TEST_F(CardManagerTest, AReplyWithOneCardMakesTheListThatCard)
{
    auto customer = signInNewCustomer();
    // A processor id set up front means create has no customers/:id lookup to make.
    customer->setStripeCustomerId("cus_1");
    // The 201 reply has one card under card rather than a cards array; the customer's list becomes
    // exactly that card, and the completion gets no id.
    simulator().setFault("POST", "cards", Fault::withStatus(201, Json { { "card", cardJson("card_9", "9999") } }));
    auto result = create("tok_anything");
    EXPECT_FALSE(result.second);
    EXPECT_FALSE(result.first);
    EXPECT_EQ(idsOf(customer->stripeCards()), std::vector<std::string> { "card_9" });
}

TEST_F(CardManagerTest, RemovingAllCardsDeletesEachKnownCardOnce)
{
    auto customer = signInNewCustomer();
    bool done = false;
    OptionalError result;
    // With no cards the call completes without error and sends no request.
    ZMCardManager::shared()->destroyAllCardsForCustomer(customer, [&](OptionalError error) { result = error; done = true; });
    waitFor(done);
    EXPECT_FALSE(result);
    EXPECT_EQ(simulator().requests("DELETE", "cards/:id").size(), 0u) << "no cards, no request";

    giveCards(*customer->customerId(), { { "Visa", "4242" }, { "MasterCard", "4444" } });
    customer->setStripeCards(ZMCardManager::cardsFromJson(Json(simulator().store().customer(*customer->customerId())->cards)));
    auto ids = idsOf(customer->stripeCards());
    done = false;
    ZMCardManager::shared()->destroyAllCardsForCustomer(customer, [&](OptionalError error) { result = error; done = true; });
    waitFor(done);
    EXPECT_FALSE(result);
    auto deletes = simulator().requests("DELETE", "cards/:id");
    ASSERT_EQ(deletes.size(), 2u);
    // Deletions go out in list order, and each names the card id both in the path and as
    // stripe_card_id in the body.
    EXPECT_EQ(deletes[0].segments.back(), ids[0]);
    EXPECT_EQ(deletes[1].segments.back(), ids[1]);
    EXPECT_EQ(deletes[0].json()->at("stripe_card_id"), ids[0]);
    // Afterwards the local list is present but empty, and the store holds no cards for the
    // customer.
    EXPECT_TRUE(customer->stripeCards() && customer->stripeCards()->empty());
    EXPECT_TRUE(simulator().store().customer(*customer->customerId())->cards.empty());
}

TEST_F(CardManagerTest, RemovingAllCardsStopsWhenTheBackEndKeepsListingTheCard)
{
    auto customer = signInNewCustomer();
    ZMCardList cards = ZMCardManager::cardsFromJson(Json::array({ cardJson("card_1", "4242"), cardJson("card_2", "4444") }));
    customer->setStripeCards(cards);
    // Every DELETE answer still lists card_1, so the first deletion appears not to have taken
    // effect; the call ends with removalFailedText after one request and never tries card_2.
    simulator().setFault("DELETE", "cards/:id", Fault::withStatus(200, Json { { "cards", { cardJson("card_1", "4242"), cardJson("card_2", "4444") } } }));
    bool done = false;
    OptionalError result;
    ZMCardManager::shared()->destroyAllCardsForCustomer(customer, [&](OptionalError error) { result = error; done = true; });
    waitFor(done);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->domain, ZMCardManager::removalFailedText);
    EXPECT_EQ(simulator().requests("DELETE", "cards/:id").size(), 1u);
}

TEST_F(CardManagerTest, RemovingCardsTheCurrentCustomerNoLongerHasEndsWithTheBackEndsError)
{
    // The given customer still lists a card that the back end no longer has; a card without an id
    // is never sent.
    auto customer = signInNewCustomer();
    // other is not the signed-in customer; only its card list, with an empty id first, drives the
    // deletions.
    auto other = ZMCustomer::newWithDictionary(Json { { "id", 99 } });
    auto noId = cardJson("", "0000");
    other->setStripeCards(ZMCardManager::cardsFromJson(Json::array({ noId, cardJson("card_gone", "4242") })));
    bool done = false;
    OptionalError result;
    ZMCardManager::shared()->destroyAllCardsForCustomer(other, [&](OptionalError error) { result = error; done = true; });
    waitFor(done);
    ASSERT_TRUE(result);
    auto deletes = simulator().requests("DELETE", "cards/:id");
    ASSERT_EQ(deletes.size(), 1u);
    // The empty id is skipped, and the completion's domain is the back end's error text for the
    // one card that was sent.
    EXPECT_EQ(deletes[0].segments.back(), "card_gone");
    EXPECT_EQ(result->domain, "No such card: card_gone");
}

TEST_F(CardManagerTest, MakingADefaultCardSwitchesApplePayOff)
{
    auto customer = signInNewCustomer();
    giveCards(*customer->customerId(), { { "Visa", "4242" }, { "MasterCard", "4444" } });
    auto second = simulator().store().customer(*customer->customerId())->cards[1].value("id", "");
    auto defaults = platform::foundation::UserDefaults::standard();

    // Apple Pay starts on, and a make_default failing once with 500 must leave the flag unchanged.
    defaults->setObject("applePay", Json(true));
    simulator().setFault("POST", "cards/make_default", Fault::withStatus(500).limitedTo(1));
    bool done = false;
    OptionalError result;
    ZMCardManager::shared()->makeDefault(second, [&](OptionalError error) { result = error; done = true; });
    waitFor(done);
    EXPECT_TRUE(result);
    EXPECT_EQ(defaults->objectForKey("applePay"), Json(true));

    done = false;
    // The flag still reads true inside the completion, so it is switched off only after the
    // completion returns; afterwards it is false and the chosen card leads the customer's list.
    ZMCardManager::shared()->makeDefault(second, [&](OptionalError error) {
        result = error;
        EXPECT_EQ(platform::foundation::UserDefaults::standard()->objectForKey("applePay"), Json(true)) << "switched off after the completion";
        done = true;
    });
    waitFor(done);
    EXPECT_FALSE(result);
    EXPECT_EQ(defaults->objectForKey("applePay"), Json(false));
    EXPECT_EQ(idsOf(customer->stripeCards()).front(), second);
}

TEST(CardsFromJson, ListsOneObjectsAndNothing)
{
    // nullopt, null JSON, a single object and an array are all accepted; non-object array entries
    // are dropped, so the mixed array gives two cards.
    EXPECT_TRUE(ZMCardManager::cardsFromJson(std::nullopt).empty());
    EXPECT_TRUE(ZMCardManager::cardsFromJson(Json()).empty());
    EXPECT_EQ(ZMCardManager::cardsFromJson(cardJson("card_1", "4242")).size(), 1u);
    EXPECT_EQ(ZMCardManager::cardsFromJson(Json::array({ cardJson("a", "1"), Json("text"), cardJson("b", "2") })).size(), 2u);
}
