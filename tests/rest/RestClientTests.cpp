/*
 * Exercises ZMBaseAPIManager against a local service simulator. The tests cover URL building from
 * the configured base, how a body becomes a query string or compact JSON, header order, and where
 * the Authorization token comes from. They also cover how answers map to json, response and error,
 * the refusal of plain http beyond this machine, logging with secrets filtered, the 401 clean-up,
 * and completions running on the main thread. Most tests go through the fixture's send helper and
 * read its Answer. Tests that must observe timing call requestPath directly with into(answer) and
 * spin the main queue with runUntil.
 */
#include "RestTest.h"

#include "BeyondLoopbackListener.h"
#include "ConnectWatch.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMUserData.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/foundation/Log.h"

#include <atomic>

using platform::foundation::Json;
using servicesim::Fault;

namespace {

// An empty subclass whose only content is the macro; with SecondTestManager it lets the first test
// check that each class gets a singleton of its own.
class FirstTestManager : public ZMBaseAPIManager {
    ZM_SHARED_MANAGER(FirstTestManager)
};

class SecondTestManager : public ZMBaseAPIManager {
    ZM_SHARED_MANAGER(SecondTestManager)
};

using RestClientTest = RestTest;

std::string authorizationOf(const servicesim::RecordedRequest& request)
{
    return request.header("Authorization").value_or("<none>");
}

}

TEST_F(RestClientTest, EachClassHasOneSharedInstanceOfItsOwn)
{
    auto first = FirstTestManager::shared();
    auto second = SecondTestManager::shared();
    EXPECT_NE(static_cast<void*>(first.get()), static_cast<void*>(second.get()));
    EXPECT_EQ(FirstTestManager::shared(), first);
    EXPECT_EQ(SecondTestManager::shared(), second);
    // The base class's shared instance is a third, distinct object.
    EXPECT_NE(static_cast<void*>(ZMBaseAPIManager::shared().get()), static_cast<void*>(first.get()));
    // The shared instance is of the derived type, not a base-class object.
    EXPECT_TRUE(std::dynamic_pointer_cast<FirstTestManager>(std::shared_ptr<ZMBaseAPIManager>(first)));
}

TEST_F(RestClientTest, PathsAreAppendedToTheBaseURL)
{
    auto manager = ZMBaseAPIManager::shared();
    EXPECT_EQ(manager->apiUrlWithPath("customers")->absoluteString(), simulator().baseUrl() + "/customers");
    // A leading slash on the path does not produce a double slash.
    EXPECT_EQ(manager->apiUrlWithPath("/customers/ID/notifications")->absoluteString(), simulator().baseUrl() + "/customers/ID/notifications");

    // A trailing slash on the base is absorbed the same way, giving one slash between base and
    // path.
    useConfiguration(Json { { "baseUrl", simulator().baseUrl() + "/" } });
    EXPECT_EQ(manager->apiUrlWithPath("cards")->absoluteString(), simulator().baseUrl() + "/cards");

    // A path asked before follows a changed base; paths with ids, more than are kept, stay right.
    useConfiguration(Json { { "baseUrl", "https://api.example.test/v2" } });
    EXPECT_EQ(manager->apiUrlWithPath("customers")->absoluteString(), "https://api.example.test/v2/customers");
    // Each of 200 distinct id paths must join correctly; ASSERT stops at the first mismatch
    // instead of reporting all of them.
    for (int id = 0; id < 200; ++id) {
        auto path = "customers/" + std::to_string(id) + "/cards";
        ASSERT_EQ(manager->apiUrlWithPath(path)->absoluteString(), "https://api.example.test/v2/" + path);
    }
    // Paths asked again after the loop, early and late ones alike, still give the same URL.
    EXPECT_EQ(manager->apiUrlWithPath("customers/7/cards")->absoluteString(), "https://api.example.test/v2/customers/7/cards");
    EXPECT_EQ(manager->apiUrlWithPath("customers")->absoluteString(), "https://api.example.test/v2/customers");

    // With an empty configuration there is no baseUrl, so no URL can be built.
    useConfiguration(Json::object());
    EXPECT_FALSE(manager->apiUrlWithPath("cards"));
    // Sending anyway must still reach the completion, on the main thread and with an error,
    // without any request reaching the simulator.
    auto answer = send("cards", std::nullopt, "GET");
    ASSERT_TRUE(answer.error) << "a request without a base URL fails instead of vanishing";
    EXPECT_EQ(answer.error->domain, "NSURLErrorDomain");
    EXPECT_TRUE(answer.onMainThread);
    EXPECT_EQ(simulator().requestCount(), 0u);
}

