/*
 * Drives the onboarding card step through the UI driver against the simulated back end, checking
 * both what the screen shows and which requests reach the back end, in order. CardStepTest's SetUp
 * configures the device, opens setup and passes the name step. It then keeps the device account's
 * id, which storedCards, giveStoredCards and the expected customer PUT path depend on. Each test
 * types or picks a card, waits for the consent step or an alert, and compares the simulator's
 * request log and card store. ApplePayTest turns payments on before the base SetUp so the card
 * step starts with a usable payment button.
 */
#include "KitScreenTest.h"

#include "Classes/Managers/ZMCardManager.h"
#include "Classes/Models/ZMCardParams.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/UX/Views/ZMButton.h"
#include "Classes/UX/Views/ZMTextField.h"
#include "Platform/device/Device.h"
#include "Platform/foundation/Dates.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/paymentsheet/PaymentAuthorizationViewController.h"
#include "Platform/ui/Driver.h"
#include "ZumiSDK/ZMSDKCardSetupSubviewController.h"
#include "ZumiSDK/ZMSDKConsentSetupSubviewController.h"
#include "ZumiSDK/ZMSDKUserSetupSubviewController.h"

#include <gmock/gmock.h>

namespace kittest {
namespace {

using namespace platform::ui;
using platform::payments::PaymentAuthorizationStatus;
using platform::payments::PaymentAuthorizationViewController;

constexpr const char* otherGoodCard = "5555555555554444";
constexpr const char* declinedCard = "4000000000000002";
// Typed into the expiration field in MM/YY form and used for every entered card.
constexpr const char* expiry = "12/30";

class CardStepTest : public KitScreenTest {
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // A fatal failure in the base set-up leaves no kit to drive, so nothing after it should
        // run.
        if (HasFatalFailure())
            return;
        // The device is configured before the setup opens, so the card step sees canMakePayments
        // as the fixture, or ApplePayTest, set it.
        platform::device::configure([this](platform::device::Configuration& device) { device.canMakePayments = canMakePayments; });
        setup = openSetup();
        ASSERT_TRUE(setup);
        // Passing the name step is what creates the device account on the back end, which is
        // looked up by the device email just below.
        passNameStep(setup);
        ASSERT_TRUE(cardStep());
        auto customer = simulator().store().customerWithEmail(deviceEmail);
        ASSERT_TRUE(customer) << "the name step made no device account";
        account = customer->id;
    }

    std::shared_ptr<ZMSDKCardSetupSubviewController> cardStep() const
    {
        // Yields null when another step is current, so tests use it both to reach the card step
        // and to check that they are still on it.
        return std::dynamic_pointer_cast<ZMSDKCardSetupSubviewController>(setup->currentSubviewController());
    }
    bool onConsentStep() const { return std::dynamic_pointer_cast<ZMSDKConsentSetupSubviewController>(setup->currentSubviewController()) != nullptr; }

    // The cards the back end keeps for the device account, as their last four digits.
    std::vector<std::string> storedCards()
    {
        std::vector<std::string> last4;
        // Reads the simulator's store rather than the kit, so it shows what the back end really
        // kept; a card record without "last4" yields an empty string.
        auto record = simulator().store().customer(account);
        for (auto& card : record->cards)
            last4.push_back(card.value("last4", ""));
        return last4;
    }

    // Gives the account cards on the back end and lets the kit learn of them.
    void giveStoredCards(const std::vector<testsupport::SavedCard>& cards)
    {
        // The cards exist only on the back end until getIndex makes the kit fetch them; the
        // assertion then proves the kit's customer holds the same number.
        giveCards(account, cards);
        bool loaded = false;
        ZMCardManager::shared()->getIndex([&](auto, auto) { loaded = true; });
        waitFor(loaded);
        ASSERT_EQ(setup->customer()->stripeCards()->size(), cards.size());
    }

    // The requests that change cards or the customer, in order, as "METHOD path" lines.
    std::vector<std::string> cardRequests()
    {
        std::vector<std::string> lines;
        for (auto& request : simulator().requests()) {
            // Reads are ignored so that only requests that can change cards or the customer are
            // kept.
            if (request.method == "GET")
                continue;
            // Card ids are hidden so lines compare without knowing ids: a DELETE to any path
            // containing "/cards/" becomes "DELETE /cards/<id>", while "POST /api/v1/cards" has no
            // trailing slash and stays as it is.
            if (request.path.find("/cards") != std::string::npos || request.path == "/v1/tokens" || (request.method == "PUT" && request.path.find("/customers/") != std::string::npos))
                lines.push_back(request.method + " " + (request.path.find("/cards/") != std::string::npos ? "/cards/<id>" : request.path));
        }
        return lines;
    }

