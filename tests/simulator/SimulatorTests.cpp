/*
 * Drives a ServiceSimulator over real HTTP through a URLSession and checks its routes, access
 * rules, injected faults, request records, extra routes and upgrade handlers. Each test gets a
 * fresh simulator, started in SetUp. The fixture's call helper builds a request with
 * white-labeling and Authorization headers, sends it, and blocks on a promise until the session's
 * completion handler fills a Reply. Tests seed data straight into the simulator's store
 * (customers, card tokens, doctor availability, geo answers). They then check results both in
 * replies and by reading the store back.
 */
#include "KitTest.h"

#include "Platform/net/URLSession.h"
#include "ServiceSimulator.h"
#include "Upgrade.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <future>

using namespace servicesim;
using platform::net::URL;
using platform::net::URLRequest;
using platform::net::URLSession;

namespace {

// Holds what one completion handler saw, flattened so a test can compare it after the future
// resolves.
struct Reply {
    long status { 0 };
    std::string mimeType;
    std::string body;
    Json json;
    bool transportFailed { false };
};

class SimulatorTest : public ::testing::Test {
protected:
    // Starting here gives every test a listening simulator before anything asks for its baseUrl or
    // port.
    void SetUp() override { m_simulator.start(); }

    // One request, waited for. `token`: "default", "none", or a token.
    Reply call(const std::string& method, const std::string& path, std::optional<Json> body = std::nullopt, std::string token = "default",
        HeaderFields extra = {}, std::optional<std::string> whiteLabel = "acme")
    {
        // Paths are joined to baseUrl with a slash. The recording test sees them under /api/v1, so
        // baseUrl carries that prefix while rootUrl does not.
        URLRequest request(*URL::withString(m_simulator.baseUrl() + "/" + path));
        request.setHTTPMethod(method);
        // A null whiteLabel sends no header at all, while an empty string sends an empty one. The
        // access test expects 403 for both.
        if (whiteLabel)
            request.addValue(*whiteLabel, "white-labeling");
        // "default" is swapped for the simulator's configured token and "none" leaves the header
        // out. Any other string, including an unknown one, is sent as it is.
        if (token == "default")
            token = m_simulator.options().defaultToken;
        if (token != "none")
            request.setValue("Token token=" + token, "Authorization");
        // Extra headers carry per-route inputs, such as the sign-in email and password for
        // authenticate.
        for (auto& [name, value] : extra)
            request.addValue(value, name);
        if (body) {
            request.setHTTPBody(body->dump());
            request.addValue("application/json", "Content-type");
        }
        // The promise is shared with the handler instead of living on this frame, so a handler
        // that fires after the wait below gives up still has a live promise to set.
        auto promise = std::make_shared<std::promise<Reply>>();
        auto future = promise->get_future();
        m_session.dataTaskWithRequest(request, [promise](auto data, auto response, auto error) {
            Reply reply;
            // True only when the session reported an error and gave no response at all, which is
            // how a dropped connection shows up. An HTTP error status leaves it false.
            reply.transportFailed = error && !response;
            if (response) {
                reply.status = response->statusCode();
                reply.mimeType = response->mimeType().value_or("");
            }
            reply.body = data.value_or("");
            // Parsing is called with its exception flag off, so a non-JSON body such as HTML or a
            // cut-off object yields a discarded value instead of throwing inside the handler.
            reply.json = Json::parse(reply.body, nullptr, false);
            promise->set_value(reply);
        })->resume();
        // Ten seconds bounds each call. If no answer comes, stopTest ends the test instead of
        // leaving it blocked.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            testsupport::stopTest("no answer");
        return future.get();
    }

    // Seeds a customer straight into the store, bypassing the sign-up route, so tests get an id
    // and token without depending on that route.
    Customer signUp(const std::string& email)
    {
        return m_simulator.store().createCustomer(Json { { "email", email }, { "first_name", "Ada" } }, "password1");
    }