TEST_F(RestClientTest, GetSendsItsBodyAsTheQueryAndNoBody)
{
    // Worked example: {a:1, b:"x y"} becomes the query a=1&b=x%20y, so the space is
    // percent-encoded.
    send("search", Json { { "a", 1 }, { "b", "x y" } }, "GET");
    auto request = simulator().lastRequest("GET", "search");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->query, "a=1&b=x%20y");
    // A GET with parameters is labelled form-urlencoded even though its body stays empty.
    EXPECT_EQ(request->header("Content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request->body, "");

    simulator().clearRequests();
    // Without parameters, neither a query nor a Content-type header is sent.
    send("search", std::nullopt, "GET");
    request = simulator().lastRequest("GET", "search");
    EXPECT_FALSE(request->query);
    EXPECT_FALSE(request->header("Content-type"));
}

TEST_F(RestClientTest, OtherMethodsSendTheirBodyAsCompactJSON)
{
    struct Case {
        std::string method;
        std::optional<Json> body;
        std::string sentBody;
        std::optional<std::string> contentType;
    };
    // Each case gives the method, the body passed in, the exact bytes expected on the wire and the
    // expected Content-type. The lower-case get is handled like the other methods, so its
    // parameters go out as a JSON body and not as a query. Without a body, no Content-type is
    // sent.
    std::vector<Case> cases {
        { "POST", Json { { "a", 1 }, { "b", "x" } }, "{\"a\":1,\"b\":\"x\"}", "application/json" },
        { "PUT", Json { { "rating", 5 } }, "{\"rating\":5}", "application/json" },
        { "DELETE", Json { { "stripe_card_id", "c1" } }, "{\"stripe_card_id\":\"c1\"}", "application/json" },
        { "get", Json { { "a", 1 } }, "{\"a\":1}", "application/json" },
        { "POST", std::nullopt, "", std::nullopt },
        { "PUT", std::nullopt, "", std::nullopt },
        { "DELETE", std::nullopt, "", std::nullopt },
    };
    for (auto& c : cases) {
        // Clearing first ensures that lastRequest cannot return the previous case's request.
        simulator().clearRequests();
        send("things", c.body, c.method);
        auto request = simulator().lastRequest(c.method, "things");
        ASSERT_TRUE(request) << c.method;
        EXPECT_EQ(request->body, c.sentBody) << c.method;
        EXPECT_EQ(request->header("Content-type"), c.contentType) << c.method;
        EXPECT_FALSE(request->query) << c.method;
    }
}

TEST_F(RestClientTest, HeadersComeInOrderWithTheTokenLast)
{
    // X-CustomerEmail is given twice, to show that both values are kept.
    send("authenticate", std::nullopt, "GET", ZMBaseAPIManager::HeaderFields { { "X-CustomerEmail", "a@b.test" }, { "X-CustomerPassword", "pw" }, { "X-CustomerEmail", "again" } });
    auto request = simulator().lastRequest("GET", "authenticate");
    ASSERT_TRUE(request);
    std::vector<std::string> names;
    // Only the headers this code adds are kept for the order check; everything else on the request
    // is filtered out.
    for (auto& [name, value] : request->headers) {
        if (name.starts_with("X-") || name == "white-labeling" || name == "Authorization" || name == "Content-type")
            names.push_back(name);
    }
    // Expected order: the caller's headers in first-seen order, then white-labeling, then
    // Authorization; there is no Content-type because there is no body.
    EXPECT_EQ(names, (std::vector<std::string> { "X-CustomerEmail", "X-CustomerPassword", "white-labeling", "Authorization" }));
    EXPECT_EQ(request->header("X-CustomerEmail"), "a@b.test,again") << "headers are added, not set";
    EXPECT_EQ(request->header("white-labeling"), "acme");
}

TEST_F(RestClientTest, TheTokenIsTheCustomersTheRememberedOneOrTheDefault)
{
    // With no customer at all, the simulator's default token is sent.
    std::string defaultHeader = std::string("Token token=") + servicesim::SampleDefaultToken;
    // The comma operator sends the request first and then reads back the recorded request.
    EXPECT_EQ(authorizationOf(*(send("geo", std::nullopt, "POST"), simulator().lastRequest("POST", "geo"))), defaultHeader);

    // Remembered login: e-mail -> id -> token.
    auto remembered = ZMCustomer::newWithDictionary(Json { { "id", 42 }, { "email", "e@x.test" }, { "authentication_token", "kept-token" } });
    ZMUserData::saveCustomer(*remembered);
    ZMUserDefaults::shared()->setLastCustomerEmail("e@x.test");
    EXPECT_EQ(authorizationOf(*(send("geo", std::nullopt, "POST"), simulator().lastRequest("POST", "geo"))), "Token token=kept-token");

    // This current customer has only a first name and no token.
    auto tokenless = ZMCustomer::newWithDictionary(Json { { "first_name", "Ada" } });
    tokenless->useAsCurrentCustomer();
    ZMUserData::saveCustomer(*remembered);
    ZMUserDefaults::shared()->setLastCustomerEmail("e@x.test");
    EXPECT_EQ(authorizationOf(*(send("geo", std::nullopt, "POST"), simulator().lastRequest("POST", "geo"))), "Token token=kept-token")
        << "a current customer without a token falls back to the keychain";

    // With the remembered login cleared and the current customer still without a token, the header
    // carries the literal (null) instead of being dropped.
    ZMUserData::clearLastCustomer();
    EXPECT_EQ(authorizationOf(*(send("geo", std::nullopt, "POST"), simulator().lastRequest("POST", "geo"))), "Token token=(null)");

    // Once the current customer has a token of its own, that token wins over every other source.
    tokenless->setAuthenticationToken("current-token");
    EXPECT_EQ(authorizationOf(*(send("geo", std::nullopt, "POST"), simulator().lastRequest("POST", "geo"))), "Token token=current-token");
}

TEST_F(RestClientTest, AnswersBecomeJSONResponseAndErrorByOneRule)
{
    // The route returns valid JSON that is a bare number, neither object nor array.
    simulator().addRoute("POST", "scalar", servicesim::Access::App, [](servicesim::Request&) {
        return servicesim::Response::text(200, "application/json", "42");
    });
    // The body is 100000 opening brackets followed by 100000 closing ones: well-formed, but nested
    // deeper than the client accepts.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    simulator().addRoute("POST", "deep", servicesim::Access::App, [deep](servicesim::Request&) {
        return servicesim::Response::text(200, "application/json", deep);
    });
    struct Case {
        const char* what;
        std::optional<Fault> fault;
        std::string path;
        std::optional<Json> json;
        // The expected error, when set, as a domain and a code.
        std::optional<std::pair<std::string, long>> error;
    };
    // Pattern across the cases: a body that is not parsed to an object is handed back as text
    // inside {"error": ...}. The HTML bodies carry an error only when the status fails. A 204 with
    // no body gives an empty string and no error. The malformed, scalar and deep JSON bodies carry
    // the 3840 parse error, which replaces the status error, as the 500 case shows.
    std::vector<Case> cases {
        { "JSON with a charset", std::nullopt, "geo", Json { { "countryCode", "US" } }, std::nullopt },
        { "204 without a body", Fault::emptyBody(204), "geo", Json { { "error", "" } }, std::nullopt },
        { "422 with a JSON body", Fault::withStatus(422, Json { { "error", "refused" } }), "geo", Json { { "error", "refused" } }, std::pair<std::string, long> { "NSURLErrorDomain", 422 } },
        { "HTML with 200", Fault::html(200, "<p>maintenance</p>"), "geo", Json { { "error", "<p>maintenance</p>" } }, std::nullopt },
        { "HTML with 503", Fault::html(503, "<p>down</p>"), "geo", Json { { "error", "<p>down</p>" } }, std::pair<std::string, long> { "NSURLErrorDomain", 503 } },
        { "malformed JSON with 500", Fault::malformedJson(500), "geo", Json { { "error", "{\"error\": \"unterminated" } }, std::pair<std::string, long> { "NSCocoaErrorDomain", 3840 } },
        { "JSON that is neither object nor array", std::nullopt, "scalar", Json { { "error", "42" } }, std::pair<std::string, long> { "NSCocoaErrorDomain", 3840 } },
        { "JSON nested 100000 deep", std::nullopt, "deep", Json { { "error", deep } }, std::pair<std::string, long> { "NSCocoaErrorDomain", 3840 } },
    };
    for (auto& c : cases) {
        // Faults apply only to the geo route, so the scalar and deep cases just clear leftovers.
        simulator().clearFaults();
        if (c.fault)
            simulator().setFault("POST", "geo", *c.fault);
        auto answer = send(c.path, std::nullopt, "POST");
        EXPECT_TRUE(answer.onMainThread) << c.what;
        // Every case delivers a response object, failing statuses included.
        ASSERT_TRUE(answer.response) << c.what;
        EXPECT_EQ(answer.json, c.json) << c.what;
        EXPECT_EQ(answer.error.has_value(), c.error.has_value()) << c.what;
        if (answer.error && c.error) {
            EXPECT_EQ(answer.error->domain, c.error->first) << c.what;
            EXPECT_EQ(answer.error->code, c.error->second) << c.what;
            if (c.error->first == "NSURLErrorDomain") {
                EXPECT_EQ(answer.error->userInfo, Json::object()) << "a status error carries no user info";
            }
        }
    }
}

