/*
 * Drives the payments client's card and wallet tokenisation against a local service simulator that
 * each test starts, and whose root URL the fixture installs as the client's base URL and clears
 * again afterwards. Each test builds card parameters with typedCard and runs one request through
 * tokenise, which spins the main loop until the completion fires. It then checks the token or
 * error that came back and what the simulator recorded. Further tests check that card details
 * never go out over plain http to a host off this machine, whether the address is set directly,
 * taken from the environment or reached by a redirect, and that a failed name lookup is logged
 * with the source of the address. A last test checks the device and merchant gate on wallet
 * payment requests.
 */
#include "BeyondLoopbackListener.h"
#include "ConnectWatch.h"
#include "KitTest.h"

#include "Platform/device/Device.h"
#include "Platform/payments/APIClient.h"
#include "ServiceSimulator.h"

#include <cstdlib>

using namespace platform::payments;

namespace {

// Builds card parameters as a user might type them, spaces included. The defaults give month 3,
// the two-digit year 40 and a three-digit cvc, and the first test expects the year to come back on
// the token as 2040.
CardParams typedCard(std::string number, unsigned long month = 3, unsigned long year = 40, std::string cvc = "123")
{
    CardParams card;
    card.setNumber(std::move(number));
    card.setExpMonth(month);
    card.setExpYear(year);
    card.setCvc(std::move(cvc));
    return card;
}

}

class TokenisationTest : public testsupport::KitTest {
protected:
    // Starts the simulator before pointing the client at it, so the base URL is a live root for
    // every request the test makes.
    void SetUp() override
    {
        KitTest::SetUp();
        m_simulator.start();
        APIClient::setBaseURL(m_simulator.rootUrl());
    }
    // Clears the base URL before stopping the simulator, so the setting made in SetUp does not
    // outlive this test.
    void TearDown() override
    {
        APIClient::setBaseURL(std::nullopt);
        m_simulator.stop();
        KitTest::TearDown();
    }

    // Holds one completion's outcome. done is what runUntil waits on, whether a token or an error
    // came back.
    struct Result {
        bool done { false };
        std::optional<Token> token;
        platform::foundation::OptionalError error;
    };
    // Sends one tokenisation request with the given key and runs the main loop until the
    // completion has fired, checking on the way that the callback runs on the main thread.
    // Capturing result by reference holds because runUntil does not return before done is set.
    Result tokenise(const CardParams& card, std::string key = "pk_test_sample")
    {
        Result result;
        APIClient(std::move(key)).createTokenWithCard(card, [&](auto token, auto error) {
            EXPECT_TRUE(platform::dispatch::mainQueue().isMainThread());
            result = { true, std::move(token), std::move(error) };
        });
        runUntil([&] { return result.done; });
        return result;
    }

    servicesim::ServiceSimulator m_simulator;
};

TEST_F(TokenisationTest, ACardBecomesATokenByAFormEncodedPostWithThePublishableKey)
{
    auto result = tokenise(typedCard("4242 4242 4242 4242"));
    ASSERT_FALSE(result.error) << result.error->domain;
    ASSERT_TRUE(result.token);
    EXPECT_TRUE(result.token->tokenId.starts_with("tok_"));
    ASSERT_TRUE(result.token->card);
    EXPECT_EQ(result.token->card->last4, "4242");
    EXPECT_EQ(result.token->card->brand, CardBrand::Visa);
    EXPECT_EQ(result.token->card->expYear, 2040u);

    // The simulator records the request, so the wire format can be checked: bearer authorisation
    // with the publishable key, a form-encoded content type, and a body whose bracketed field
    // names and spaced number are percent-encoded, in the order number, month, year, cvc.
    auto request = m_simulator.lastRequest("POST", "/v1/tokens");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->header("Authorization"), "Bearer pk_test_sample");
    EXPECT_EQ(request->header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request->body, "card%5Bnumber%5D=4242%204242%204242%204242&card%5Bexp_month%5D=3&card%5Bexp_year%5D=40&card%5Bcvc%5D=123");
    EXPECT_FALSE(log().contains("4242 4242")) << "card details are never logged";
}

TEST_F(TokenisationTest, TheServicesRefusalsArriveAsErrorsWithItsMessage)
{
    // Each case pairs an input the service refuses (an incorrect number, month 13, a two-digit
    // cvc) with the error code and the card error code expected under CardErrorCodeKey.
    struct Case {
        CardParams card;
        long code;
        const char* cardCode;
    };
    const Case cases[] = {
        { typedCard("4242424242424241"), CardError, "incorrect_number" },
        { typedCard("4242424242424242", 13), CardError, "invalid_expiry_month" },
        { typedCard("4242424242424242", 3, 40, "12"), CardError, "invalid_cvc" },
    };
    for (auto& c : cases) {
        auto result = tokenise(c.card);
        EXPECT_FALSE(result.token);
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain, ErrorDomain);
        EXPECT_EQ(result.error->code, c.code);
        EXPECT_EQ(result.error->userInfo[CardErrorCodeKey], c.cardCode);
        EXPECT_FALSE(result.error->localizedDescription().empty());
    }
}