    // Members are destroyed in reverse order, so the session goes before the simulator it talks
    // to.
    ServiceSimulator m_simulator;
    // The tests block on their futures: a session with a thread of its own.
    URLSession m_session;
};

}

TEST_F(SimulatorTest, ChecksWhiteLabelingAndTokenAsTheRouteAsks)
{
    auto customer = signUp("ada@example.test");
    struct Case {
        const char* what;
        const char* method;
        const char* path;
        std::string token;
        std::optional<std::string> whiteLabel;
        long status;
    };
    // The expected codes show how checks combine. Missing or empty white-labeling gives 403 even
    // with a valid token. App routes such as geo take the default token. Customer routes such as
    // cards accept only a customer's token and answer 401 to the default one.
    std::vector<Case> cases {
        { "app route, default token", "POST", "geo", "default", "acme", 200 },
        { "app route, customer token", "POST", "geo", customer.token, "acme", 200 },
        { "app route, unknown token", "POST", "geo", "nope", "acme", 401 },
        { "app route, no token", "POST", "geo", "none", "acme", 401 },
        { "app route, no white-labeling", "POST", "geo", "default", std::nullopt, 403 },
        { "customer route, default token", "GET", "cards", "default", "acme", 401 },
        { "customer route, customer token", "GET", "cards", customer.token, "acme", 200 },
        { "customer route, empty white-labeling", "GET", "cards", customer.token, "", 403 },
        { "no such route", "GET", "nowhere", "default", "acme", 404 },
    };
    for (auto& c : cases)
        EXPECT_EQ(call(c.method, c.path, std::nullopt, c.token, {}, c.whiteLabel).status, c.status) << c.what;

    // A second simulator limited to one white label answers 403 to any other label, even with a
    // valid token. It is driven by hand because call always targets m_simulator.
    ServiceSimulator partnerOnly(Options { .whiteLabels = { "acme" } });
    partnerOnly.start();
    URLRequest request(*URL::withString(partnerOnly.baseUrl() + "/geo"));
    request.setHTTPMethod("POST");
    request.addValue("other", "white-labeling");
    request.setValue(std::string("Token token=") + SampleDefaultToken, "Authorization");
    std::promise<long> status;
    // A missing response is recorded as 0, so the expectation fails rather than the promise being
    // left unset.
    m_session.dataTaskWithRequest(request, [&](auto, auto response, auto) { status.set_value(response ? response->statusCode() : 0); })->resume();
    EXPECT_EQ(status.get_future().get(), 403);
}