TEST_F(RestClientTest, NothingGoesOverPlainHttpBeyondThisMachine)
{
    auto customer = ZMCustomer::newWithDictionary(Json { { "id", 42 }, { "email", "e@x.test" }, { "authentication_token", "secret-token" } });
    // A current customer with a token, so any leak of the token into the log can be detected.
    customer->useAsCurrentCustomer();
    struct Case {
        const char* setting;
        const char* overrideBaseUrl;
    };
    // Plain-http bases beyond this machine: an IPv4 address, an upper-case scheme with a port, an
    // IPv6 literal, and a host name that only starts with localhost. The last case arrives through
    // the override setting instead of the configuration.
    const Case cases[] = {
        { "http://192.0.2.1/api", nullptr },
        { "HTTP://192.0.2.1:3000/api", nullptr },
        { "http://[2001:db8::1]/api", nullptr },
        { "http://localhost.example/api", nullptr },
        { nullptr, "http://192.0.2.1/api" },
    };
    for (auto& c : cases) {
        // In the override case the configuration points at the reachable simulator, so only the
        // override can cause the refusal.
        useConfiguration(c.setting ? Json { { "baseUrl", c.setting } } : Json { { "baseUrl", simulator().baseUrl() } });
        ZMAppSettings::shared()->setBaseUrl(c.overrideBaseUrl ? std::optional<std::string>(c.overrideBaseUrl) : std::nullopt);
        auto where = std::string(c.setting ? c.setting : c.overrideBaseUrl);
        auto answer = send("customers", Json { { "password", "hunter2-secret" } }, "POST");
        EXPECT_TRUE(answer.onMainThread) << where;
        EXPECT_FALSE(answer.response) << where;
        ASSERT_TRUE(answer.error) << where;
        EXPECT_EQ(answer.error->domain, "NSURLErrorDomain") << where;
        EXPECT_EQ(answer.error->code, -1022) << where;
    }
    // Resets the override so that it does not apply to the loopback requests below.
    ZMAppSettings::shared()->setBaseUrl(std::nullopt);
    // Zero connect attempts shows that the check runs before any connection is opened, not that
    // the addresses failed to answer.
    EXPECT_EQ(testsupport::connectAttemptsTo("192.0.2.1"), 0u) << "refused before any connection";
    EXPECT_EQ(testsupport::connectAttemptsTo("2001:db8::1"), 0u);
    EXPECT_EQ(simulator().requestCount(), 0u);
    // The log must record the refusal while leaving out both the token and the password from the
    // body.
    EXPECT_TRUE(log().contains("must use https")) << "the refusal is logged";
    EXPECT_FALSE(log().contains("secret-token"));
    EXPECT_FALSE(log().contains("hunter2-secret"));

    // The simulator on this machine stays reachable over plain http, by address and by name.
    auto byName = simulator().baseUrl();
    byName.replace(byName.find("127.0.0.1"), 9, "localhost");
    for (auto base : { simulator().baseUrl(), byName }) {
        useConfiguration(Json { { "baseUrl", base } });
        auto answer = send("geo", std::nullopt, "POST");
        EXPECT_TRUE(answer.response) << base;
    }
    // Exactly the two loopback requests reached the simulator; none of the refused ones did.
    EXPECT_EQ(simulator().requestCount(), 2u);
}

