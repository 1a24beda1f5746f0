/*
 * Implements sign-in, sign-up, profile updates and password reset on top of requestPath(). Every
 * successful path that yields a customer dictionary ends in setAndLoadCurrentCustomer. That method
 * makes the customer current, identifies it to product analytics and, when it has a card-processor
 * id, reloads its cards through the card manager before the completion runs. Replies count only as
 * JSON objects of JSON mime type holding a "customer" object; anything else becomes a
 * bad-server-response error. Failures are tracked as events, and some statuses are rewritten into
 * user-facing errors: 401 (and 400 for the id login) on sign-in, 400 on sign-up, 422 on update.
 */
#include "Classes/Managers/ZMCustomerManager.h"

#include "Classes/Managers/ZMCardManager.h"
#include "Classes/Managers/ZMEventTracker.h"
#include "Classes/Models/ZMCustomer.h"
#include "Platform/analytics/Clients.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/net/URLError.h"

using platform::foundation::Error;
using platform::foundation::Json;

namespace {

// 0 stands for no response, so it never matches the status checks below.
long statusOf(const std::shared_ptr<const platform::net::HTTPURLResponse>& response)
{
    return response ? response->statusCode() : 0;
}

// The reply's "customer" dictionary, when the reply is the JSON object that holds one.
std::optional<Json> customerOf(const std::optional<Json>& json, const std::shared_ptr<const platform::net::HTTPURLResponse>& response)
{
    if (!json || !json->is_object() || !response || response->mimeType() != "application/json")
        return std::nullopt;
    // {"customer": {...}} gives the inner object; a null, missing or non-object "customer" gives
    // nothing.
    auto* customer = platform::foundation::objectForKeyNotNull(*json, "customer");
    if (!customer || !customer->is_object())
        return std::nullopt;
    return *customer;
}

bool isJsonObject(const std::optional<Json>& json, const std::shared_ptr<const platform::net::HTTPURLResponse>& response)
{
    return json && json->is_object() && response && response->mimeType() == "application/json";
}

// A success whose body is not what the operation needs.
Error badReply(const std::shared_ptr<const platform::net::HTTPURLResponse>& response)
{
    // The response's URL goes into the error, or an empty string when there is no response.
    return platform::net::makeURLError(platform::net::URLErrorCode::BadServerResponse,
        response ? response->url().absoluteString() : std::string(), "The answer is not the JSON object the operation needs.");
}

std::optional<std::string> errorsText(const std::optional<Json>& json)
{
    if (!json || !json->is_object())
        return std::nullopt;
    auto* errors = platform::foundation::objectForKeyNotNull(*json, "errors");
    if (!errors)
        return std::nullopt;
    // A string is taken as it is. An array of strings is joined with single spaces, e.g. ["Email
    // taken", "Too short"] gives "Email taken Too short". A non-string entry, an empty array or
    // any other type gives nothing, so the caller falls back to its own text.
    if (errors->is_string())
        return errors->get<std::string>();
    if (errors->is_array() && !errors->empty()) {
        std::string joined;
        for (auto& entry : *errors) {
            if (!entry.is_string())
                return std::nullopt;
            joined += (joined.empty() ? "" : " ") + entry.get<std::string>();
        }
        return joined;
    }
    return std::nullopt;
}

}

void ZMCustomerManager::setAndLoadCurrentCustomer(const std::shared_ptr<ZMCustomer>& customer, Completion completion)
{
    platform::dispatch::assertMainThread();
    // The previous current customer is reset first, then this one takes its place.
    ZMCustomer::resetCurrentCustomer();
    customer->useAsCurrentCustomer();

    // Without a product analytics client, identification is skipped; with one, only the first name
    // and email that are present are sent.
    if (auto product = platform::analytics::productAnalytics()) {
        if (auto id = customer->customerId())
            product->identify(std::to_string(*id));
        auto people = Json::object();
        if (auto firstName = customer->firstName())
            people["$first_name"] = *firstName;
        if (auto email = customer->email())
            people["$email"] = *email;
        product->peopleSet(people);
    }

    // Only a customer with a card-processor id has cards to fetch. The fetched list, or nothing on
    // failure, is stored on this customer, and any card error is handed on. Otherwise the
    // completion runs at once with no error.
    if (customer->stripeCustomerId()) {
        ZMCardManager::shared()->getIndex([customer, completion = std::move(completion)](std::optional<ZMCardList> cards, OptionalError error) mutable {
            customer->setStripeCards(std::move(cards));
            if (completion)
                std::move(completion)(std::move(error));
        });
        return;
    }
    if (completion)
        std::move(completion)(std::nullopt);
}

