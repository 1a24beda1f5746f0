/*
 * Drives ZMCustomerManager against the simulated back end through sign-in by e-mail or id,
 * sign-up, update, the e-mail check and password reset. For each path the tests check the error
 * domain and code handed to the completion, which customer is current afterwards, what was sent,
 * and the analytics calls and tracked events that follow. The helpers start an operation with a
 * completion that records its result, then block in waitFor until that completion has run. Faults
 * set on a route replace the store's normal answer, and a fault limited to one answer affects only
 * the next request.
 */
#include "SimulatorTest.h"

#include "Classes/Managers/ZMCustomerManager.h"
#include "Classes/Models/ZMUserData.h"
#include "Platform/net/URLError.h"

using platform::analytics::Call;
using platform::foundation::Json;
using platform::foundation::OptionalError;
using servicesim::Fault;

class CustomerManagerTest : public testsupport::SimulatorTest {
protected:
    std::shared_ptr<ZMCustomerManager> manager() { return ZMCustomerManager::shared(); }

    // Waits for a completion of (error).
    OptionalError run(const std::function<void(ZMCustomerManager::Completion)>& start)
    {
        bool done = false;
        OptionalError result;
        start([&](OptionalError error) { result = error; done = true; });
        waitFor(done);
        return result;
    }

    // The completion also reports whether the update consumed a card token, true only when the
    // reply carried one.
    std::pair<OptionalError, bool> update(const std::shared_ptr<ZMCustomer>& customer)
    {
        bool done = false;
        std::pair<OptionalError, bool> result;
        manager()->updateCustomer(customer, [&](OptionalError error, bool consumed) { result = { error, consumed }; done = true; });
        waitFor(done);
        return result;
    }

    void waitForTrackedEvent(const std::string& name)
    {
        runUntil([&] { return !trackedEvents(name).empty(); });
    }

    // Creates the customer with the password "right-password", then writes the processor id back
    // to the store. Whether that id is set decides if sign-in also loads cards.
    servicesim::Customer registered(const std::string& email, std::optional<std::string> stripeCustomerId = std::nullopt)
    {
        auto record = simulator().store().createCustomer(Json { { "email", email }, { "first_name", "Grace" } }, "right-password");
        record.stripeCustomerId = stripeCustomerId;
        simulator().store().updateCustomer(record);
        return record;
    }
};

TEST_F(CustomerManagerTest, WrongPasswordIsRefusedWithTheSignInTextAndForgetsTheLogin)
{
    // Ada is signed in first so the test can show that a refused sign-in leaves her current but
    // forgets her login.
    auto current = signInNewCustomer("ada@example.com");
    ASSERT_TRUE(ZMUserData::lastAuthenticationToken());
    registered("grace@example.com");
    auto error = run([&](auto done) { manager()->authenticateWithEmail("grace@example.com", "wrong", std::move(done)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, ZMCustomerManager::signInErrorText);
    EXPECT_EQ(error->code, 401);
    EXPECT_EQ(ZMCustomer::currentCustomer(), current);
    EXPECT_FALSE(ZMUserData::lastAuthenticationToken()) << "a 401 erases the remembered login";
    // The credentials travel as request headers, not in a body.
    auto request = simulator().lastRequest("GET", "authenticate");
    EXPECT_EQ(request->header("X-CustomerEmail"), "grace@example.com");
    EXPECT_EQ(request->header("X-CustomerPassword"), "wrong");
    waitForTrackedEvent("incorrect auth");
}

TEST_F(CustomerManagerTest, SignInWithoutProcessorIdMakesTheCustomerCurrentWithoutACardRequest)
{
    auto record = registered("grace@example.com");
    auto error = run([&](auto done) { manager()->authenticateWithEmail("grace@example.com", "right-password", std::move(done)); });
    EXPECT_FALSE(error);
    auto current = ZMCustomer::currentCustomer();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->customerId(), record.id);
    EXPECT_EQ(current->authenticationToken(), record.token);
    // Without a processor id no card request is made, yet sign-in still completes.
    EXPECT_EQ(simulator().requests("GET", "cards").size(), 0u);
    auto product = analytics().callsTo("product");
    ASSERT_GE(product.size(), 2u);
    // Identification comes first, then the profile with first name and e-mail.
    EXPECT_EQ(product[0], (Call { "product", "identify", Json::array({ std::to_string(record.id) }) }));
    EXPECT_EQ(product[1], (Call { "product", "peopleSet", Json::array({ Json { { "$first_name", "Grace" }, { "$email", "grace@example.com" } } }) }));
}

TEST_F(CustomerManagerTest, SignInWithProcessorIdWaitsForTheCardsAndReportsTheirFailure)
{
    registered("grace@example.com", "cus_1");
    // With a processor id the completion waits until the cards have loaded.
    auto error = run([&](auto done) { manager()->authenticateWithEmail("grace@example.com", "right-password", std::move(done)); });
    EXPECT_FALSE(error);
    ASSERT_TRUE(ZMCustomer::currentCustomer()->stripeCards());
    EXPECT_EQ(simulator().requests("GET", "cards").size(), 1u);

    simulator().setFault("GET", "cards", Fault::withStatus(500));
    // When the card request fails its 500 reaches the completion, while the customer is still made
    // current, just without cards.
    error = run([&](auto done) { manager()->authenticateWithEmail("grace@example.com", "right-password", std::move(done)); });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, 500);
    ASSERT_TRUE(ZMCustomer::currentCustomer());
    EXPECT_EQ(ZMCustomer::currentCustomer()->email(), "grace@example.com");
    EXPECT_FALSE(ZMCustomer::currentCustomer()->stripeCards());
}