TEST_F(RestClientTest, APasswordOrABodyNeverFollowsARedirectIntoPlainHttp)
{
    // A back end on this machine that sends every request on, in plain http, to an address beyond
    // it.
    testsupport::BeyondLoopbackListener listener;
    // Takes the listener's first root URL, an address outside loopback, as the redirect target.
    auto beyond = listener.roots().front();
    for (auto* method : { "GET", "POST" }) {
        // Every relayed path is answered with a 307 to the same path beyond this machine. A 307
        // keeps the method and body, which is why following it would carry the password onward.
        simulator().addRoute(method, "/relay/:path", servicesim::Access::Open, [beyond](servicesim::Request& request) {
            auto answer = servicesim::Response::text(307, "text/plain", "moved");
            answer.headers.emplace_back("Location", beyond + "/" + request.param("path"));
            return answer;
        });
    }
    // Routes every request of this test through the relay.
    useConfiguration(Json { { "baseUrl", simulator().rootUrl() + "/relay" } });

    // The sign-in's headers, and a sign-up's body.
    auto signIn = send("authenticate", std::nullopt, "GET", ZMBaseAPIManager::HeaderFields { { "X-CustomerEmail", "e@x.test" }, { "X-CustomerPassword", "hunter2-secret" } });
    auto signUp = send("customers", Json { { "email", "e@x.test" }, { "password", "hunter2-secret" } }, "POST");
    for (auto* answer : { &signIn, &signUp }) {
        EXPECT_TRUE(answer->onMainThread);
        EXPECT_FALSE(answer->response);
        ASSERT_TRUE(answer->error);
        EXPECT_EQ(answer->error->domain, "NSURLErrorDomain");
        EXPECT_EQ(answer->error->code, -1022);
    }
    // Both requests reached the loopback relay, so the refusal happens at the redirect and not at
    // the first hop.
    EXPECT_EQ(simulator().requestCount(), 2u) << "the back end on this machine heard both";
    // On failure, listener.received() is printed to show what arrived at the outside address.
    EXPECT_EQ(listener.accepted(), 0u) << listener.received();
    EXPECT_EQ(testsupport::connectAttemptsTo(listener.addresses().front()), 0u);
    EXPECT_TRUE(log().contains("must use https")) << "the refusal is logged";
    EXPECT_FALSE(log().contains("hunter2-secret"));
}