void ZMCustomerManager::signInAnswered(std::optional<Json> json, const std::shared_ptr<const HTTPURLResponse>& response, OptionalError error,
    bool badRequestIsRefusal, Completion completion)
{
    if (error) {
        // A 401, or a 400 when the caller asks for it, is tracked as an incorrect login and
        // replaced by the sign-in text with code 401. Any other error is handed on unchanged.
        long status = statusOf(response);
        if (status == 401 || (badRequestIsRefusal && status == 400)) {
            ZMEventTracker::trackEventWithValue("incorrect auth", error->localizedDescription());
            error = Error { signInErrorText, 401, Json::object() };
        }
        if (completion)
            std::move(completion)(std::move(error));
        return;
    }
    auto dictionary = customerOf(json, response);
    if (!dictionary) {
        // Nothing to sign in with: the current customer stays as it was.
        if (completion)
            std::move(completion)(badReply(response));
        return;
    }
    // The customer built from the reply replaces the current one and has its cards loaded.
    setAndLoadCurrentCustomer(ZMCustomer::newWithDictionary(*dictionary), std::move(completion));
}

void ZMCustomerManager::authenticateWithEmail(const std::string& email, const std::string& password, Completion completion)
{
    platform::dispatch::assertMainThread();
    // The credentials travel as headers of a GET, which requestPath adds before its own headers;
    // there is no body.
    HeaderFields headers { { "X-CustomerEmail", email }, { "X-CustomerPassword", password } };
    requestPath("authenticate", headers, std::nullopt, "GET", [completion = std::move(completion)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
        // Email login treats only 401 as a refused login.
        shared()->signInAnswered(std::move(json), response, std::move(error), false, std::move(completion));
    });
}

void ZMCustomerManager::authenticateWithCustomerId(std::int64_t customerId, Completion completion)
{
    // Login by id also treats 400 as a refused login. The id is numeric, so it needs no escaping.
    requestPath("customers/" + std::to_string(customerId), std::nullopt, "GET", [completion = std::move(completion)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
        shared()->signInAnswered(std::move(json), response, std::move(error), true, std::move(completion));
    });
}

void ZMCustomerManager::emailExists(const std::string& email, ExistsCompletion completion)
{
    requestPath("email_exists", Json { { "email", email } }, "POST", [completion = std::move(completion)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
        // Without a completion the reply is not examined at all.
        if (!completion)
            return;
        if (error) {
            std::move(completion)(false, std::move(error));
            return;
        }
        if (!isJsonObject(json, response)) {
            std::move(completion)(false, badReply(response));
            return;
        }
        auto* exists = platform::foundation::objectForKeyNotNull(*json, "exists");
        // A missing or null "exists" gives false with no error.
        std::move(completion)(exists && platform::foundation::jsonBool(*exists), std::nullopt);
    });
}

