#include "Classes/Managers/ZMBaseAPIManager.h"

#include "Classes/Libs/LogHelpers.h"
#include "Classes/Libs/StringHelpers.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMUserData.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/JsonParsing.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/Text.h"
#include "Platform/net/URLError.h"
#include "Platform/net/URLSession.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

using platform::foundation::Error;
using platform::foundation::Json;
using platform::foundation::OptionalError;
using platform::net::HTTPURLResponse;
using platform::net::URL;
using platform::net::URLRequest;

namespace {

constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
// The platform's codes for JSON that cannot be read, and for a value that cannot be written as JSON.
constexpr long kJSONReadCorruptError = 3840;
constexpr long kJSONWriteInvalidError = 3851;
constexpr const char* kFiltered = "[FILTERED]";

Error jsonError(long code, std::string_view description)
{
    Error error { kCocoaErrorDomain, code, Json::object() };
    error.userInfo[platform::foundation::LocalizedDescriptionKey] = std::string(description);
    return error;
}

// The platform's text form of a value in a log line: "(null)" for nothing.
std::string textOrNull(const std::optional<std::string>& text)
{
    return text ? *text : "(null)";
}

bool holdsSecret(std::string_view key)
{
    auto lower = platform::foundation::asciiLowercased(key);
    return lower.find("password") != std::string::npos || lower.find("token") != std::string::npos
        || lower.find("secret") != std::string::npos;
}

void filterSecrets(Json& value)
{
    if (value.is_object()) {
        for (auto& [key, entry] : value.items()) {
            if (holdsSecret(key) && !entry.is_null())
                entry = kFiltered;
            else
                filterSecrets(entry);
        }
    } else if (value.is_array()) {
        for (auto& entry : value)
            filterSecrets(entry);
    }
}

// Numbers that JSON cannot hold make the whole body unencodable, as the platform's encoder says.
bool holdsOnlyFiniteNumbers(const Json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (auto& entry : value) {
            if (!holdsOnlyFiniteNumbers(entry))
                return false;
        }
    }
    return true;
}

std::optional<std::string> encodeBody(const Json& body, Error& failure)
{
    if (!body.is_structured()) {
        failure = jsonError(kJSONWriteInvalidError, "Invalid top-level type in JSON write");
        return std::nullopt;
    }
    if (!holdsOnlyFiniteNumbers(body)) {
        failure = jsonError(kJSONWriteInvalidError, "Invalid number value (NaN or infinity) in JSON write");
        return std::nullopt;
    }
    try {
        return body.dump();
    } catch (const Json::exception& error) {
        failure = jsonError(kJSONWriteInvalidError, std::string("Invalid value in JSON write: ") + error.what());
        return std::nullopt;
    }
}

// The text of a query item's value: a text as it is, other values in their JSON form, and no value
// for null.
std::optional<std::string> queryValue(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_null())
        return std::nullopt;
    return value.dump();
}

// What the transport said, and for a host that cannot be found, the setting that named it.
void logTransportFailure(const URLRequest& request, const Error& error)
{
    std::string line = "Request failed: " + error.localizedDescription();
    if (auto detail = platform::foundation::jsonString(platform::foundation::objectForKeyNotNull(error.userInfo, platform::net::DebugDescriptionKey)))
        line += " (" + *detail + ")";
    log(line);
    if (error.domain == platform::foundation::URLErrorDomain && error.code == platform::net::URLErrorCode::CannotFindHost) {
        auto host = request.url().host().value_or("");
        log("The host \"" + host + "\" of " + request.url().absoluteString() + " could not be found; it comes from "
            + ZMAppSettings::shared()->baseUrlSource() + ".");
    }
}

// A failure is always logged, a success only in a debug build; the texts are made only when they
// are written.
void logExchange(bool always, const URLRequest& request, const std::shared_ptr<const HTTPURLResponse>& response, const std::optional<std::string>& data)
{
    if (!always && !platform::foundation::isDebugBuild())
        return;
    log(description(request));
    if (response)
        log(description(*response));
    if (data)
        log(loggableBody(*data));
}

}