TEST_F(RestClientTest, AHostThatCannotBeFoundIsLoggedWithTheSettingThatNamedIt)
{
    // A label longer than DNS allows (63 bytes): the resolver refuses the name without asking anyone.
    auto host = std::string(70, 'a') + ".test";
    struct Case {
        std::optional<std::string> setting;
        std::optional<std::string> overrideBaseUrl;
        std::string source;
    };
    // The same unresolvable host is reached in two ways. The log must name which setting supplied
    // it: the configuration's baseUrl or the overrideBaseUrl user default.
    const Case cases[] = {
        { "https://" + host + "/api", std::nullopt, "the setting \"baseUrl\" of the configuration \"production\"" },
        { simulator().baseUrl(), "https://" + host + "/api", "the user default \"overrideBaseUrl\"" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.source);
        log().clear();
        // In the second case the configuration is the reachable simulator, so the bad host comes
        // only from the override.
        useConfiguration(Json { { "baseUrl", *c.setting } });
        ZMAppSettings::shared()->setBaseUrl(c.overrideBaseUrl);
        auto answer = send("geo", std::nullopt, "POST");
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->code, -1003);
        // Worked example: the message names the host, the full URL with /geo appended, and the
        // source text of the case.
        EXPECT_TRUE(log().contains("The host \"" + host + "\" of https://" + host + "/api/geo could not be found; it comes from " + c.source));
    }
    ZMAppSettings::shared()->setBaseUrl(std::nullopt);
}

TEST_F(RestClientTest, ABaseUrlThatIsNoURLSendsNothingAndIsLoggedWithItsSetting)
{
    // The second libcurl writes in a form it then refuses ("%7F" in the host as a raw byte).
    for (auto* base : { "not a url", "http://h%7F/api" }) {
        SCOPED_TRACE(base);
        log().clear();
        useConfiguration(Json { { "baseUrl", base } });
        // Neither base yields a URL, so the request fails locally; the zero request count after
        // the loop confirms that nothing was sent.
        EXPECT_FALSE(ZMBaseAPIManager::shared()->apiUrlWithPath("geo"));
        auto answer = send("geo", std::nullopt, "POST");
        ASSERT_TRUE(answer.error);
        EXPECT_EQ(answer.error->domain, "NSURLErrorDomain");
        EXPECT_EQ(answer.error->code, -1000);
        EXPECT_TRUE(log().contains(std::string("the base URL \"") + base + "\" from the setting \"baseUrl\" of the configuration \"production\" is not a URL"));
    }
    EXPECT_EQ(simulator().requestCount(), 0u);
}