TEST_F(CustomerManagerTest, SignInAnsweredWithoutACustomerMakesNoEmptyCustomerCurrent)
{
    auto current = signInNewCustomer();
    // Each of these 200 answers lacks a customer: an HTML page, an empty body, and an object
    // without one.
    for (auto fault : { Fault::html(200), Fault::emptyBody(200), Fault::withStatus(200, Json { { "ok", true } }) }) {
        simulator().setFault("GET", "authenticate", fault);
        auto error = run([&](auto done) { manager()->authenticateWithEmail("ada@example.com", "x", std::move(done)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->code, platform::net::URLErrorCode::BadServerResponse);
        EXPECT_EQ(ZMCustomer::currentCustomer(), current);
    }
}

TEST_F(CustomerManagerTest, SignInByIdTreatsBadRequestAsARefusal)
{
    // Without a customer's token the back end answers 401, which maps to the sign-in text.
    auto error = run([&](auto done) { manager()->authenticateWithCustomerId(12345, std::move(done)); });
    ASSERT_TRUE(error);
    // Without a customer's token the back end answers 401 for the customer resource.
    EXPECT_EQ(error->domain, ZMCustomerManager::signInErrorText);
    // A 400 is turned into the same sign-in refusal, with its code rewritten to 401.
    simulator().setFault("GET", "customers/:id", Fault::withStatus(400));
    error = run([&](auto done) { manager()->authenticateWithCustomerId(12345, std::move(done)); });
    EXPECT_EQ(error->domain, ZMCustomerManager::signInErrorText);
    EXPECT_EQ(error->code, 401);
    simulator().setFault("GET", "customers/:id", Fault::withStatus(500));
    error = run([&](auto done) { manager()->authenticateWithCustomerId(12345, std::move(done)); });
    EXPECT_EQ(error->code, 500) << "other failures pass unchanged";
}

TEST_F(CustomerManagerTest, SignUpFailuresGetTheRepliesTextTheBuiltInTextOrPassThrough)
{
    struct Case {
        Fault fault;
        std::string domain;
        long code;
    };
    // A 400 whose "errors" field is a string uses that string as the domain. Any other 400 body,
    // HTML included, gets the built-in sign-up text. A 500 keeps the URL error domain, and a 201
    // that is not JSON becomes a bad server response.
    const Case cases[] = {
        { Fault::withStatus(400, Json { { "errors", "Email has already been taken" } }), "Email has already been taken", 400 },
        { Fault::withStatus(400, Json { { "error", "nope" } }), ZMCustomerManager::signUpErrorText, 400 },
        { Fault::html(400), ZMCustomerManager::signUpErrorText, 400 },
        { Fault::withStatus(500), platform::foundation::URLErrorDomain, 500 },
        { Fault::html(201), platform::foundation::URLErrorDomain, platform::net::URLErrorCode::BadServerResponse },
    };
    for (auto& c : cases) {
        simulator().setFault("POST", "customers", c.fault);
        auto customer = ZMCustomer::newWithDictionary(Json { { "email", "new@example.com" }, { "password", "secret-password" } });
        auto error = run([&](auto done) { manager()->createCustomer(customer, std::move(done)); });
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain, c.domain);
        EXPECT_EQ(error->code, c.code);
        EXPECT_FALSE(ZMCustomer::currentCustomer());
    }
    // Every failed sign-up is tracked, with the e-mail as its value, so one event is expected per
    // case.
    runUntil([&] { return trackedEvents("new cust failed").size() == std::size(cases); });
    EXPECT_EQ(trackedEvents("new cust failed")[0]["value"], "new@example.com");
}

TEST_F(CustomerManagerTest, SignUpMakesTheSameObjectCurrentWithoutItsPassword)
{
    auto customer = ZMCustomer::newWithDictionary(Json { { "email", "new@example.com" }, { "first_name", "Nia" }, { "last_name", "Ray" },
        { "password", "secret-password" }, { "password_confirmation", "secret-password" } });
    auto error = run([&](auto done) { manager()->createCustomer(customer, std::move(done)); });
    EXPECT_FALSE(error);
    EXPECT_EQ(ZMCustomer::currentCustomer(), customer);
    EXPECT_TRUE(customer->customerId());
    EXPECT_TRUE(customer->authenticationToken());
    // The passwords are cleared on the object once the request has carried them.
    EXPECT_FALSE(customer->password());
    EXPECT_FALSE(customer->passwordConfirmation());
    auto sent = simulator().lastRequest("POST", "customers")->json();
    EXPECT_EQ(sent->at("password"), "secret-password");

    auto product = analytics().callsTo("product");
    auto alias = std::find_if(product.begin(), product.end(), [](auto& call) { return call.operation == "createAlias"; });
    ASSERT_NE(alias, product.end());
    EXPECT_EQ(*alias, (Call { "product", "createAlias", Json::array({ std::to_string(*customer->customerId()), "device-distinct-id" }) }));
    // The alias links the new id to the device's distinct id and must precede identify.
    EXPECT_EQ(alias[1].operation, "identify") << "the alias comes before the customer is identified";
    auto appEvents = analytics().callsTo("appEvents");
    ASSERT_EQ(appEvents.size(), 1u);
    // The registration app event carries no parameters, so the e-mail does not reach it.
    EXPECT_EQ(appEvents[0], (Call { "appEvents", "logEvent", Json::array({ "fb_mobile_complete_registration" }) })) << "an e-mail is no app-events parameter";
    waitForTrackedEvent("new cust");
}

TEST_F(CustomerManagerTest, UpdateNeverSendsTheCardToken)
{
    auto customer = signInNewCustomer();
    // The token is set only to show it is left out of the request and cleared locally all the
    // same.
    customer->setStripeToken("tok_secret");
    auto [error, consumed] = update(customer);
    EXPECT_FALSE(error);
    EXPECT_FALSE(consumed);
    EXPECT_FALSE(customer->stripeToken());
    auto body = simulator().lastRequest("PUT", "customers/:id")->json();
    EXPECT_FALSE(body->contains("stripe_token"));
    EXPECT_EQ(body->at("id"), *customer->customerId());
    waitForTrackedEvent("update cust");
}

TEST_F(CustomerManagerTest, UpdateRefusingTheCardGivesTheCardText)
{
    auto customer = signInNewCustomer();
    // A 422 is reported as a card failure with code 0 and a fixed message, whatever the reply's
    // body says.
    simulator().setFault("PUT", "customers/:id", Fault::withStatus(422, Json { { "error", "declined" } }));
    auto [error, consumed] = update(customer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "card failed");
    EXPECT_EQ(error->code, 0);
    EXPECT_EQ(error->userInfo["message"], "The provided credit card could not be verified.");
    EXPECT_FALSE(consumed);
    waitForTrackedEvent("update cust failed");
}

TEST_F(CustomerManagerTest, UpdateReportsAConsumedCardToken)
{
    auto customer = signInNewCustomer();
    // A reply carrying the card token marks it consumed and supplies the processor id that is
    // copied to the customer.
    auto reply = Json { { "customer", { { "id", *customer->customerId() }, { "stripe_token", "tok_1" }, { "stripe_customer_id", "cus_1" } } } };
    simulator().setFault("PUT", "customers/:id", Fault::withStatus(200, reply).limitedTo(1));
    // The card reload that follows fails: the update still succeeds.
    simulator().setFault("GET", "cards", Fault::withStatus(500));
    auto [error, consumed] = update(customer);
    EXPECT_FALSE(error);
    EXPECT_TRUE(consumed);
    EXPECT_FALSE(customer->stripeToken());
    EXPECT_EQ(customer->stripeCustomerId(), "cus_1");
    // Cards are reloaded once after the update, and that reload's failure is not reported.
    EXPECT_EQ(simulator().requests("GET", "cards").size(), 1u);
}

TEST_F(CustomerManagerTest, UpdateAnsweredWithAPageIsAFailure)
{
    auto customer = signInNewCustomer();
    simulator().setFault("PUT", "customers/:id", Fault::html(200));
    auto [error, consumed] = update(customer);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, platform::net::URLErrorCode::BadServerResponse);
    EXPECT_FALSE(consumed);
}