std::optional<URL> ZMBaseAPIManager::apiUrlWithPath(std::string_view path) const
{
    auto base = ZMAppSettings::shared()->baseUrl();
    if (!base)
        return std::nullopt;
    // The base changes rarely (a setting, the user's override): its parse is kept for the next call,
    // and so are the URLs joined from it for the paths the kit calls again and again. Paths that
    // hold an id differ per record: the joined URLs are let go when they reach a bound.
    struct ParsedBase {
        std::mutex mutex;
        std::string text;
        std::optional<URL> url;
        std::unordered_map<std::string, URL> joined;
    };
    static constexpr size_t maximumJoined = 64;
    static auto* parsed = new ParsedBase;
    std::lock_guard lock(parsed->mutex);
    if (parsed->text != *base || !parsed->url) {
        parsed->url = URL::withString(*base);
        parsed->text = *base;
        parsed->joined.clear();
    }
    if (!parsed->url)
        return std::nullopt;
    std::string key(path);
    if (auto known = parsed->joined.find(key); known != parsed->joined.end())
        return known->second;
    if (parsed->joined.size() >= maximumJoined)
        parsed->joined.clear();
    return parsed->joined.emplace(std::move(key), parsed->url->appendingPathComponent(path)).first->second;
}

std::string ZMBaseAPIManager::escapedPathSegment(std::string_view id)
{
    return platform::net::percentEncodePathSegment(id);
}

std::optional<std::string> ZMBaseAPIManager::defaultToken()
{
    return ZMAppSettings::shared()->defaultApiToken();
}

void ZMBaseAPIManager::requestPath(std::string_view path, const std::optional<HeaderFields>& headers, const std::optional<Json>& body, const std::string& httpMethod, CompletionHandler completion)
{
    platform::dispatch::assertMainThread();
    auto url = apiUrlWithPath(path);
    if (!url) {
        // Without a base URL there is nothing to send to: the completion learns it on the main queue.
        auto settings = ZMAppSettings::shared();
        auto base = settings->baseUrl();
        if (base)
            log("Nothing was sent to \"" + std::string(path) + "\": the base URL \"" + *base + "\" from " + settings->baseUrlSource() + " is not a URL.");
        deliver(std::move(completion), { std::nullopt, nullptr, platform::net::makeURLError(platform::net::URLErrorCode::BadURL, base.value_or(""), "The settings give no usable base URL.") });
        return;
    }
    // Plain http beyond this machine, on the first address or a redirect, is refused by the URL
    // session: nothing is sent, and the failure is logged as every failure is.
    URLRequest request(std::move(*url));
    request.setHTTPMethod(httpMethod);
    addHeaders(request, headers);
    if (body) {
        if (auto failure = setBody(request, *body)) {
            // Nothing is sent and nothing logged. The completion runs on the main queue once this
            // call has returned, as for every other failure: run inside the call, it would re-enter
            // a caller that has not finished its own step (a screen that starts a request and then
            // shows that it waits would show so after the failure).
            deliver(std::move(completion), { std::nullopt, nullptr, std::move(failure) });
            return;
        }
    }
    authorize(request);
    send(std::move(request), std::move(completion));
}

void ZMBaseAPIManager::addHeaders(URLRequest& request, const std::optional<HeaderFields>& headers)
{
    if (headers) {
        for (auto& [name, value] : *headers)
            request.addValue(value, name);
    }
    if (auto whiteLabeling = ZMAppSettings::shared()->whiteLabeling())
        request.addValue(*whiteLabeling, "white-labeling");
}

OptionalError ZMBaseAPIManager::setBody(URLRequest& request, const Json& body)
{
    if (request.httpMethod() == "GET") {
        request.addValue("application/x-www-form-urlencoded", "Content-type");
        std::vector<platform::net::QueryItem> items;
        if (body.is_object()) {
            for (auto& [key, value] : body.items())
                items.push_back({ key, queryValue(value) });
        }
        request.setURL(request.url().settingQueryItems(items));
        return std::nullopt;
    }
    Error failure;
    auto encoded = encodeBody(body, failure);
    if (!encoded)
        return failure;
    request.setHTTPBody(std::move(*encoded));
    request.addValue("application/json", "Content-type");
    return std::nullopt;
}

void ZMBaseAPIManager::authorize(URLRequest& request)
{
    // What setZumiAuthorization() would write, looked up once.
    auto current = ZMCustomer::currentCustomer();
    std::optional<std::string> token = current ? current->authenticationToken() : std::nullopt;
    if (!token)
        token = ZMUserData::lastAuthenticationToken();
    if (current || token)
        setAuthorizationHeaderWithToken(request, token);
    else
        setDefaultZumiAuthorization(request);
}