TEST_F(RestClientTest, ATransportFailureGivesTheErrorAndNothingElse)
{
    // The simulator closes the connection without answering.
    simulator().setFault("POST", "geo", Fault::closedConnection());
    auto answer = send("geo", std::nullopt, "POST");
    EXPECT_FALSE(answer.json);
    EXPECT_FALSE(answer.response);
    ASSERT_TRUE(answer.error);
    EXPECT_EQ(answer.error->domain, "NSURLErrorDomain");
    EXPECT_EQ(answer.error->code, -1005);
    // A transport failure still writes a Request: entry to the log.
    EXPECT_TRUE(log().contains("Request:")) << "a failure is logged";
}

TEST_F(RestClientTest, A401ErasesTheRememberedLoginAfterTheCompletion)
{
    auto remembered = ZMCustomer::newWithDictionary(Json { { "id", 42 }, { "email", "e@x.test" }, { "authentication_token", "stale" } });
    remembered->useAsCurrentCustomer();

    auto answer = std::make_shared<Answer>();
    std::optional<std::string> tokenSeenInCompletion;
    // into(answer) gives the recording callback. It is moved into the wrapper so that it runs only
    // after the token has been sampled.
    auto record = into(answer);
    ZMBaseAPIManager::shared()->requestPath("cards", std::nullopt, "GET", [&](auto json, auto response, auto error) {
        // Sampled inside the completion: the token is still the stale one here.
        tokenSeenInCompletion = ZMUserData::lastAuthenticationToken();
        std::move(record)(json, response, error);
    });
    runUntil([&] { return answer->called; });
    EXPECT_EQ(answer->status(), 401);
    EXPECT_EQ(tokenSeenInCompletion, "stale") << "the completion runs before the clean-up";
    // After the 401, the stored token and id are erased, while the customer in memory and the
    // remembered e-mail are kept.
    EXPECT_FALSE(ZMUserData::lastAuthenticationToken());
    EXPECT_FALSE(ZMUserData::lastCustomerId());
    EXPECT_EQ(ZMCustomer::currentCustomer(), remembered) << "the customer in memory stays";
    EXPECT_EQ(ZMUserDefaults::shared()->lastCustomerEmail(), "e@x.test") << "the user defaults stay";
}

TEST_F(RestClientTest, A401WithoutACompletionLeavesTheLoginInPlace)
{
    auto remembered = ZMCustomer::newWithDictionary(Json { { "id", 42 }, { "email", "e@x.test" }, { "authentication_token", "stale" } });
    ZMUserData::saveCustomer(*remembered);
    ZMUserDefaults::shared()->setLastCustomerEmail("e@x.test");
    // The answer is logged before anything would be queued; each log entry wakes the main queue.
    auto capture = platform::foundation::setLogSink(nullptr);
    platform::foundation::setLogSink([capture](std::string_view entry) {
        capture(entry);
        // The empty task gives runUntil a main-queue wake-up for each log entry, since with no
        // completion nothing else would be queued.
        platform::dispatch::async([] { });
    });
    // A null completion, so the 401 answer arrives with nothing to call.
    ZMBaseAPIManager::shared()->requestPath("cards", std::nullopt, "GET", nullptr);
    runUntil([&] { return log().contains("code = 401"); });
    platform::foundation::setLogSink(capture);
    // Drains whatever is still queued, so any clean-up that had been scheduled would have run
    // before the check.
    platform::dispatch::mainQueue().runPending();
    // The token survives: with no completion, the 401 clears nothing.
    EXPECT_EQ(ZMUserData::lastAuthenticationToken(), "stale");

    // A closed connection gives no status at all, so there is nothing that could trigger the
    // clean-up.
    simulator().setFault("GET", "cards", Fault::closedConnection());
    auto answer = send("cards", std::nullopt, "GET");
    EXPECT_FALSE(answer.response);
    EXPECT_EQ(ZMUserData::lastAuthenticationToken(), "stale") << "no clean-up without an answer";
}

