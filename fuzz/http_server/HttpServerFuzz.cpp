// The simulator's HTTP handling: the input is one request as it arrives on a socket. The
// simulator answers it, and never with a failure of its own (a status of 500 or more).

#include "FuzzSupport.h"

#include "ServiceSimulator.h"
#include "HttpMessage.h"

#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstdlib>

using servicesim::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    // One customer whose token inputs can use ("Token token=fuzz-token"), with a card token
    // "tok_fuzz" and the sample's default token for what needs no customer.
    static auto* simulator = [] {
        auto* made = new servicesim::ServiceSimulator();
        auto customer = made->store().createCustomer(Json { { "email", "ada@example.test" }, { "first_name", "Ada" } }, "password1");
        customer.token = "fuzz-token";
        made->store().updateCustomer(customer);
        made->store().withData([](servicesim::StoreData& data) {
            data.tokens["tok_fuzz"] = servicesim::CardToken { "tok_fuzz", Json { { "id", "card_fuzz" }, { "last4", "4242" } } };
            return 0;
        });
        return made;
    }();

    namespace http = boost::beast::http;
    http::request_parser<http::string_body> parser;
    parser.eager(true);
    boost::beast::error_code error;
    parser.put(boost::asio::buffer(data, size), error);
    if (!error && !parser.is_done())
        parser.put_eof(error);
    if (error || !parser.is_done())
        return 0;
    auto request = simulator->recordRequest(servicesim::requestFrom(parser.get()));
    auto response = simulator->answer(request);
    if (response.status >= 500)
        std::abort();
    // Tokens are single-use and customers accumulate; start each input from the same store.
    simulator->store().withData([](servicesim::StoreData& data) {
        for (auto& [id, token] : data.tokens)
            token.used = false;
        return 0;
    });
    return 0;
}