    // Turns the main queue until the back end has answered a later request: whatever the kit
    // had started before has reached the back end.
    void drainRequests()
    {
        bool answered = false;
        ZMCardManager::shared()->getIndex([&](auto, auto) { answered = true; });
        waitFor(answered);
        settle();
    }

    void clearCard()
    {
        // Clears all three card fields so the next enterCard types into empty fields; each clear
        // must succeed.
        for (auto field : { "cardNumberField", "expirationField", "cvcField" })
            ASSERT_TRUE(Driver::clear(field));
    }

    void waitForConsentStep()
    {
        // On a timeout the failure names the front alert, which usually tells why the step did not
        // move on.
        ASSERT_TRUE(runUntil([&] { return onConsentStep(); })) << "front alert: " << alertMessage().value_or("(none)");
        finishAnimations();
    }

    std::shared_ptr<PaymentAuthorizationViewController> sheet() const
    {
        // Whatever the kit root presents, cast to the payment sheet; null when nothing or some
        // other controller is presented.
        return std::dynamic_pointer_cast<PaymentAuthorizationViewController>(kitRoot()->presentedViewController());
    }

    // Read once in SetUp; false by default, so plain CardStepTest runs on a device that cannot
    // pay.
    bool canMakePayments { false };
    std::shared_ptr<ZMSDKSetupContainerViewController> setup;
    // Zero until SetUp stores the id of the account the name step made.
    long account { 0 };
};

TEST_F(CardStepTest, ADeviceThatCannotPayHasNoApplePayButton)
{
    // The fixture's device cannot make payments, so the button must be both hidden and
    // untouchable.
    auto button = cardStep()->useApplePayButton();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(button->isUserInteractionEnabled());
}

TEST_F(CardStepTest, ThePickerSetsTheExpiryAndOffersNoPastYear)
{
    // The picker must not start before the current year on the simulated clock.
    auto thisYear = platform::foundation::calendarDate(platform::dispatch::now()).year;
    auto picker = cardStep()->expirationPicker();
    ASSERT_TRUE(picker);
    EXPECT_EQ(picker->minimumYear(), thisYear);
    ASSERT_TRUE(Driver::tap("expirationField"));
    // Tapping the field must show the picker in place of a keyboard.
    EXPECT_EQ(Driver::find<ZMTextField>("expirationField")->inputView(), picker);
    ASSERT_TRUE(picker->pickMonthYear(3, thisYear + 1));
    auto card = cardStep()->card();
    EXPECT_EQ(card->expMonth(), 3u);
    // The card keeps only the last two digits of the year; a year ending in 07 gives expYear 7 and
    // the text "03/07".
    EXPECT_EQ(card->expYear(), static_cast<unsigned long>((thisYear + 1) % 100));
    auto field = cardStep()->expirationField();
    char expected[8];
    std::snprintf(expected, sizeof expected, "03/%02d", (thisYear + 1) % 100);
    EXPECT_EQ(field->text(), expected);
    EXPECT_TRUE(field->isValid());
    // A year before the picker's minimum is refused.
    EXPECT_FALSE(picker->pickMonthYear(3, thisYear - 1));
}

TEST_F(CardStepTest, ASnapshotShowsTheCardNumbersLastFourDigitsAndNoSecurityCode)
{
    ASSERT_TRUE(Driver::type("cardNumberField", "4242424242424242"));
    ASSERT_TRUE(Driver::type("cvcField", "987"));
    auto snapshot = Driver::snapshot();
    // The snapshot must never show the full number or the security code, only masked text with the
    // last four digits.
    EXPECT_EQ(snapshot.find("4242424242424242"), std::string::npos) << snapshot;
    EXPECT_EQ(snapshot.find("987"), std::string::npos) << snapshot;
    EXPECT_NE(snapshot.find("field \"************4242\""), std::string::npos) << snapshot;
    EXPECT_NE(snapshot.find("field \"***\""), std::string::npos) << snapshot;
    // Masking applies to the snapshot alone; the field still returns the typed digits.
    EXPECT_EQ(Driver::find<ZMTextField>("cardNumberField")->text(), "4242424242424242") << "the field itself gives its text";
}

TEST_F(CardStepTest, AnInvalidCardIsShownItsMessageWithoutATokenRequest)
{
    enterCard("4242424242424241", expiry, "123");
    // The expected text is taken from the card's own validation for "number", so the test does not
    // depend on the wording.
    auto expected = cardStep()->card()->validationMessageForKey("number", true);
    ASSERT_TRUE(expected);
    EXPECT_EQ(alertMessage(), *expected);
    // No overlay appears, because an invalid card never starts a request.
    EXPECT_FALSE(kitRoot()->isLoading());
    ASSERT_TRUE(Driver::pressAlertButton("OK"));

    ASSERT_TRUE(Driver::clear("cardNumberField"));
    ASSERT_TRUE(Driver::type("cardNumberField", goodCard));
    ASSERT_TRUE(Driver::tap("nextButton"));
    waitForConsentStep();
    // The whole test made exactly one token request, so the invalid card sent none.
    EXPECT_EQ(simulator().requests("POST", "/v1/tokens").size(), 1u) << "only the valid card was sent";
}

TEST_F(CardStepTest, ANewCardIsStoredBeforeTheOldOnesAreRemoved)
{
    giveStoredCards({ { "Visa", "1111" }, { "MasterCard", "5100" } });
    // Clearing the log leaves only the requests made by this card entry.
    simulator().clearRequests();
    enterCard(goodCard, expiry, "123");
    // The overlay is up as soon as the card is sent.
    EXPECT_TRUE(kitRoot()->isLoading());
    waitForConsentStep();
    // The new card is created before either old card is deleted, and the customer is updated last,
    // so a failure partway never leaves the account without a card.
    EXPECT_THAT(cardRequests(), ::testing::ElementsAre("POST /v1/tokens", "POST /api/v1/cards", "DELETE /cards/<id>", "DELETE /cards/<id>",
                                    "PUT /api/v1/customers/" + std::to_string(account)));
    EXPECT_THAT(storedCards(), ::testing::ElementsAre("4242"));
    ASSERT_TRUE(setup->customer()->stripeCards());
    EXPECT_EQ(setup->customer()->stripeCards()->size(), 1u);
    // The setup's customer and the current customer must agree on the cards after the swap.
    EXPECT_EQ(setup->customer()->stripeCards(), ZMCustomer::currentCustomer()->stripeCards());
    EXPECT_FALSE(kitRoot()->isLoading());
    finishAnimations();
    // After the animations end the status bar overlay is gone as well.
    EXPECT_FALSE(platform::interface::StatusBarOverlay::isVisible());
}

TEST_F(CardStepTest, ComingBackToEnterAnotherCardReplacesTheFirst)
{
    enterCard(goodCard, expiry, "123");
    waitForConsentStep();
    ASSERT_TRUE(Driver::tap("Back"));
    finishAnimations();
    ASSERT_TRUE(cardStep());
    // The first card's text stays in the fields after going back, so it is cleared before the
    // second is typed.
    clearCard();
    enterCard(otherGoodCard, expiry, "123");
    waitForConsentStep();
    // Only the second card remains: entering a card again replaces rather than adds.
    EXPECT_THAT(storedCards(), ::testing::ElementsAre("4444"));
}

TEST_F(CardStepTest, ARefusedOrUntokenisedCardShowsTheCardTextAndLosesNothing)
{
    giveStoredCards({ { "Visa", "1111" } });
    struct Case {
        const char* name;
        const char* number;
        bool tokensDown;
    };
    // Covers two failures: a card the back end declines and a token request whose connection
    // closes; both must show the same card error text.
    for (auto [name, number, tokensDown] : { Case { "declined", declinedCard, false }, Case { "no token", goodCard, true } }) {
        SCOPED_TRACE(name);
        if (tokensDown)
            simulator().setFault("POST", "/v1/tokens", servicesim::Fault::closedConnection());
        clearCard();
        enterCard(number, expiry, "123");
        waitForAlert(ZMSDKCardSetupSubviewController::cardErrorMessage);
        EXPECT_TRUE(cardStep());
        // The card stored before must survive a failed attempt.
        EXPECT_THAT(storedCards(), ::testing::ElementsAre("1111")) << "the card stored before stays";
        ASSERT_TRUE(Driver::pressAlertButton("OK"));
        finishAnimations();
        EXPECT_FALSE(kitRoot()->isLoading());
        EXPECT_FALSE(platform::interface::StatusBarOverlay::isVisible());
        simulator().clearFaults();
    }
    // Neither failure reached the delete or customer update stages.
    EXPECT_TRUE(simulator().requests("DELETE", "cards/:id").empty());
    EXPECT_TRUE(simulator().requests("PUT", "customers/:id").empty());
}

TEST_F(CardStepTest, AFailedUpdateAfterTheCardIsStoredShowsTheErrorAndEndsTheOverlay)
{
    // Only the customer update fails, after the new card has been created.
    simulator().setFault("PUT", "customers/:id", servicesim::Fault::withStatus(500));
    enterCard(goodCard, expiry, "123");
    ASSERT_TRUE(runUntil([&] { return alertMessage().has_value(); }));
    EXPECT_TRUE(cardStep());
    // The card stays on the back end although the step reports an error and does not move on.
    EXPECT_THAT(storedCards(), ::testing::ElementsAre("4242"));
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    finishAnimations();
    EXPECT_FALSE(kitRoot()->isLoading());
    EXPECT_FALSE(platform::interface::StatusBarOverlay::isVisible());
}

class ApplePayTest : public CardStepTest {
protected:
    void SetUp() override
    {
        // Must be set before the base SetUp, which configures the device from it.
        canMakePayments = true;
        CardStepTest::SetUp();
    }