TEST_F(RestClientTest, ABodyThatCannotBeJSONFailsOnTheMainQueueAndSendsNothing)
{
    // Three bodies that cannot become JSON: invalid UTF-8 bytes in a string, a NaN number, and a
    // top-level value that is not an object.
    for (auto body : { Json { { "name", "\xff\xfe" } }, Json { { "amount", std::nan("") } }, Json("not a dictionary") }) {
        auto answer = std::make_shared<Answer>();
        ZMBaseAPIManager::shared()->requestPath("customers", body, "POST", into(answer));
        // Checked as soon as requestPath returns: the error must come later from the main queue,
        // not from inside the call.
        EXPECT_FALSE(answer->called) << body.type_name() << ": never inside the call, which it would re-enter";
        runUntil([&] { return answer->called; });
        EXPECT_TRUE(answer->onMainThread);
        EXPECT_FALSE(answer->json);
        EXPECT_FALSE(answer->response);
        ASSERT_TRUE(answer->error);
        EXPECT_EQ(answer->error->domain, "NSCocoaErrorDomain");
        EXPECT_EQ(answer->error->code, 3851);
    }
    // One valid request afterwards; a count of one shows that none of the three failed bodies
    // reached the simulator.
    send("geo", std::nullopt, "POST");
    EXPECT_EQ(simulator().requestCount(), 1u) << "only the last request reached the back end";
    EXPECT_FALSE(log().contains("\tmethod = POST\n\tcontent-type = application/json")) << "nothing was logged for the failed bodies";
}

TEST_F(RestClientTest, SuccessIsLoggedOnlyInDebugBuildsFailureAlways)
{
    // With debug logging off, a successful request writes nothing.
    platform::foundation::setDebugBuildForTesting(false);
    send("geo", std::nullopt, "POST");
    EXPECT_FALSE(log().contains("Request:"));

    simulator().setFault("POST", "geo", Fault::withStatus(500));
    send("geo", std::nullopt, "POST");
    auto entries = log().entries();
    // A failure writes exactly three entries: the request, the response summary, and the response
    // body.
    ASSERT_EQ(entries.size(), 3u);
    // The token is shown as [FILTERED]; a missing Content-type prints as (null) and a missing body
    // as <null>.
    EXPECT_EQ(entries[0], "Request:\n\turl = " + simulator().baseUrl() + "/geo\n\tmethod = POST\n\tcontent-type = (null)\n\tauthorization = Token token=[FILTERED]\n\twhitelabeling = acme\n\n\tbody = <null>");
    EXPECT_EQ(entries[1], "Response:\n\turl = " + simulator().baseUrl() + "/geo\n\tcode = 500\n\tmime = application/json");
    EXPECT_EQ(entries[2], "{\"error\":\"Simulated failure\"}");

    log().clear();
    simulator().clearFaults();
    platform::foundation::setDebugBuildForTesting(true);
    send("geo", std::nullopt, "POST");
    // With debug on, the same successful request now writes its three entries.
    EXPECT_EQ(log().entries().size(), 3u);
}

TEST_F(RestClientTest, TheLogCarriesNoSecrets)
{
    platform::foundation::setDebugBuildForTesting(true);
    auto answer = send("customers", Json { { "email", "ada@example.test" }, { "password", "hunter22secret" }, { "password_confirmation", "hunter22secret" }, { "first_name", "Ada" } }, "POST");
    // Status 201 means the simulator created the customer and returned its token, which is then
    // searched for in the log.
    ASSERT_EQ(answer.status(), 201);
    auto token = (*answer.json)["customer"]["authentication_token"].get<std::string>();
    auto entries = log().entries();
    ASSERT_EQ(entries.size(), 3u);
    // The password fields are filtered by key, while the other fields stay readable.
    EXPECT_NE(entries[0].find("\n\n\tbody = {\"email\":\"ada@example.test\",\"password\":\"[FILTERED]\",\"password_confirmation\":\"[FILTERED]\",\"first_name\":\"Ada\"}"), std::string::npos) << entries[0];
    EXPECT_NE(entries[2].find("\"authentication_token\":\"[FILTERED]\""), std::string::npos) << entries[2];

    auto customer = ZMCustomer::newWithDictionary((*answer.json)["customer"]);
    customer->useAsCurrentCustomer();
    // A second request, authorized with the new token, must not leak that token either.
    send("cards", std::nullopt, "GET");
    // Every entry is checked for the password, the new token and the default token.
    for (auto& entry : log().entries()) {
        EXPECT_EQ(entry.find("hunter22secret"), std::string::npos) << entry;
        EXPECT_EQ(entry.find(token), std::string::npos) << entry;
        EXPECT_EQ(entry.find(servicesim::SampleDefaultToken), std::string::npos) << entry;
    }
}

