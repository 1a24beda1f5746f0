/*
 * Tests the name step, the first step of the setup container. Each test starts on it through
 * openSetup(), types names, taps next, then checks the alert, the loading overlay, the simulator's
 * request log and the account stored on the simulator side. The cases are a missing name, a new
 * device that signs up, a returning device whose account is updated and whose cards are removed, a
 * failing network, and a failed update.
 */
#include "KitScreenTest.h"

#include "Classes/Models/ZMCustomer.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/ui/Driver.h"
#include "ZumiSDK/ZMSDKUserSetupSubviewController.h"

#include <gmock/gmock.h>

namespace kittest {
namespace {

using namespace platform::ui;
using ::testing::ElementsAre;

// The fixture's SetUp leaves each test on the name step with the setup container held in `setup`.
class NameStepTest : public KitScreenTest {
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        setup = openSetup();
        ASSERT_TRUE(setup);
    }

    // Null as soon as another step is current, which is how the tests tell that the card step is
    // showing.
    std::shared_ptr<ZMSDKSetupSubviewController> nameStep() const
    {
        return std::dynamic_pointer_cast<ZMSDKUserSetupSubviewController>(setup->currentSubviewController());
    }

    // The REST requests of the account road, as "METHOD path" lines (no tracked events).
    std::vector<std::string> accountRequests()
    {
        // Keeps only REST lines: "GET /api/v1/authenticate" stays, while any line containing
        // customer_tracked_events is dropped.
        std::vector<std::string> lines;
        for (auto& line : requestLines())
            if (line.find(" /api/v1/") != std::string::npos && line.find("customer_tracked_events") == std::string::npos)
                lines.push_back(line);
        return lines;
    }