TEST_F(TokenisationTest, NoUsableKeyFailsWithoutSendingAnything)
{
    // Both an empty key and a key that is not a publishable one fail on the client side, which the
    // zero request count after the loop shows for the pair together.
    for (const char* key : { "", "sk_test_secret" }) {
        auto result = tokenise(typedCard("4242424242424242"), key);
        ASSERT_TRUE(result.error) << key;
        EXPECT_EQ(result.error->code, InvalidRequestError);
    }
    EXPECT_EQ(m_simulator.requestCount(), 0u);
}

TEST_F(TokenisationTest, AnUnreadableAnswerOrNoServiceIsAnError)
{
    // Three failures in turn, none with a token: an HTML page with status 200 and a 500 with a
    // JSON body both become APIError, and stopping the simulator turns the next request into a
    // ConnectionError.
    m_simulator.setFault("POST", "/v1/tokens", servicesim::Fault::html(200));
    auto page = tokenise(typedCard("4242424242424242"));
    ASSERT_TRUE(page.error);
    EXPECT_EQ(page.error->code, APIError);
    EXPECT_FALSE(page.token);

    m_simulator.setFault("POST", "/v1/tokens", servicesim::Fault::withStatus(500, { { "error", "boom" } }));
    auto failure = tokenise(typedCard("4242424242424242"));
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->code, APIError);

    m_simulator.stop();
    auto unreachable = tokenise(typedCard("4242424242424242"));
    ASSERT_TRUE(unreachable.error);
    EXPECT_EQ(unreachable.error->code, ConnectionError);
}

TEST_F(TokenisationTest, CardDetailsNeverTravelOverPlainHttpBeyondThisMachine)
{
    // Each base URL is refused with InvalidRequestError and a message naming https. They are plain
    // http to IPv4 or IPv6 addresses off this machine, an upper-case scheme, host names that only
    // begin with a loopback name or address, an IPv4-mapped loopback address, and a scheme that is
    // not http at all.
    const char* refused[] = {
        "http://192.0.2.1",
        "HTTP://192.0.2.1:8080/",
        "http://[2001:db8::1]",
        "http://localhost.example",
        "http://127.0.0.1.example",
        "http://[::ffff:127.0.0.1]",
        "ftp://192.0.2.1",
    };
    for (const char* base : refused) {
        APIClient::setBaseURL(base);
        auto result = tokenise(typedCard("4242424242424242"));
        EXPECT_FALSE(result.token) << base;
        ASSERT_TRUE(result.error) << base;
        EXPECT_EQ(result.error->code, InvalidRequestError) << base;
        EXPECT_NE(result.error->localizedDescription().find("https"), std::string::npos) << result.error->localizedDescription();
    }

    // The same base URL from the environment, with no setting made.
    APIClient::setBaseURL(std::nullopt);
    ::setenv("ZUMI_PAYMENTS_BASE_URL", "http://192.0.2.1", 1);
    auto fromEnvironment = tokenise(typedCard("4242424242424242"));
    ::unsetenv("ZUMI_PAYMENTS_BASE_URL");
    ASSERT_TRUE(fromEnvironment.error);
    EXPECT_EQ(fromEnvironment.error->code, InvalidRequestError);

    // connectAttemptsTo counts connection attempts to an address, so zero shows the refusal came
    // before any socket was opened, not after a connection failed.
    EXPECT_EQ(testsupport::connectAttemptsTo("192.0.2.1"), 0u) << "refused before any connection";
    EXPECT_EQ(testsupport::connectAttemptsTo("2001:db8::1"), 0u);
    EXPECT_EQ(m_simulator.requestCount(), 0u);
    EXPECT_FALSE(log().contains("4242424242424242"));

    // This machine stays reachable over plain http, by address and by name.
    for (auto base : { m_simulator.rootUrl(), "http://localhost:" + std::to_string(m_simulator.port()) }) {
        APIClient::setBaseURL(base);
        auto result = tokenise(typedCard("4242424242424242"));
        EXPECT_FALSE(result.error) << base << ": " << result.error->localizedDescription();
        EXPECT_TRUE(result.token) << base;
    }
    EXPECT_EQ(m_simulator.requestCount(), 2u);
}