    void openSheet()
    {
        hideKeyboard();
        auto tapped = Driver::tap("useApplePayButton");
        // Streaming the tap result puts the driver's reason into the failure message.
        ASSERT_TRUE(tapped) << tapped;
        finishAnimations();
        ASSERT_TRUE(sheet()) << "no Apple Pay sheet";
    }
};

TEST_F(ApplePayTest, AnAuthorisedPaymentIsStoredAsTheCardAndTheSheetLearnsTheOutcome)
{
    EXPECT_FALSE(cardStep()->useApplePayButton()->isHidden());
    openSheet();
    auto shown = sheet();
    // The sheet's summary line and merchant identifier come from the kit's payment request.
    EXPECT_THAT(Driver::snapshot(), ::testing::HasSubstr("PAY acme $100.00"));
    EXPECT_EQ(shown->request().merchantIdentifier, "merchant.com.zumi.sample");
    // Opening the sheet records the choice in user defaults under "applePay".
    EXPECT_TRUE(platform::foundation::UserDefaults::standard()->boolForKey("applePay"));

    ASSERT_TRUE(Driver::tap("Pay"));
    // While the payment is being stored the sheet is authorizing, and it learns Success only once
    // the consent step is reached.
    EXPECT_TRUE(shown->isAuthorizing());
    waitForConsentStep();
    EXPECT_EQ(shown->authorizationStatus(), PaymentAuthorizationStatus::Success);
    EXPECT_FALSE(sheet()) << "the sheet is gone";
    // Only the sheet closes; the kit stays presented.
    EXPECT_TRUE(kitRoot()->presentingViewController()) << "the kit stays";
    EXPECT_THAT(storedCards(), ::testing::ElementsAre("4242"));
    auto token = simulator().lastRequest("POST", "/v1/tokens");
    ASSERT_TRUE(token);
    // The token request carries the payment token, not a typed card.
    EXPECT_THAT(token->body, ::testing::HasSubstr("pk_token="));
    // Ending on the consent step leaves no field editing.
    EXPECT_FALSE(Responder::currentFirstResponder()) << "editing ended without moving to another field";
}

TEST_F(ApplePayTest, ACancelledSheetClosesAloneAndApplePayExcusesOnlyTheCardStep)
{
    openSheet();
    ASSERT_TRUE(Driver::tap("Cancel"));
    finishAnimations();
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(kitRoot()) << "cancelling the sheet does not close the kit";
    // Cancelling keeps the "applePay" flag, which is why the card step counts as valid with empty
    // fields.
    EXPECT_TRUE(platform::foundation::UserDefaults::standard()->boolForKey("applePay"));
    EXPECT_TRUE(cardStep()->isValid()) << "Apple Pay stands for the card";

    // A later next still tokenises the typed card, which is empty.
    auto next = Driver::tap("nextButton");
    ASSERT_TRUE(next) << next << "\n" << Driver::snapshot();
    // The empty typed card cannot be tokenised, so the card error alert appears.
    waitForAlert(ZMSDKCardSetupSubviewController::cardErrorMessage);
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    finishAnimations();

    // The other steps are not excused.
    setup->setCurrentSubviewIndex(0);
    finishAnimations();
    ASSERT_TRUE(Driver::clear("lastNameField"));
    EXPECT_FALSE(setup->currentSubviewController()->isValid());
    setup->setCurrentSubviewIndex(2);
    finishAnimations();
    // The consent step at index 2 is not excused either.
    EXPECT_FALSE(setup->currentSubviewController()->isValid());
}

TEST_F(ApplePayTest, AFailedPaymentTokenShowsTheCardTextAndTheSheetLearnsOfIt)
{
    // The payment token request fails, so no card is ever created.
    simulator().setFault("POST", "/v1/tokens", servicesim::Fault::withStatus(500));
    openSheet();
    auto shown = sheet();
    ASSERT_TRUE(Driver::tap("Pay"));
    waitForAlert(ZMSDKCardSetupSubviewController::cardErrorMessage);
    finishAnimations();
    // The sheet is told of the failure, and it closes while the kit stays presented.
    EXPECT_EQ(shown->authorizationStatus(), PaymentAuthorizationStatus::Failure);
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(kitRoot());
    EXPECT_TRUE(simulator().requests("POST", "cards").empty());
}

TEST_F(ApplePayTest, ASheetThatCannotBeMadeIsReported)
{
    // The sheet's summary line names the service: without a name there is no sheet.
    writeInfoPlist(Json { { "ZumiSDKID", "" } });
    hideKeyboard();
    ASSERT_TRUE(Driver::tap("useApplePayButton"));
    ASSERT_EQ(alertMessage(), ZMSDKCardSetupSubviewController::applePayErrorMessage);
    EXPECT_EQ(Alert::frontAlert()->title(), "Error");
    EXPECT_FALSE(sheet());
}

TEST_F(ApplePayTest, NextWhileAnApplePayCardIsStoredStartsNoSecondCard)
{
    giveStoredCards({ { "Visa", "1111" } });
    simulator().clearRequests();
    auto creation = std::make_shared<servicesim::Hold>();
    // Holding card creation keeps the Apple Pay card in flight while next is tapped.
    simulator().setFault("POST", "/api/v1/cards", servicesim::Fault::held(creation));
    // A different card is typed into the fields, so a second creation would be visible as a second
    // token and card request.
    ASSERT_TRUE(Driver::type("cardNumberField", otherGoodCard));
    ASSERT_TRUE(Driver::type("expirationField", expiry));
    ASSERT_TRUE(Driver::type("cvcField", "123"));
    openSheet();
    ASSERT_TRUE(Driver::tap("Pay"));
    // One waiting request means the Apple Pay card has reached the back end and is held there.
    ASSERT_TRUE(runUntil([&] { return creation->waitingCount() == 1; })) << "the Apple Pay card is on its way";
    finishAnimations();
    ASSERT_FALSE(sheet());
    // The overlay stays up while the card is in flight.
    EXPECT_TRUE(platform::interface::StatusBarOverlay::isVisible());

    auto next = Driver::tap("nextButton");
    ASSERT_TRUE(next) << next;
    // Releasing the hold lets the held creation finish.
    creation->release();
    waitForConsentStep();
    // Draining ensures any request that next might have started has reached the simulator before
    // the log is read.
    drainRequests();
    // One token, one creation, one delete for the old card and one update prove next started no
    // second card.
    EXPECT_THAT(cardRequests(), ::testing::ElementsAre("POST /v1/tokens", "POST /api/v1/cards", "DELETE /cards/<id>",
                                    "PUT /api/v1/customers/" + std::to_string(account)))
        << "one token, one card";
    EXPECT_THAT(storedCards(), ::testing::ElementsAre("4242")) << "the Apple Pay card alone; the old card is gone";
    EXPECT_FALSE(kitRoot()->isLoading());
}

}
}