    std::shared_ptr<ZMSDKSetupContainerViewController> setup;
};

TEST_F(NameStepTest, AMissingNameIsAskedForAndSendsNothingAlsoWithApplePayChosen)
{
    struct Case {
        const char* first;
        const char* last;
        bool applePay;
    };
    // Three cases in turn: the last name missing, the first name missing, and both names missing
    // with applePay set.
    for (auto [first, last, applePay] : { Case { "Ada", "", false }, Case { "", "Lovelace", false }, Case { "", "", true } }) {
        SCOPED_TRACE(std::string(first) + "/" + last + (applePay ? " with Apple Pay" : ""));
        // The stored applePay choice is set before each case, so the missing-name check is
        // exercised under both values.
        platform::foundation::UserDefaults::standard()->setObject("applePay", Json(applePay));
        // Both fields are cleared because the previous case's text would otherwise still be in
        // them.
        ASSERT_TRUE(Driver::clear("firstNameField"));
        ASSERT_TRUE(Driver::clear("lastNameField"));
        // An empty string is skipped rather than typed, so that field stays empty.
        if (*first) {
            ASSERT_TRUE(Driver::type("firstNameField", first));
        }
        if (*last) {
            ASSERT_TRUE(Driver::type("lastNameField", last));
        }
        ASSERT_TRUE(Driver::tap("nextButton"));
        EXPECT_EQ(alertMessage(), ZMSDKUserSetupSubviewController::missingNameMessage);
        // No overlay means no request was started.
        EXPECT_FALSE(kitRoot()->isLoading());
        // The alert is dismissed before the next case, which needs to tap the fields again.
        ASSERT_TRUE(Driver::pressAlertButton("OK"));
    }
    // The account road runs once the name is complete: nothing went before it.
    platform::foundation::UserDefaults::standard()->setObject("applePay", Json(false));
    passNameStep(setup);
    // Exactly one authenticate request, so the three refused attempts sent nothing.
    EXPECT_EQ(simulator().requests("GET", "authenticate").size(), 1u);
}

TEST_F(NameStepTest, ANewDeviceSignsUpWithItsIdentifierAndTheSettingsPasswordAndMovesOn)
{
    passNameStep(setup);
    // ElementsAre checks the exact order: the sign-in attempt first, then the account creation.
    EXPECT_THAT(accountRequests(), ElementsAre("GET /api/v1/authenticate", "POST /api/v1/customers"));
    auto signIn = simulator().lastRequest("GET", "authenticate");
    ASSERT_TRUE(signIn);
    // The e-mail header carries deviceEmail.
    EXPECT_EQ(signIn->header("X-CustomerEmail"), deviceEmail) << "the identifier in lower case";
    EXPECT_EQ(signIn->header("X-CustomerPassword"), devicePassword);

    auto account = simulator().store().customerWithEmail(deviceEmail);
    ASSERT_TRUE(account);
    // The store holds only the digest, so the check compares against the digest of the same
    // password.
    EXPECT_EQ(account->passwordDigest, servicesim::Store::digest(devicePassword));
    EXPECT_EQ(account->attributes.value("first_name", ""), "Ada");
    EXPECT_EQ(account->attributes.value("last_name", ""), "Lovelace");
    EXPECT_EQ(setup->customer(), ZMCustomer::currentCustomer()) << "the setup customer became the current one";
    EXPECT_FALSE(setup->customer()->password()) << "the password is not kept after sign-up";
    EXPECT_FALSE(nameStep()) << "the card step shows";
    EXPECT_FALSE(kitRoot()->isLoading());
    // log() is searched for the raw password.
    EXPECT_FALSE(log().contains(devicePassword)) << "the password is never logged";
}

TEST_F(NameStepTest, AReturningDeviceIsSignedInAskedForConsentAgainAndLosesItsCards)
{
    // Two saved cards, so the kit should send two card deletions after updating the account.
    auto account = addDeviceAccount({ { "Visa", "4242" }, { "MasterCard", "4444" } });
    passNameStep(setup);
    // IsSupersetOf is used because the card deletions also fall under /api/v1/ and come between or
    // after these lines.
    EXPECT_THAT(accountRequests(), ::testing::IsSupersetOf(std::vector<std::string> { "GET /api/v1/authenticate", "PUT /api/v1/customers/" + std::to_string(account.id) }));
    // One DELETE per saved card.
    EXPECT_EQ(simulator().requests("DELETE", "cards/:id").size(), 2u);
    EXPECT_TRUE(simulator().requests("POST", "customers").empty());

    auto request = simulator().lastRequest("PUT", "customers/:id");
    ASSERT_TRUE(request);
    auto update = request->json();
    ASSERT_TRUE(update);
    // A returning device is updated with agreed_to_terms false, so the user is asked for consent
    // again.
    EXPECT_EQ((*update)["agreed_to_terms"], false);
    EXPECT_EQ((*update)["first_name"], "Ada");
    auto stored = simulator().store().customer(account.id);
    EXPECT_TRUE(stored->cards.empty());
    EXPECT_EQ(stored->attributes.value("first_name", ""), "Ada");
    EXPECT_EQ(setup->customer(), ZMCustomer::currentCustomer());
    EXPECT_EQ(setup->customer()->customerId(), account.id);
    EXPECT_FALSE(setup->customer()->agreedToTerms().value_or(true));
    EXPECT_FALSE(log().contains(devicePassword)) << "the password is never logged";
}

TEST_F(NameStepTest, AReturningDeviceWithoutCardsMovesOnAfterTheUpdate)
{
    // With no cards, the update alone must be enough for the step to advance.
    addDeviceAccount();
    passNameStep(setup);
    EXPECT_EQ(simulator().requests("PUT", "customers/:id").size(), 1u);
    EXPECT_TRUE(simulator().requests("DELETE", "cards/:id").empty());
}

TEST_F(NameStepTest, AFailingNetworkShowsTheErrorEndsTheOverlayAndTheWholeRoadRunsAgain)
{
    // Both the sign-in and the sign-up requests fail with a closed connection.
    simulator().setFault("GET", "authenticate", servicesim::Fault::closedConnection());
    simulator().setFault("POST", "customers", servicesim::Fault::closedConnection());
    ASSERT_TRUE(Driver::type("firstNameField", "Ada"));
    ASSERT_TRUE(Driver::type("lastNameField", "Lovelace"));
    ASSERT_TRUE(Driver::tap("nextButton"));
    // The overlay is already up right after the tap, before any answer arrives.
    EXPECT_TRUE(kitRoot()->isLoading());
    ASSERT_TRUE(runUntil([&] { return alertMessage().has_value(); }));
    EXPECT_TRUE(nameStep());
    // The step stays dirty, meaning it is not marked done.
    EXPECT_TRUE(nameStep()->dirty());
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    finishAnimations();
    EXPECT_FALSE(kitRoot()->isLoading()) << "the user is not left under the overlay";

    // After the faults are cleared, the same tap starts again at authenticate, which makes the
    // count two.
    simulator().clearFaults();
    ASSERT_TRUE(Driver::tap("nextButton"));
    waitForStep(setup, 1);
    EXPECT_EQ(simulator().requests("GET", "authenticate").size(), 2u);
}

TEST_F(NameStepTest, AFailedUpdateOfAReturningAccountKeepsTheStep)
{
    addDeviceAccount({ { "Visa", "4242" } });
    // The update answers with status 500.
    simulator().setFault("PUT", "customers/:id", servicesim::Fault::withStatus(500));
    ASSERT_TRUE(Driver::type("firstNameField", "Ada"));
    ASSERT_TRUE(Driver::type("lastNameField", "Lovelace"));
    ASSERT_TRUE(Driver::tap("nextButton"));
    ASSERT_TRUE(runUntil([&] { return alertMessage().has_value(); }));
    EXPECT_EQ(setup->currentSubviewIndex(), 0u);
    // Card deletion follows the update, so a failed update leaves every saved card in place.
    EXPECT_TRUE(simulator().requests("DELETE", "cards/:id").empty()) << "no card is removed after a failed update";
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    finishAnimations();
    EXPECT_FALSE(kitRoot()->isLoading());
}

}
}