TEST_F(RestClientTest, IdsTravelAsOnePathSegment)
{
    auto customer = addCustomer("ada@example.test");
    auto current = ZMCustomer::newWithDictionary(Json { { "id", customer.id }, { "authentication_token", customer.token } });
    current->useAsCurrentCustomer();
    // Ids that would change the path if sent raw: a traversal with slashes, a bare .., and
    // characters that start a query or fragment or need escaping.
    for (std::string id : { "7/../cards", "..", "a b?c#d" }) {
        simulator().clearRequests();
        auto answer = send("customers/" + ZMBaseAPIManager::escapedPathSegment(id), std::nullopt, "GET");
        EXPECT_EQ(answer.status(), 404) << id;
        auto requests = simulator().requests();
        ASSERT_EQ(requests.size(), 1u) << id;
        // Each id arrives as one decoded segment after api, v1 and customers, so it matches no
        // customer and gives 404.
        EXPECT_EQ(requests[0].segments, (std::vector<std::string> { "api", "v1", "customers", id })) << id;
    }
    // A real id, escaped the same way, still reaches its customer.
    EXPECT_EQ(send("customers/" + ZMBaseAPIManager::escapedPathSegment(std::to_string(customer.id)), std::nullopt, "GET").status(), 200);
}

TEST_F(RestClientTest, RequestsOverlapAndCompleteAsTheirAnswersArrive)
{
    auto hold = std::make_shared<servicesim::Hold>();
    // The geo route is held until released, so email_exists, although sent second, finishes first.
    simulator().setFault("POST", "geo", Fault::held(hold));
    std::vector<std::string> order;
    auto manager = ZMBaseAPIManager::shared();
    manager->requestPath("geo", std::nullopt, "POST", [&](auto, auto, auto) { order.push_back("geo"); });
    manager->requestPath("email_exists", Json { { "email", "x@y.test" } }, "POST", [&](auto, auto, auto) { order.push_back("email_exists"); });
    EXPECT_TRUE(order.empty()) << "completions never run on the caller's stack";
    // Waits for the first completion, which can only be email_exists while geo is held.
    runUntil([&] { return order.size() == 1; });
    hold->release();
    runUntil([&] { return order.size() == 2; });
    // The order shows that completions follow answer arrival, not send order.
    EXPECT_EQ(order, (std::vector<std::string> { "email_exists", "geo" }));
}

// Records where it was destroyed: what a completion captures must die on the main thread, never
// on the network thread that handed the completion on.
struct DeathWitness {
    // References to counters owned by the test, which must outlive every witness.
    std::atomic<int>& diedOnMainThread;
    std::atomic<int>& diedElsewhere;
    // Increments whichever counter matches the thread running the destructor.
    ~DeathWitness() { ++(platform::dispatch::mainQueue().isMainThread() ? diedOnMainThread : diedElsewhere); }
};

TEST_F(RestClientTest, WhatACompletionCapturesDiesOnTheMainThread)
{
    constexpr int requests = 200;
    std::atomic<int> onMain { 0 };
    std::atomic<int> elsewhere { 0 };
    int completed = 0;
    auto manager = ZMBaseAPIManager::shared();
    // One after another: the main queue, idle while it waits, runs each completion as soon as
    // the network thread hands it on, while that thread is still returning from the hand-off.
    for (int i = 0; i < requests; ++i) {
        // The witness is moved into the completion below, so it dies when the completion object is
        // destroyed.
        auto witness = std::make_shared<DeathWitness>(onMain, elsewhere);
        // Succeeding and failing answers alike; the completion holds the only reference.
        auto path = i % 2 ? "geo" : "no-such-route";
        manager->requestPath(path, std::nullopt, "POST", [witness = std::move(witness), &completed](auto, auto, auto) { ++completed; });
        // Waits until this request's witness has died on some thread; ASSERT stops the loop if
        // that never happens.
        ASSERT_TRUE(platform::dispatch::mainQueue().runUntil([&] { return onMain + elsewhere == i + 1; })) << "request " << i;
    }
    EXPECT_EQ(completed, requests);
    // Every witness must have died on the main thread, including those from the failing answers.
    EXPECT_EQ(elsewhere, 0) << "captured objects died off the main thread";
}