void ZMBaseAPIManager::send(URLRequest request, CompletionHandler completion)
{
    auto sent = request;
    auto task = platform::net::URLSession::shared().dataTaskWithRequest(std::move(request),
        [sent = std::move(sent), completion = std::move(completion)](std::optional<std::string> data, std::shared_ptr<const HTTPURLResponse> response, OptionalError transportError) mutable {
            if (transportError)
                logTransportFailure(sent, *transportError);
            auto answer = readAnswer(data, std::move(response), std::move(transportError));
            logExchange(answer.error.has_value(), sent, answer.response, data);
            deliver(std::move(completion), std::move(answer));
        });
    task->resume();
}

ZMBaseAPIManager::Answer ZMBaseAPIManager::readAnswer(const std::optional<std::string>& data, std::shared_ptr<const HTTPURLResponse> response, OptionalError transportError)
{
    Answer answer { std::nullopt, std::move(response), std::move(transportError) };
    if (data && !data->empty() && answer.response && answer.response->mimeType() == "application/json") {
        // Not JSON, or nested deeper than the kit reads: the data is not in the correct format.
        auto parsed = platform::foundation::parseJson(*data);
        if (!parsed)
            answer.error = jsonError(kJSONReadCorruptError, "The data couldn't be read because it isn't in the correct format.");
        else if (!parsed->is_structured())
            answer.error = jsonError(kJSONReadCorruptError, "JSON text did not start with array or object.");
        else
            answer.json = std::move(*parsed);
    }
    long status = answer.response ? answer.response->statusCode() : 0;
    if (!answer.error && status > 299)
        answer.error = Error { platform::foundation::URLErrorDomain, status, Json::object() };
    // A body that is no JSON reaches the completion as its text.
    if (!answer.json && data)
        answer.json = Json { { "error", stringUsingUTF8(*data) } };
    return answer;
}

void ZMBaseAPIManager::deliver(CompletionHandler completion, Answer answer)
{
    if (!completion)
        return;
    platform::dispatch::async([completion = std::move(completion), answer = std::move(answer)]() mutable {
        bool unauthorised = answer.response && answer.response->statusCode() == 401;
        std::move(completion)(std::move(answer.json), std::move(answer.response), std::move(answer.error));
        // The remembered login goes once the completion has seen the answer.
        if (unauthorised)
            ZMUserData::clearLastCustomer();
    });
}

void setAuthorizationHeaderWithToken(URLRequest& request, const std::optional<std::string>& token)
{
    std::string value = "Token token=";
    value += token ? std::string_view(*token) : std::string_view("(null)");
    request.setValue(value, "Authorization");
}

void setZumiAuthorization(URLRequest& request)
{
    auto current = ZMCustomer::currentCustomer();
    std::optional<std::string> token = current ? current->authenticationToken() : std::nullopt;
    if (!token)
        token = ZMUserData::lastAuthenticationToken();
    setAuthorizationHeaderWithToken(request, token);
}

void setDefaultZumiAuthorization(URLRequest& request)
{
    setAuthorizationHeaderWithToken(request, ZMBaseAPIManager::defaultToken());
}

std::string loggableBody(std::string_view bytes)
{
    auto parsed = platform::foundation::parseJson(bytes);
    if (!parsed || !parsed->is_structured())
        return stringUsingUTF8(bytes);
    filterSecrets(*parsed);
    return parsed->dump();
}

std::string description(const URLRequest& request)
{
    auto authorization = request.valueForHTTPHeaderField("Authorization");
    if (authorization) {
        auto token = authorization->find("token=");
        if (token != std::string::npos && authorization->substr(token + 6) != "(null)")
            *authorization = authorization->substr(0, token + 6) + kFiltered;
        else if (token == std::string::npos)
            *authorization = kFiltered;
    }
    const auto& body = request.httpBody();
    std::string bodyText = body && !body->empty() ? loggableBody(*body) : "<null>";
    return "Request:\n\turl = " + request.url().absoluteString()
        + "\n\tmethod = " + request.httpMethod()
        + "\n\tcontent-type = " + textOrNull(request.valueForHTTPHeaderField("Content-type"))
        + "\n\tauthorization = " + textOrNull(authorization)
        + "\n\twhitelabeling = " + textOrNull(request.valueForHTTPHeaderField("white-labeling"))
        + "\n\n\tbody = " + bodyText;
}

std::string description(const HTTPURLResponse& response)
{
    return "Response:\n\turl = " + response.url().absoluteString()
        + "\n\tcode = " + std::to_string(response.statusCode())
        + "\n\tmime = " + textOrNull(response.mimeType());
}
