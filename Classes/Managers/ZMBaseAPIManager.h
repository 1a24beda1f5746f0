#pragma once

#include "Classes/Libs/ClassNames.h"
#include "Platform/dispatch/Callback.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Error.h"
#include "Platform/foundation/Json.h"
#include "Platform/net/HTTPURLResponse.h"
#include "Platform/net/URLRequest.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The kit's one HTTP client. Every call to the back end goes through requestPath(): the URL from
// the settings' base URL, the "white-labeling" header, the body (query items for "GET", JSON for
// every other method), the authorization token, one request on the shared URL session, and the
// answer as (JSON, response, error) on the main queue. An HTTP 401 then erases the remembered login.
//
// The managers of the back end's resources derive from it and add no transport of their own. Each
// class has one shared instance; a subclass gives itself one with ZM_SHARED_MANAGER(ClassName).
// Main thread only: requestPath() asserts it for every manager.
class ZMBaseAPIManager : public std::enable_shared_from_this<ZMBaseAPIManager> {
public:
    using Json = platform::foundation::Json;
    using OptionalError = platform::foundation::OptionalError;
    using HTTPURLResponse = platform::net::HTTPURLResponse;
    // Header name and value, in the order they are to be added.
    using HeaderFields = std::vector<std::pair<std::string, std::string>>;
    // (JSON value or nothing, HTTP response or nothing, error or nothing). Moved, never copied,
    // from the caller to the main queue: what it captures is released on the main thread.
    using CompletionHandler = platform::dispatch::OnceCallback<void(std::optional<Json>, std::shared_ptr<const HTTPURLResponse>, OptionalError)>;

    ZMBaseAPIManager() = default;
    virtual ~ZMBaseAPIManager() = default;

    // The shared instance of this class, made on first use and kept until the process ends.
    static std::shared_ptr<ZMBaseAPIManager> shared() { return sharedInstanceOf<ZMBaseAPIManager>(); }

    // The settings' base URL with the path appended as a path component: a "/" goes between
    // them unless the base ends with one or the path begins with one; characters that a path
    // cannot hold are percent-encoded. Nothing when there is no base URL or it is not a URL.
    std::optional<platform::net::URL> apiUrlWithPath(std::string_view path) const;

    // Sends one request. `headers` are added (not set) before the kit's own; `body` is the query
    // of a "GET" (exact, case-sensitive) and the JSON body of any other method. The completion,
    // when given, runs once on the main queue, never inside this call: also when the body cannot
    // be encoded as JSON (nothing is sent or logged then). A base URL, or a redirect, that is not
    // "https" (plain "http" is allowed to this machine only) fails with
    // NSURLErrorAppTransportSecurityRequiresSecureConnection from the URL session, nothing sent.
    // A transport failure is logged with its reason, and a host that cannot be found with the
    // setting that named it.
    void requestPath(std::string_view path, const std::optional<HeaderFields>& headers, const std::optional<Json>& body, const std::string& httpMethod, CompletionHandler completion);
    void requestPath(std::string_view path, const std::optional<Json>& body, const std::string& httpMethod, CompletionHandler completion)
    {
        requestPath(path, std::nullopt, body, httpMethod, std::move(completion));
    }

    // An id made fit to be one segment of a path ("customers/" + escapedPathSegment(id)): every
    // character but letters, digits and "-._~" is percent-encoded, "/" included.
    static std::string escapedPathSegment(std::string_view id);
    // The token that requests carry while no customer is known: the setting "defaultApiToken" of
    // the current configuration.
    static std::optional<std::string> defaultToken();

protected:
    template<typename Manager>
    static std::shared_ptr<Manager> sharedInstanceOf();
    // This manager, held weakly, as its own class: for answers that may come after it has gone.
    template<typename Manager>
    std::weak_ptr<Manager> weakSelf() { return std::static_pointer_cast<Manager>(weak_from_this().lock()); }

private:
    // What an exchange gave, as the completion gets it.
    struct Answer {
        std::optional<Json> json;
        std::shared_ptr<const HTTPURLResponse> response;
        OptionalError error;
    };

    // The steps of requestPath(), in order.
    // The caller's header fields, then the partner's "white-labeling".
    static void addHeaders(platform::net::URLRequest& request, const std::optional<HeaderFields>& headers);
    // The query of a "GET", the JSON body of any other method; an error for a body that JSON
    // cannot hold.
    static OptionalError setBody(platform::net::URLRequest& request, const Json& body);
    // The current customer's or the remembered login's token, else the default token.
    static void authorize(platform::net::URLRequest& request);
    // One request on the shared URL session; its answer is read and logged on the session's
    // thread and delivered on the main queue.
    static void send(platform::net::URLRequest request, CompletionHandler completion);
    // JSON of a JSON answer, an error for a failing status or an unreadable body, and the text of
    // a body that is no JSON as {"error": text}.
    static Answer readAnswer(const std::optional<std::string>& data, std::shared_ptr<const HTTPURLResponse> response, OptionalError transportError);
    // The completion, moved to the main queue with the answer; an HTTP 401 then erases the
    // remembered login.
    static void deliver(CompletionHandler completion, Answer answer);
};

// Gives a manager class its own shared instance: `static std::shared_ptr<ClassName> shared()`.
#define ZM_SHARED_MANAGER(ClassName)                                                                 \
public:                                                                                              \
    static std::shared_ptr<ClassName> shared() { return ZMBaseAPIManager::sharedInstanceOf<ClassName>(); }

template<typename Manager>
std::shared_ptr<Manager> ZMBaseAPIManager::sharedInstanceOf()
{
    static auto* instance = new platform::dispatch::SharedInstance<Manager>(className<Manager>());
    return instance->get();
}

// The kit's additions to the platform's URL request.
// "Authorization" set to "Token token=<token>" in place of any earlier value; a missing token
// writes "(null)".
void setAuthorizationHeaderWithToken(platform::net::URLRequest& request, const std::optional<std::string>& token);
// The current customer's token when there is a current customer with one, else the remembered
// login's token (which may be missing).
void setZumiAuthorization(platform::net::URLRequest& request);
// The default token.
void setDefaultZumiAuthorization(platform::net::URLRequest& request);
// The request's log text: "Request:\n\turl = ...\n\tmethod = ...\n\tcontent-type = ...\n\t
// authorization = ...\n\twhitelabeling = ...\n\n\tbody = ...". The token of "Authorization" and
// the values of secret body fields (passwords, tokens) are written as "[FILTERED]".
std::string description(const platform::net::URLRequest& request);
// The response's log text: "Response:\n\turl = ...\n\tcode = ...\n\tmime = ...".
std::string description(const platform::net::HTTPURLResponse& response);
// Body bytes as logged: UTF-8 text; in a JSON body the values of secret fields are "[FILTERED]".
std::string loggableBody(std::string_view bytes);