TEST_F(SimulatorTest, CustomersSignUpSignInAndUpdate)
{
    // The email is sent mixed-case and comes back lowered, and the password never appears in the
    // customer JSON.
    auto created = call("POST", "customers", Json { { "email", "Ada@Example.test" }, { "password", "password1" }, { "password_confirmation", "password1" }, { "first_name", "Ada" } });
    ASSERT_EQ(created.status, 201) << created.body;
    auto customer = created.json["customer"];
    EXPECT_EQ(customer["email"], "ada@example.test");
    EXPECT_FALSE(customer.contains("password"));
    auto token = customer["authentication_token"].get<std::string>();
    auto id = customer["id"].get<long>();

    // A second sign-up with an already used email answers with an errors string, and a too-short
    // password is refused with 400.
    EXPECT_EQ(call("POST", "customers", Json { { "email", "ada@example.test" }, { "password", "password1" } }).json, (Json { { "errors", "Email has already been taken" } }));
    EXPECT_EQ(call("POST", "customers", Json { { "email", "bo@example.test" }, { "password", "short" } }).status, 400);

    EXPECT_EQ(call("GET", "authenticate", std::nullopt, "default", { { "X-CustomerEmail", "ada@example.test" }, { "X-CustomerPassword", "wrong-one" } }).status, 401);
    // Sign-in matches the email regardless of case and returns the same token that sign-up
    // created.
    auto signedIn = call("GET", "authenticate", std::nullopt, "default", { { "X-CustomerEmail", "ADA@example.test" }, { "X-CustomerPassword", "password1" } });
    ASSERT_EQ(signedIn.status, 200);
    EXPECT_EQ(signedIn.json["customer"]["authentication_token"], token);

    EXPECT_EQ(call("GET", "customers/" + std::to_string(id), std::nullopt, token).status, 200);
    auto other = signUp("bo@example.test");
    // A customer can read only their own record; another customer's id answers 404.
    EXPECT_EQ(call("GET", "customers/" + std::to_string(other.id), std::nullopt, token).status, 404);

    // The id 999 in the body is ignored. The customer keeps the id from the path, while the other
    // fields are applied.
    auto updated = call("PUT", "customers/" + std::to_string(id), Json { { "agreed_to_terms", true }, { "last_name", "Lovelace" }, { "id", 999 } }, token);
    ASSERT_EQ(updated.status, 200);
    EXPECT_EQ(updated.json["customer"]["id"], id);
    EXPECT_EQ(updated.json["customer"]["agreed_to_terms"], true);
    EXPECT_EQ(updated.json["customer"]["last_name"], "Lovelace");

    EXPECT_EQ(call("POST", "email_exists", Json { { "email", "ada@example.test" } }).json, (Json { { "exists", true } }));
    EXPECT_EQ(call("POST", "email_exists", Json { { "email", "cy@example.test" } }).json, (Json { { "exists", false } }));
    // A reset request for an email with no account still answers 200.
    EXPECT_EQ(call("POST", "customers/reset_password", Json { { "email", "cy@example.test" } }).status, 200);
}

TEST_F(SimulatorTest, CardsComeFromTokensAndMirrorTheCustomersList)
{
    auto customer = signUp("ada@example.test");
    auto& store = m_simulator.store();
    // Card tokens are minted in the store from brand, last four digits, month and year. The
    // optional last argument makes a token fail with that message when it is used.
    auto visa = store.addCardToken("Visa", "4242", 12, 2030);
    auto master = store.addCardToken("MasterCard", "4444", 1, 2031);
    auto declined = store.addCardToken("Visa", "0002", 1, 2031, "Your card was declined.");

    auto first = call("POST", "cards", Json { { "stripe_token", visa } }, customer.token);
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(first.json["cards"].size(), 1u);
    // Each token is consumed by its first use, so a second use answers 422.
    EXPECT_EQ(call("POST", "cards", Json { { "stripe_token", visa } }, customer.token).status, 422) << "a token is used once";
    EXPECT_EQ(call("POST", "cards", Json { { "stripe_token", declined } }, customer.token).json, (Json { { "error", "Your card was declined." } }));
    auto both = call("POST", "cards", Json { { "stripe_token", master } }, customer.token).json["cards"];
    ASSERT_EQ(both.size(), 2u);
    // After cards are added, the stored customer carries a stripeCustomerId.
    EXPECT_TRUE(store.customer(customer.id)->stripeCustomerId);

    auto secondId = both[1]["id"].get<std::string>();
    // make_default moves the chosen card to the front of the returned list, so index 0 is the
    // default.
    auto reordered = call("POST", "cards/make_default", Json { { "stripe_card_id", secondId } }, customer.token).json["cards"];
    EXPECT_EQ(reordered[0]["id"], secondId);
    // Delete answers with the remaining cards. A second delete of the same id answers 404, and the
    // survivor is the first card, ending 4242.
    auto left = call("DELETE", "cards/" + secondId, Json { { "stripe_card_id", secondId } }, customer.token);
    EXPECT_EQ(left.json["cards"].size(), 1u);
    EXPECT_EQ(call("DELETE", "cards/" + secondId, std::nullopt, customer.token).status, 404);
    EXPECT_EQ(call("GET", "cards", std::nullopt, customer.token).json["cards"][0]["last4"], "4242");
}

