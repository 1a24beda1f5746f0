/*
 * Turns card details or an authorised Apple Pay payment into a form-encoded POST to the payment
 * service's "v1/tokens" path, and hands back a decoded Token or an error. The base URL is resolved
 * again for each request: first a process-wide setting guarded by a mutex, then an environment
 * variable, then the built-in default. Failures found before sending (empty or secret key,
 * unparsable address) and failures after it (transport, HTTP status, unreadable body) all pass
 * through makeError, so callers see one error domain carrying a message, plus a card code and a
 * parameter name when the service sent them. Every completion is posted with dispatch::async; none
 * is called inside the caller's own call.
 */
#include "Platform/payments/APIClient.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/JsonParsing.h"
#include "Platform/foundation/Log.h"
#include "Platform/net/URLError.h"
#include "Platform/net/URLSession.h"

#include <cstdlib>
#include <mutex>

namespace platform::payments {

using foundation::Error;
using foundation::Json;

namespace {

// Guards baseURLSetting, which setBaseURL writes and currentBaseURL reads, possibly from different
// threads.
std::mutex baseURLMutex;
// Empty means no setting was made, so currentBaseURL falls through to the environment and then the
// default.
std::optional<std::string> baseURLSetting;

// Percent-encodes every byte outside the unreserved set (letters, digits, "-._~") with uppercase
// hex, so a space becomes "%20", not "+". Example: "card[number]" becomes "card%5Bnumber%5D",
// because '[' is 0x5B: c >> 4 gives 5 and c & 15 gives 11, which is 'B'.
std::string formEncode(std::string_view text)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // Reading bytes as unsigned char keeps c >> 4 within 0..15 for bytes above 0x7F, so each byte
    // of a multibyte UTF-8 character is encoded on its own.
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

// The message goes under both the localized-description key and ErrorMessageKey. The card code and
// parameter are copied only when details holds them as strings, and the default empty details adds
// neither.
Error makeError(long code, const std::string& message, const Json& details = Json::object())
{
    Error error { ErrorDomain, code, Json::object() };
    error.userInfo[foundation::LocalizedDescriptionKey] = message;
    error.userInfo[ErrorMessageKey] = message;
    if (auto cardCode = foundation::jsonString(foundation::objectForKeyNotNull(details, "code")))
        error.userInfo[CardErrorCodeKey] = *cardCode;
    if (auto parameter = foundation::jsonString(foundation::objectForKeyNotNull(details, "param")))
        error.userInfo[ErrorParameterKey] = *parameter;
    return error;
}

// The service's error object: {"error": {"type", "message", "code", "param"}}.
Error errorFromResponse(long status, const std::optional<Json>& body)
{
    // No body, or a body without an "error" object, gives a generic APIError that names only the
    // HTTP status.
    const Json* details = body ? foundation::objectForKeyNotNull(*body, "error") : nullptr;
    if (!details || !details->is_object())
        return makeError(APIError, "The payment service answered with HTTP status " + std::to_string(status) + ".");
    auto type = foundation::jsonString(foundation::objectForKeyNotNull(*details, "type")).value_or("");
    auto message = foundation::jsonString(foundation::objectForKeyNotNull(*details, "message"))
                       .value_or("The payment service refused the request.");
    // "card_error" maps to CardError and "invalid_request_error" to InvalidRequestError. A missing
    // or any other type maps to APIError.
    long code = type == "card_error" ? CardError : type == "invalid_request_error" ? InvalidRequestError : APIError;
    return makeError(code, message, *details);
}

// The base URL and what named it, for a log line.
struct BaseURL {
    std::string url;
    // Each return in currentBaseURL sets this to a string literal, so the pointer outlives the
    // request whose completion captures it.
    const char* source;
};

// The lock is held only while the setting is read, and it is released before getenv. A setting,
// once made, hides the environment variable entirely.
BaseURL currentBaseURL()
{
    {
        std::lock_guard lock(baseURLMutex);
        if (baseURLSetting)
            return { *baseURLSetting, "the setting made with APIClient::setBaseURL" };
    }
    // An empty variable counts as unset and falls through to the default.
    if (const char* env = std::getenv("ZUMI_PAYMENTS_BASE_URL"); env && *env)
        return { env, "the environment's ZUMI_PAYMENTS_BASE_URL" };
    return { "https://api.stripe.com", "the public service's address, the default (neither APIClient::setBaseURL nor $ZUMI_PAYMENTS_BASE_URL is set)" };
}

// The transport's failure as the caller reads it. An address that the URL session refuses (plain
// http beyond this machine, the service's or one it redirected to; a scheme other than http and
// https) is a request the client may not make; a host that cannot be found is logged with what
// named it.
Error errorFromTransport(const Error& transportError, const net::URL& requested, const char* source)
{
    using net::URLErrorCode::AppTransportSecurityRequiresSecureConnection;
    using net::URLErrorCode::UnsupportedURL;
    // Only URL-domain errors are examined. An error from any other domain becomes a plain
    // ConnectionError below.
    bool urlError = transportError.domain == foundation::URLErrorDomain;
    if (urlError && (transportError.code == AppTransportSecurityRequiresSecureConnection || transportError.code == UnsupportedURL))
        return makeError(InvalidRequestError,
            "The payment service's address, or one it redirected to, must use https; plain http is allowed only to this machine.");
    // After logging, a missing host still falls through to the ConnectionError below.
    if (urlError && transportError.code == net::URLErrorCode::CannotFindHost)
        foundation::log("Payments: the host \"" + requested.host().value_or("") + "\" of the payment service could not be found; its address, "
            + requested.absoluteString() + ", comes from " + source + ".");
    auto error = makeError(ConnectionError, "The payment service could not be reached.");
    // Only the transport error's domain and code are kept, as a small JSON object under
    // NSUnderlyingError.
    error.userInfo["NSUnderlyingError"] = Json { { "domain", transportError.domain }, { "code", transportError.code } };
    return error;
}

}

APIClient::APIClient(std::string publishableKey)
    : m_publishableKey(std::move(publishableKey))
{
}

// Resolved on every call rather than cached, so a later setBaseURL or a change to the environment
// affects the next request.
std::string APIClient::baseURL()
{
    return currentBaseURL().url;
}

void APIClient::setBaseURL(std::optional<std::string> url)
{
    // The registered reset calls this function with nullopt, which empties the setting so the
    // environment variable and then the default apply again. Registration happens before the lock
    // is taken.
    dispatch::registerSharedStateReset("payments.baseURL", [] { setBaseURL(std::nullopt); });
    std::lock_guard lock(baseURLMutex);
    baseURLSetting = std::move(url);
}

// Fields keep this fixed order. Absent optionals and a month or year of 0 are left out. Example:
// number "4242424242424242", month 12, year 2030 gives
// "card%5Bnumber%5D=4242424242424242&card%5Bexp_month%5D=12&card%5Bexp_year%5D=2030". A card with
// nothing set gives an empty string.
std::string APIClient::formEncodedCard(const CardParams& card)
{
    std::vector<std::pair<std::string, std::string>> fields;
    auto add = [&](const char* name, const std::optional<std::string>& value) {
        if (value)
            fields.emplace_back(name, *value);
    };
    add("card[number]", card.number());
    if (card.expMonth())
        fields.emplace_back("card[exp_month]", std::to_string(card.expMonth()));
    if (card.expYear())
        fields.emplace_back("card[exp_year]", std::to_string(card.expYear()));
    add("card[cvc]", card.cvc());
    add("card[name]", card.name());
    add("card[address_zip]", card.addressZip());
    add("card[address_country]", card.addressCountry());
    add("card[currency]", card.currency());
    std::string body;
    for (auto& [name, value] : fields) {
        // Puts '&' only between fields, never before the first one.
        if (!body.empty())
            body += '&';
        body += formEncode(name) + '=' + formEncode(value);
    }
    return body;
}

void APIClient::createTokenWithCard(const CardParams& card, TokenCompletion completion) const
{
    postToken(formEncodedCard(card), std::move(completion));
}

void APIClient::createTokenWithPayment(const Payment& payment, TokenCompletion completion) const
{
    // All four fields are always sent, even when one is an empty string.
    std::string body = "pk_token=" + formEncode(payment.paymentData) + "&pk_token_instrument_name=" + formEncode(payment.displayName)
        + "&pk_token_payment_network=" + formEncode(payment.paymentNetwork) + "&pk_token_transaction_id=" + formEncode(payment.transactionIdentifier);
    postToken(std::move(body), std::move(completion));
}

void APIClient::postToken(std::string body, TokenCompletion completion) const
{
    // Moves the completion into a closure posted with dispatch::async, so even a failure found
    // here reaches the caller later, never during this call. Each early return below uses this
    // once and then returns at once, because the completion is gone afterwards.
    auto failAtOnce = [&](const std::string& message) {
        dispatch::async([completion = std::move(completion), error = makeError(InvalidRequestError, message)]() mutable {
            if (completion)
                std::move(completion)(std::nullopt, std::move(error));
        });
    };
    // Both key checks run before any address is resolved or any request is built, so a bad key
    // sends nothing.
    if (m_publishableKey.empty())
        return failAtOnce("No publishable key is set for the payment service.");
    if (m_publishableKey.starts_with("sk_"))
        return failAtOnce("A secret key cannot be used here; use the publishable key.");

    // The base URL is resolved once here. Its source travels into the completion so a not-found
    // host can be logged with what named the address.
    auto base = currentBaseURL();
    auto url = net::URL::withString(base.url);
    if (!url)
        return failAtOnce("The payment service's address is not a URL.");
    // Card details never travel in the clear: the URL session sends plain http only to this
    // machine, on the first address and on every redirect.
    net::URLRequest request(url->appendingPathComponent("v1/tokens"));
    // The URL is copied out now because the request is moved into the task below.
    auto requested = request.url();
    request.setHTTPMethod("POST");
    request.setValue("application/x-www-form-urlencoded", "Content-Type");
    // The publishable key is sent as a bearer token.
    request.setValue("Bearer " + m_publishableKey, "Authorization");
    request.setHTTPBody(std::move(body));

    // The closure is mutable so that the completion it owns can be moved out into the main-queue
    // post.
    auto task = net::URLSession::shared().dataTaskWithRequest(std::move(request),
        [completion = std::move(completion), requested = std::move(requested), source = base.source](std::optional<net::Data> data, std::shared_ptr<const net::HTTPURLResponse> response, foundation::OptionalError transportError) mutable {
            std::optional<Token> token;
            foundation::OptionalError error;
            if (transportError) {
                error = errorFromTransport(*transportError, requested, source);
            } else if (!response) {
                error = makeError(ConnectionError, "The payment service could not be reached.");
            } else {
                std::optional<Json> body;
                // Absent or empty data leaves body unset. A non-2xx status then gets the generic
                // error, and a 2xx status gets the unreadable-answer error.
                if (data && !data->empty())
                    body = foundation::parseJson(*data);
                // A 2xx status whose body does not decode to a Token (not an object, or no string
                // "id") is reported as APIError.
                if (response->statusCode() >= 200 && response->statusCode() < 300) {
                    if (body)
                        token = Token::decodedObjectFromAPIResponse(*body);
                    if (!token)
                        error = makeError(APIError, "The payment service sent an answer that could not be read.");
                } else {
                    // Any status outside 200..299 goes here, including redirects that reach the
                    // completion unfollowed.
                    error = errorFromResponse(response->statusCode(), body);
                }
            }
            // The completion moves to the main queue whole: what it captures dies there.
            dispatch::async([completion = std::move(completion), token = std::move(token), error = std::move(error)]() mutable {
                if (completion)
                    std::move(completion)(std::move(token), std::move(error));
            });
        });
    task->resume();
}

}