void ZMCustomerManager::createCustomer(const std::shared_ptr<ZMCustomer>& customer, Completion completion)
{
    requestPath("customers", customer->dictionary(), "POST", [customer, completion = std::move(completion)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
        // A success without a "customer" object becomes an error, so it takes the failure path
        // below.
        auto dictionary = error ? std::nullopt : customerOf(json, response);
        if (!error && !dictionary)
            error = badReply(response);
        if (error) {
            ZMEventTracker::trackEventWithValue("new cust failed", customer->email());
            // For a 400, the back end's "errors" text, when readable, replaces the error, else the
            // sign-up text is used; the code becomes 400.
            if (statusOf(response) == 400)
                error = Error { errorsText(json).value_or(signUpErrorText), 400, Json::object() };
            if (completion)
                std::move(completion)(std::move(error));
            return;
        }
        ZMEventTracker::trackEventWithValueFbEventName("new cust", customer->email(), std::string(platform::analytics::CompletedRegistrationEvent));
        // The reply's dictionary is applied and the password fields are cleared before the
        // customer becomes current.
        customer->setDictionary(*dictionary);
        customer->setPassword(std::nullopt);
        customer->setPasswordConfirmation(std::nullopt);
        if (auto product = platform::analytics::productAnalytics()) {
            // The new id is aliased to the analytics client's current distinct id.
            if (auto id = customer->customerId())
                product->createAlias(std::to_string(*id), product->distinctId());
        }
        shared()->setAndLoadCurrentCustomer(customer, std::move(completion));
    });
}

void ZMCustomerManager::updateCustomer(const std::shared_ptr<ZMCustomer>& customer, UpdateCompletion completion)
{
    platform::dispatch::assertMainThread();
    // The card token is cleared on this customer before the request body is built from its
    // dictionary.
    if (customer->stripeToken())
        customer->setStripeToken(std::nullopt);

    auto failed = [customer](OptionalError error, UpdateCompletion completion) {
        ZMEventTracker::trackEventWithValue("update cust failed", customer->email());
        // A 422 becomes the card-failure error with its message, and every failure reports false
        // for the token.
        if (error && error->code == 422)
            error = Error { cardFailedDomain, 0, Json { { "message", cardFailedMessage } } };
        if (completion)
            std::move(completion)(std::move(error), false);
    };

    auto id = customer->customerId();
    if (!id) {
        // No request for a customer the back end does not know.
        platform::dispatch::async([failed, completion = std::move(completion)]() mutable {
            failed(platform::net::makeURLError(platform::net::URLErrorCode::BadURL, "customers/", "The customer has no id."), std::move(completion));
        });
        return;
    }

    requestPath("customers/" + std::to_string(*id), customer->dictionary(), "PUT",
        [customer, completion = std::move(completion), failed](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
            auto dictionary = error ? std::nullopt : customerOf(json, response);
            if (!error && !dictionary)
                error = badReply(response);
            if (error) {
                failed(std::move(error), std::move(completion));
                return;
            }
            ZMEventTracker::trackEventWithValue("update cust", customer->email());
            bool tokenConsumed = false;
            if (auto current = ZMCustomer::currentCustomer()) {
                // The current customer is given the sent dictionary and then the reply's, in that
                // order, so the reply's is applied last.
                current->setDictionary(customer->dictionary());
                current->setDictionary(*dictionary);
                // tokenConsumed is true only when the current customer still holds a token and now
                // has a card-processor id; the token is then cleared.
                tokenConsumed = current->stripeToken() && current->stripeCustomerId();
                if (tokenConsumed)
                    current->setStripeToken(std::nullopt);
            }
            // Once the update has succeeded, a failed card reload does not make it fail.
            shared()->setAndLoadCurrentCustomer(customer, [completion = std::move(completion), tokenConsumed](OptionalError) mutable {
                if (completion)
                    std::move(completion)(std::nullopt, tokenConsumed);
            });
        });
}

void ZMCustomerManager::resetPassword(const std::string& email, Completion completion)
{
    requestPath("customers/reset_password", Json { { "email", email } }, "POST", [email, completion = std::move(completion)](std::optional<Json>, std::shared_ptr<const HTTPURLResponse>, OptionalError error) mutable {
        // Only the event name tells success from failure. The error goes to the caller unchanged,
        // and the reply body is not read.
        ZMEventTracker::trackEventWithValue(error ? "reset password failed" : "reset password", email);
        if (completion)
            std::move(completion)(std::move(error));
    });
}