TEST_F(SimulatorTest, CallRequestsFeedbackMissedCallsAndAppointments)
{
    auto customer = signUp("ada@example.test");
    std::vector<Transaction> announced;
    // The listener sees each created transaction together with the request body it was made from.
    m_simulator.store().addTransactionListener([&](const Transaction& t) { announced.push_back(t); });

    // A null card token is refused with 400, while tok_applepay is accepted.
    auto noCard = call("POST", "customer_transactions", Json { { "state", "NY" }, { "stripe_card_token", nullptr } }, customer.token);
    EXPECT_EQ(noCard.status, 400);
    auto paid = call("POST", "customer_transactions", Json { { "state", "NY" }, { "stripe_card_token", "tok_applepay" } }, customer.token);
    ASSERT_EQ(paid.status, 201) << paid.body;
    auto id = paid.json["transaction"]["id"].get<long>();
    // The channel name is derived from the id: a transaction with id 7 gets
    // presence-transaction-7.
    EXPECT_EQ(paid.json["trans_channel_name"], "presence-transaction-" + std::to_string(id));
    EXPECT_TRUE(paid.json["transaction"]["session_id"].is_string());
    EXPECT_TRUE(paid.json["transaction"]["dr_token"].is_string());
    ASSERT_EQ(announced.size(), 1u);
    EXPECT_EQ(announced[0].request["state"], "NY");

    m_simulator.store().setDoctorsAvailable(false);
    // With no doctors available the answer is an error body. This request also omits state.
    EXPECT_EQ(call("POST", "customer_transactions", Json { { "stripe_card_token", "tok_applepay" } }, customer.token).json, (Json { { "error", "No doctors currently available." } }));

    auto rated = call("PUT", "customer_transactions/" + std::to_string(id), Json { { "rating", 5 } }, customer.token);
    EXPECT_EQ(rated.status, 200);
    // Feedback is stored as the PUT body on the transaction. Another customer's PUT on the same id
    // answers 404.
    EXPECT_EQ(m_simulator.store().transactions()[0].feedback, (Json { { "rating", 5 } }));
    auto other = signUp("bo@example.test");
    EXPECT_EQ(call("PUT", "customer_transactions/" + std::to_string(id), Json { { "rating", 1 } }, other.token).status, 404);

    EXPECT_EQ(call("POST", "missed_calls", Json { { "customer_id", customer.id }, { "phone_number", "555" } }, customer.token).status, 201);
    // Empty strings for customer_id and phone_number are still accepted. An id belonging to
    // another customer answers 404, so only the first two calls are stored.
    EXPECT_EQ(call("POST", "missed_calls", Json { { "customer_id", "" }, { "phone_number", "" } }, customer.token).status, 201);
    EXPECT_EQ(call("POST", "missed_calls", Json { { "customer_id", other.id } }, customer.token).status, 404);
    EXPECT_EQ(m_simulator.store().missedCalls().size(), 2u);

    // An appointment without date_string answers 422, while an empty phone number is allowed.
    EXPECT_EQ(call("POST", "appointment", Json { { "phone_number", "555" } }, customer.token).status, 422);
    EXPECT_EQ(call("POST", "appointment", Json { { "date_string", "2026-01-15T07:00:00-05:00" }, { "phone_number", "" } }, customer.token).status, 201);
    EXPECT_EQ(m_simulator.store().appointments().size(), 1u);
}

TEST_F(SimulatorTest, TrackedEventsGeoAndConversions)
{
    auto customer = signUp("ada@example.test");
    // Tracked events need no customer token; call sends the default one.
    EXPECT_EQ(call("POST", "customer_tracked_events", Json { { "event_name", "wait screen" }, { "value", "" } }).status, 201);
    EXPECT_EQ(m_simulator.store().trackedEvents().at(0)["event_name"], "wait screen");
    // Geo answers with whatever country code the store holds. Unset, it answers US, as the delay
    // case below expects.
    m_simulator.store().setGeoCountryCode("GH");
    EXPECT_EQ(call("POST", "geo").json, (Json { { "countryCode", "GH" } }));
    m_simulator.store().setConversions(Json::array({ Json { { "conversion", "1" }, { "label", "a" } } }));
    // The notifications route returns the stored conversions array unchanged.
    auto list = call("GET", "/customers/ID/notifications", std::nullopt, customer.token);
    EXPECT_EQ(list.json, Json::array({ Json { { "conversion", "1" }, { "label", "a" } } }));
}

