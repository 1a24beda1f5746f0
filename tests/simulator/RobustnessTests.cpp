/*
 * Sends the simulator hand-written HTTP requests whose bodies, paths or headers hold values of the
 * wrong type or bytes that are not UTF-8. Each case lists the statuses it may answer with, so a
 * case that fails inside the server, or gets no answer at all, is reported. The fixture starts the
 * simulator and creates one customer whose token goes with every request that brings no
 * Authorization header of its own. A last test checks that the request record keeps only its
 * newest entries up to its limit.
 */
#include "ServiceSimulator.h"
#include "HttpMessage.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

// What the simulator answers requests whose bodies, paths, queries or headers hold what the
// routes do not expect: a refusal (400, 404, 422), never a failure of its own (500).

using namespace servicesim;
namespace asio = boost::asio;

namespace {

class RobustnessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_simulator.start();
        m_customer = m_simulator.store().createCustomer(Json { { "email", "ada@example.test" }, { "first_name", "Ada" } }, "password1");
    }

    // One request written byte for byte; the status of the answer.
    unsigned send(const std::string& method, const std::string& target, const std::string& body = {},
        const std::string& contentType = "application/json", const std::string& extraHeaders = {})
    {
        asio::io_context io;
        asio::ip::tcp::socket socket(io);
        socket.connect({ asio::ip::make_address("127.0.0.1"), m_simulator.port() });
        // The customer's token unless the extra headers bring their own.
        std::string authorization = extraHeaders.find("Authorization:") == std::string::npos ? "Authorization: Token token=" + m_customer.token + "\r\n" : "";
        // Content-Length counts the body's bytes, not its characters, so bodies that are not UTF-8
        // are framed exactly. "Connection: close" makes the server end the connection after it
        // answers, and the read below depends on that.
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nwhite-labeling: acme\r\n"
            + authorization + "Content-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
        asio::write(socket, asio::buffer(request));
        std::string answer;
        boost::system::error_code ignored;
        // Reads until the server closes the connection. The error, normally end of stream, is
        // ignored, so whatever arrived is parsed.
        asio::read(socket, asio::dynamic_buffer(answer), ignored);
        // "HTTP/1.1 404 Not Found"
        auto space = answer.find(' ');
        // For "HTTP/1.1 404 Not Found" the first space is at index 8, and the three characters
        // after it are "404". An empty answer gives 0, which no case accepts.
        return space == std::string::npos ? 0 : static_cast<unsigned>(std::stoul(answer.substr(space + 1, 3)));
    }

    // For example, "customers" becomes the API prefix followed by "/customers".
    std::string api(const std::string& path) const { return m_simulator.options().apiPrefix + "/" + path; }

    ServiceSimulator m_simulator;
    Customer m_customer;
};

}

TEST_F(RobustnessTest, UnexpectedValuesAreRefusedNotFailed)
{
    auto id = std::to_string(m_customer.id);
    struct Case {
        const char* what;
        std::string method;
        std::string target;
        std::string body;
        std::string contentType;
        std::string headers;
        // Any status in this list passes. Where two are listed, the route may answer either way.
        std::vector<unsigned> accepted;
    };
    std::vector<Case> cases {
        { "sign-up with a null first name", "POST", api("customers"), R"({"email":"bo@example.test","password":"password1","first_name":null})", "application/json", "", { 201 } },
        { "sign-up with a numeric first name", "POST", api("customers"), R"({"email":"cy@example.test","password":"password1","first_name":5})", "application/json", "", { 400 } },
        { "update with a numeric last name", "PUT", api("customers/" + id), R"({"last_name":[1]})", "application/json", "", { 400 } },
        { "update with a null e-mail", "PUT", api("customers/" + id), R"({"email":null})", "application/json", "", { 200, 400 } },
        { "card id that is not UTF-8", "DELETE", api("cards/%FF%FE"), "", "application/json", "", { 404 } },
        { "customer id that is not UTF-8", "GET", api("customers/%C3"), "", "application/json", "", { 404 } },
        { "body that is not UTF-8", "POST", api("customer_tracked_events"), "{\"event_name\":\"\xff\"}", "application/json", "", { 400, 422 } },
        { "sign-in e-mail that is not UTF-8", "GET", api("authenticate"), "", "application/json", "X-CustomerEmail: \xff\r\nX-CustomerPassword: x\r\n", { 401 } },
        { "appointment date that is a number", "POST", api("appointment"), R"({"date_string":5})", "application/json", "", { 422 } },
        { "missed call for a customer id that is a list", "POST", api("missed_calls"), R"({"customer_id":[1]})", "application/json", "", { 404 } },
        { "payment form field that is not UTF-8", "POST", "/v1/tokens", "pk_token=x&pk_token_payment_network=%FF", "application/x-www-form-urlencoded",
            "Authorization: Bearer pk_test\r\n", { 400 } },
        { "card number that is not UTF-8", "POST", "/v1/tokens", "card[number]=%FF", "application/x-www-form-urlencoded", "Authorization: Bearer pk_test\r\n", { 400, 402 } },
        { "channel name that is not UTF-8", "POST", "/pusher/auth", "socket_id=1.2&channel_name=private-%FF", "application/x-www-form-urlencoded", "", { 400 } },
    };
    for (auto& c : cases) {
        auto status = send(c.method, c.target, c.body, c.contentType, c.headers);
        // Failures name the case and the status that came back.
        EXPECT_NE(std::find(c.accepted.begin(), c.accepted.end(), status), c.accepted.end()) << c.what << ": " << status;
    }
}

TEST(RequestRecord, KeepsOnlyTheLatestRequests)
{
    // With a limit of 3, recording five requests must drop the two oldest.
    ServiceSimulator simulator(Options { .requestRecordLimit = 3 });
    for (int i = 0; i < 5; ++i) {
        boost::beast::http::request<boost::beast::http::string_body> message { boost::beast::http::verb::get, "/api/v1/geo?n=" + std::to_string(i), 11 };
        simulator.recordRequest(requestFrom(message));
    }
    auto kept = simulator.requests();
    ASSERT_EQ(kept.size(), 3u);
    // The kept entries run from oldest to newest: n=2 first, n=4 last.
    EXPECT_EQ(kept.front().query, "n=2");
    EXPECT_EQ(kept.back().query, "n=4");
}
