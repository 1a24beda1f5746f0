/*
 * Turns form-encoded card details or an Apple Pay payment into a stored card token, answering
 * failures with payment-service style error bodies. createToken checks the publishable key and the
 * body's UTF-8, then picks applePayToken when a pk_token field is present and cardToken otherwise.
 * Both store the card through Store::addCardToken and answer through tokenReply, which reads the
 * stored card back.
 */
#include "FormEncoding.h"
#include "RestRoutes.h"

#include "Platform/foundation/JsonParsing.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <map>

namespace servicesim {

// The payment service's public tokens endpoint, "POST /v1/tokens": card details, form-encoded
// as "card[number]=...&card[exp_month]=...&card[exp_year]=...&card[cvc]=...", with a publishable
// key ("Bearer pk_...") become a single-use token that the back end can attach to a customer.
// The card 4000000000000002 is tokenised but declined when attached. An Apple Pay payment comes
// as "pk_token=...&pk_token_instrument_name=Visa 4242&pk_token_payment_network=Visa&...": its
// card is the one the sheet named, valid until December three years on.

namespace {

Response paymentError(unsigned status, const std::string& type, const std::string& message,
    const std::optional<std::string>& code = std::nullopt, const std::optional<std::string>& param = std::nullopt)
{
    // The error object carries code and param only when they are given; the body is {"error":
    // {...}} under the given status.
    Json error { { "type", type }, { "message", message } };
    if (code)
        error["code"] = *code;
    if (param)
        error["param"] = *param;
    return Response::json(status, Json { { "error", error } });
}

bool allDigits(const std::string& text)
{
    // An empty text counts as not all digits, so a missing field fails every check that uses this.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool luhn(const std::string& digits)
{
    int sum = 0;
    bool doubled = false;
    // Digits are summed from the right with every second one doubled, and a doubled digit over 9
    // loses 9: "59" gives 9 + (10 - 9) = 10, which passes.
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        int d = *it - '0';
        if (doubled && (d *= 2) > 9)
            d -= 9;
        sum += d;
        doubled = !doubled;
    }
    return sum % 10 == 0;
}

std::string brandOf(const std::string& number)
{
    auto starts = [&](std::string_view low, std::string_view high) {
        if (number.size() < low.size())
            return false;
        // Each pair of bounds has the same length, so the head of that length compares as text:
        // "2300..." lies between "2221" and "2720" and is MasterCard. A number shorter than the
        // bound never matches.
        auto head = std::string_view(number).substr(0, low.size());
        return head >= low && head <= high;
    };
    if (starts("4", "4"))
        return "Visa";
    if (starts("34", "34") || starts("37", "37"))
        return "American Express";
    if (starts("51", "55") || starts("2221", "2720"))
        return "MasterCard";
    if (starts("6011", "6011") || starts("644", "649") || starts("65", "65") || starts("622126", "622925"))
        return "Discover";
    if (starts("3528", "3589"))
        return "JCB";
    if (starts("300", "305") || starts("309", "309") || starts("36", "36") || starts("38", "39"))
        return "Diners Club";
    return "Unknown";
}

// The year and month of today, in UTC.
struct Today {
    int year;
    int month;
};

Today today(std::time_t now)
{
    std::tm utc {};
    // gmtime_r fills a UTC calendar time; tm_year counts from 1900 and tm_mon from 0, hence the
    // additions.
    gmtime_r(&now, &utc);
    return { utc.tm_year + 1900, utc.tm_mon + 1 };
}

Response tokenReply(Store& store, const std::string& tokenId, std::time_t created)
{
    // The card is read back from the store under the new token id, so the answer shows what the
    // store kept.
    Json card = store.withData([&](StoreData& data) { return data.tokens[tokenId].card; });
    return Response::json(200, Json {
        { "id", tokenId },
        { "object", "token" },
        { "livemode", false },
        { "created", static_cast<long long>(created) },
        { "type", "card" },
        { "used", false },
        { "card", card },
    });
}

using Fields = std::map<std::string, std::string>;

std::string fieldOf(const Fields& fields, const char* name)
{
    auto it = fields.find(name);
    return it == fields.end() ? std::string() : it->second;
}

// An Apple Pay payment: the card the sheet named.
Response applePayToken(Store& store, const Fields& fields, std::time_t now)
{
    if (fieldOf(fields, "pk_token").empty())
        return paymentError(400, "invalid_request_error", "The Apple Pay payment holds no token.", std::nullopt, "pk_token");
    auto network = fieldOf(fields, "pk_token_payment_network");
    // "AmEx" becomes the brand name cardToken would give; no network at all is taken as Visa, and
    // any other name passes through unchanged.
    std::string brand = network == "AmEx" ? "American Express" : network.empty() ? "Visa" : network;
    std::string digits;
    for (char c : fieldOf(fields, "pk_token_instrument_name"))
        if (std::isdigit(static_cast<unsigned char>(c)))
            digits.push_back(c);
    // The last four digits of the instrument name: "Visa 4242" gives "4242"; with fewer than four
    // digits the card ends in "0000".
    auto last4 = digits.size() >= 4 ? digits.substr(digits.size() - 4) : std::string("0000");
    return tokenReply(store, store.addCardToken(brand, last4, 12, today(now).year + 3), now);
}

// Card details, checked in the order the payment service checks them: number, month, year, code.
Response cardToken(Store& store, const Fields& fields, std::time_t now)
{
    // Only spaces are dropped, so "4242 4242 4242 4242" reads as 16 digits while any other
    // separator then fails allDigits.
    std::string number;
    for (char c : fieldOf(fields, "card[number]"))
        if (c != ' ')
            number.push_back(c);
    auto monthText = fieldOf(fields, "card[exp_month]");
    auto yearText = fieldOf(fields, "card[exp_year]");
    auto cvc = fieldOf(fields, "card[cvc]");
    auto [thisYear, thisMonth] = today(now);

    if (!allDigits(number) || number.size() < 12 || number.size() > 19 || !luhn(number) || brandOf(number) == "Unknown")
        return paymentError(402, "card_error", "Your card number is incorrect.", "incorrect_number", "number");
    // A missing, non-numeric or three-digit month becomes 0 and fails the range check.
    int month = allDigits(monthText) && monthText.size() <= 2 ? std::stoi(monthText) : 0;
    if (month < 1 || month > 12)
        return paymentError(402, "card_error", "Your card's expiration month is invalid.", "invalid_expiry_month", "exp_month");
    int year = allDigits(yearText) && yearText.size() <= 4 ? std::stoi(yearText) : -1;
    // Two-digit years fall in this century: "27" becomes 2027. The -1 from a bad or missing text
    // stays below any current year and fails.
    if (year >= 0 && year < 100)
        year += 2000;
    // A card expiring this very month still passes; the month before, or more than 50 years on,
    // does not.
    if (year < thisYear || (year == thisYear && month < thisMonth) || year > thisYear + 50)
        return paymentError(402, "card_error", "Your card's expiration year is invalid.", "invalid_expiry_year", "exp_year");
    auto brand = brandOf(number);
    // American Express cards take a four-digit code, all other brands three.
    size_t cvcLength = brand == "American Express" ? 4 : 3;
    if (!allDigits(cvc) || cvc.size() != cvcLength)
        return paymentError(402, "card_error", "Your card's security code is invalid.", "invalid_cvc", "cvc");

    std::optional<std::string> decline;
    // The declining card still gets a token; its message is stored with it and only comes back
    // when the token is attached.
    if (number == "4000000000000002")
        decline = "Your card was declined.";
    return tokenReply(store, store.addCardToken(brand, number.substr(number.size() - 4), month, year, decline), now);
}

Response createToken(ServiceSimulator& simulator, Request& request)
{
    auto authorization = request.header("Authorization").value_or("");
    // "Bearer " is matched case-sensitively; any other scheme leaves the key empty, which then
    // fails the "pk_" check with 401.
    std::string key = authorization.starts_with("Bearer ") ? authorization.substr(7) : "";
    if (!key.starts_with("pk_"))
        return paymentError(401, "invalid_request_error", "Invalid API Key provided. Use your publishable key.");
    // A field sent twice keeps its last value.
    auto fields = formFieldMap(request.body, RepeatedField::KeepLast);
    for (auto& [name, value] : fields) {
        if (!platform::foundation::isValidUtf8(name) || !platform::foundation::isValidUtf8(value))
            return paymentError(400, "invalid_request_error", "Invalid UTF-8 in the request body.");
    }
    std::time_t now = std::time(nullptr);
    // The mere presence of pk_token selects Apple Pay, even when it is empty; applePayToken then
    // refuses it with 400.
    if (fields.contains("pk_token"))
        return applePayToken(simulator.store(), fields, now);
    return cardToken(simulator.store(), fields, now);
}

}

void registerPaymentRoutes(ServiceSimulator& simulator)
{
    // The pattern starts with "/", so fullPattern keeps it from the root rather than under the API
    // prefix; Open leaves the key check to createToken.
    static constexpr RouteEntry routes[] = {
        { "POST", "/v1/tokens", Access::Open, createToken },
    };
    addRoutes(simulator, routes);
}

}