TEST_F(CustomerManagerTest, EmailCheckReadsExistsAndTreatsItsAbsenceAsFalse)
{
    registered("grace@example.com");
    auto check = [&](const std::string& email) {
        bool done = false;
        std::pair<bool, OptionalError> result;
        manager()->emailExists(email, [&](bool exists, OptionalError error) { result = { exists, error }; done = true; });
        waitFor(done);
        return result;
    };
    EXPECT_TRUE(check("grace@example.com").first);
    EXPECT_FALSE(check("nobody@example.com").first);
    // A 200 answer without "exists" reads as false with no error.
    simulator().setFault("POST", "email_exists", Fault::withStatus(200, Json::object()));
    auto absent = check("grace@example.com");
    EXPECT_FALSE(absent.first);
    EXPECT_FALSE(absent.second);
}

TEST_F(CustomerManagerTest, PasswordResetIsTrackedEitherWay)
{
    EXPECT_FALSE(run([&](auto done) { manager()->resetPassword("grace@example.com", std::move(done)); }));
    simulator().setFault("POST", "customers/reset_password", Fault::withStatus(500));
    EXPECT_TRUE(run([&](auto done) { manager()->resetPassword("grace@example.com", std::move(done)); }));
    // Success and failure each produce their own tracked event.
    waitForTrackedEvent("reset password");
    waitForTrackedEvent("reset password failed");
}