TEST_F(SimulatorTest, FaultsAnswerInPlaceOfTheRoute)
{
    struct Case {
        const char* what;
        Fault fault;
        long status;
        std::string mimeType;
        std::string body;
    };
    // Each fault replaces the route's answer. Status faults send a JSON error, a generic one when
    // no body is given. html sends text/html, malformedJson sends a cut-off body typed as JSON,
    // and emptyBody sends neither content type nor body.
    std::vector<Case> cases {
        { "status", Fault::withStatus(503), 503, "application/json", "{\"error\":\"Simulated failure\"}" },
        { "status with body", Fault::withStatus(422, Json { { "error", "bad" } }), 422, "application/json", "{\"error\":\"bad\"}" },
        { "html", Fault::html(200, "<p>down</p>"), 200, "text/html", "<p>down</p>" },
        { "malformed", Fault::malformedJson(500), 500, "application/json", "{\"error\": \"unterminated" },
        { "empty", Fault::emptyBody(204), 204, "", "" },
    };
    for (auto& c : cases) {
        // Setting a fault for the same method and path replaces the previous one, so the loop
        // needs no clear between cases.
        m_simulator.setFault("POST", "geo", c.fault);
        auto reply = call("POST", "geo");
        EXPECT_EQ(reply.status, c.status) << c.what;
        EXPECT_EQ(reply.mimeType, c.mimeType) << c.what;
        EXPECT_EQ(reply.body, c.body) << c.what;
    }

    // A closed connection gives no HTTP response, which Reply reports as transportFailed.
    m_simulator.setFault("POST", "geo", Fault::closedConnection());
    EXPECT_TRUE(call("POST", "geo").transportFailed);

    m_simulator.setFault("POST", "geo", Fault::delayed(std::chrono::milliseconds(50)));
    // A delay on its own only postpones the reply; the real route still answers.
    EXPECT_EQ(call("POST", "geo").json, (Json { { "countryCode", "US" } })) << "a delay alone lets the route answer";

    // A held answer waits while the server serves others, then comes when the test releases it.
    auto hold = std::make_shared<Hold>();
    // heldBy keeps the faulted answer pending until the hold is released. The request is sent by
    // hand so the test can go on while it waits.
    m_simulator.setFault("POST", "geo", Fault::withStatus(503).heldBy(hold));
    auto promise = std::make_shared<std::promise<long>>();
    auto held = promise->get_future();
    URLRequest request(*URL::withString(m_simulator.baseUrl() + "/geo"));
    request.setHTTPMethod("POST");
    request.addValue("acme", "white-labeling");
    request.setValue(std::string("Token token=") + m_simulator.options().defaultToken, "Authorization");
    m_session.dataTaskWithRequest(request, [promise](auto, auto response, auto) { promise->set_value(response ? response->statusCode() : 0); })->resume();
    EXPECT_EQ(call("POST", "email_exists", Json { { "email", "x@y.test" } }).status, 200) << "served while the other waits";
    // A zero-length wait shows the held reply has still not come, even after another request has
    // been answered.
    EXPECT_EQ(held.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    hold->release();
    ASSERT_EQ(held.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(held.get(), 503);
    // Cleared so the later cases start without the held fault.
    m_simulator.clearFault("POST", "geo");

    // limitedTo(1) answers with the fault once; after that the route answers normally.
    m_simulator.setFault("POST", "geo", Fault::withStatus(500).limitedTo(1));
    EXPECT_EQ(call("POST", "geo").status, 500);
    EXPECT_EQ(call("POST", "geo").status, 200) << "the fault switched itself off";

    m_simulator.setFault("POST", "geo", Fault::withStatus(500));
    // clearFault also removes a fault that has not fired yet.
    m_simulator.clearFault("POST", "geo");
    EXPECT_EQ(call("POST", "geo").status, 200);
}

TEST_F(SimulatorTest, RecordsEveryRequestWithDecodedSegmentsAndQuery)
{
    auto customer = signUp("ada@example.test");
    // %2F stays encoded in the recorded path but is decoded inside a single segment, so
    // customers/:id still matches, with a/b as its id. Query items decode percent escapes and turn
    // + into a space.
    call("GET", "customers/a%2Fb?x=1&name=J%C3%B6+Doe", std::nullopt, customer.token, { { "X-One", "1" } });
    // Recorded requests are looked up by method and route pattern, not by concrete path.
    auto recorded = m_simulator.lastRequest("GET", "customers/:id");
    ASSERT_TRUE(recorded);
    EXPECT_EQ(recorded->path, "/api/v1/customers/a%2Fb");
    EXPECT_EQ(recorded->segments, (std::vector<std::string> { "api", "v1", "customers", "a/b" }));
    EXPECT_EQ(recorded->query, "x=1&name=J%C3%B6+Doe");
    EXPECT_EQ(recorded->queryItems, (std::vector<std::pair<std::string, std::string>> { { "x", "1" }, { "name", "J\xc3\xb6 Doe" } }));
    // Header lookup ignores case.
    EXPECT_EQ(recorded->header("x-one"), "1");
    EXPECT_EQ(m_simulator.requests("GET", "customers/:id").size(), 1u);
    EXPECT_EQ(m_simulator.requests("POST", "customers/:id").size(), 0u);
    m_simulator.clearRequests();
    EXPECT_EQ(m_simulator.requestCount(), 0u);
}

TEST_F(SimulatorTest, ExtraRoutesAndUpgradesPlugIn)
{
    // Extra routes are registered from the root, outside the baseUrl prefix. With Customer access,
    // the handler finds customerId filled in from the token.
    m_simulator.addRoute("POST", "/extra/whoami", Access::Customer, [](Request& request) {
        return Response::json(200, Json { { "customer", *request.customerId } });
    });
    auto customer = signUp("ada@example.test");
    URLRequest request(*URL::withString(m_simulator.rootUrl() + "/extra/whoami"));
    request.setHTTPMethod("POST");
    request.addValue("acme", "white-labeling");
    request.setValue("Token token=" + customer.token, "Authorization");
    std::promise<std::string> body;
    m_session.dataTaskWithRequest(request, [&](auto data, auto, auto) { body.set_value(data.value_or("")); })->resume();
    // The body is compact JSON, with the customer id as a number.
    EXPECT_EQ(body.get_future().get(), "{\"customer\":" + std::to_string(customer.id) + "}");

    std::promise<std::string> upgraded;
    // The handler receives the socket by value together with the parsed request, and writes the
    // 101 answer itself.
    m_simulator.addUpgradeHandler("/hooks/:key", [&](boost::asio::ip::tcp::socket socket, boost::beast::http::request<boost::beast::http::string_body> message) {
        std::string answer = "HTTP/1.1 101 Switching Protocols\r\n\r\n";
        boost::asio::write(socket, boost::asio::buffer(answer));
        upgraded.set_value(std::string(message.target()));
    });
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket client(io);
    // A plain socket sends the handshake unchanged. The test reads up to the blank line ending the
    // reply, then checks that the handler saw the full target, query included.
    client.connect({ boost::asio::ip::make_address("127.0.0.1"), m_simulator.port() });
    std::string handshake = "GET /hooks/key1?protocol=7 HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    boost::asio::write(client, boost::asio::buffer(handshake));
    boost::asio::streambuf reply;
    boost::asio::read_until(client, reply, "\r\n\r\n");
    EXPECT_EQ(upgraded.get_future().get(), "/hooks/key1?protocol=7");
}