TEST_F(TokenisationTest, CardDetailsNeverFollowARedirectIntoPlainHttp)
{
    // A payment service on this machine that sends the card on, in plain http, to an address
    // beyond it.
    testsupport::BeyondLoopbackListener listener;
    // The route answers the card POST with a 308, which asks the client to repeat the POST, body
    // and all, at the Location: a plain http address of a listener off loopback.
    m_simulator.addRoute("POST", "/relay/v1/tokens", servicesim::Access::Open, [to = listener.roots().front() + "/v1/tokens"](servicesim::Request&) {
        auto answer = servicesim::Response::text(308, "text/plain", "moved");
        answer.headers.emplace_back("Location", to);
        return answer;
    });
    APIClient::setBaseURL(m_simulator.rootUrl() + "/relay");
    auto result = tokenise(typedCard("4242424242424242"));
    EXPECT_FALSE(result.token);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, InvalidRequestError);
    EXPECT_NE(result.error->localizedDescription().find("https"), std::string::npos) << result.error->localizedDescription();
    // One request reached the relay and the listener accepted none, so the client stopped at the
    // redirect instead of following it.
    EXPECT_EQ(m_simulator.requests("POST", "/relay/v1/tokens").size(), 1u);
    EXPECT_EQ(listener.accepted(), 0u) << listener.received();
    EXPECT_EQ(testsupport::connectAttemptsTo(listener.addresses().front()), 0u);
    EXPECT_FALSE(log().contains("4242424242424242"));
}

TEST_F(TokenisationTest, AServiceHostThatCannotBeFoundIsLoggedWithWhatNamedIt)
{
    // A label longer than DNS allows (63 bytes): the resolver refuses the name without asking anyone.
    auto base = "https://" + std::string(70, 'a') + ".test";
    // The log names the full request URL and the source of the address. The second half repeats
    // the same host through the environment variable, with no setting made, and the message then
    // names the environment instead.
    APIClient::setBaseURL(base);
    auto set = tokenise(typedCard("4242424242424242"));
    ASSERT_TRUE(set.error);
    EXPECT_EQ(set.error->code, ConnectionError);
    EXPECT_TRUE(log().contains("its address, " + base + "/v1/tokens, comes from the setting made with APIClient::setBaseURL."));

    APIClient::setBaseURL(std::nullopt);
    ::setenv("ZUMI_PAYMENTS_BASE_URL", base.c_str(), 1);
    auto fromEnvironment = tokenise(typedCard("4242424242424242"));
    ::unsetenv("ZUMI_PAYMENTS_BASE_URL");
    ASSERT_TRUE(fromEnvironment.error);
    EXPECT_EQ(fromEnvironment.error->code, ConnectionError);
    EXPECT_TRUE(log().contains("comes from the environment's ZUMI_PAYMENTS_BASE_URL."));
    EXPECT_FALSE(log().contains("4242424242424242"));
}

TEST_F(TokenisationTest, AnAuthorisedApplePayPaymentBecomesATokenForItsCard)
{
    // The payment data is a JSON text that the checked body carries percent-encoded under
    // pk_token. The returned card's last4 and brand match the display name and network given here.
    Payment payment { "{\"version\":\"EC_v1\",\"data\":\"c2ltdWxhdGVk\"}", "Visa 1881", "Visa", "sim-transaction-1" };
    Result result;
    APIClient("pk_test_sample").createTokenWithPayment(payment, [&](auto token, auto error) { result = { true, token, error }; });
    runUntil([&] { return result.done; });
    ASSERT_FALSE(result.error);
    ASSERT_TRUE(result.token && result.token->card);
    EXPECT_EQ(result.token->card->last4, "1881");
    EXPECT_EQ(result.token->card->brand, CardBrand::Visa);
    auto body = m_simulator.lastRequest("POST", "/v1/tokens")->body;
    EXPECT_TRUE(body.starts_with("pk_token=%7B%22version%22")) << body;
}

TEST(ApplePayRequest, TheDeviceAndAMerchantDecideWhetherARequestCanBeSubmitted)
{
    // A request built from only a merchant identifier defaults to USD and US. Submission then
    // needs both a device that can make payments and a non-empty merchant identifier.
    auto request = paymentRequestWithMerchantIdentifier("merchant.com.example");
    EXPECT_EQ(request.currencyCode, "USD");
    EXPECT_EQ(request.countryCode, "US");
    EXPECT_FALSE(canSubmitPaymentRequest(request)) << "the simulated device cannot pay by default";
    platform::device::configure([](auto& c) { c.canMakePayments = true; });
    EXPECT_TRUE(canSubmitPaymentRequest(request));
    EXPECT_FALSE(canSubmitPaymentRequest(paymentRequestWithMerchantIdentifier("")));
    // Resets the device configuration, since this plain TEST has no fixture TearDown to do it.
    platform::device::resetForTesting();
}
