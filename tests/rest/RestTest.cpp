/*
 * Sends one request through the shared base manager and runs the test's loop until the completion
 * from into() marks the shared Answer as called. The filled Answer is then returned by value.
 * Whether the completion ran on the main queue's thread is recorded so that tests can check it.
 */
#include "RestTest.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/foundation/Log.h"

using platform::foundation::Json;

ZMBaseAPIManager::CompletionHandler RestTest::into(std::shared_ptr<Answer> answer)
{
    // The lambda captures the shared Answer by value, so the record stays alive after send() has
    // returned, even if the completion fires late.
    return [answer](std::optional<Json> json, std::shared_ptr<const platform::net::HTTPURLResponse> response, platform::foundation::OptionalError error) {
        answer->called = true;
        answer->onMainThread = platform::dispatch::mainQueue().isMainThread();
        answer->json = std::move(json);
        answer->response = std::move(response);
        answer->error = std::move(error);
    };
}

RestTest::Answer RestTest::send(const std::string& path, const std::optional<Json>& body, const std::string& method, const std::optional<ZMBaseAPIManager::HeaderFields>& headers)
{
    auto answer = std::make_shared<Answer>();
    ZMBaseAPIManager::shared()->requestPath(path, headers, body, method, into(answer));
    runUntil([&] { return answer->called; });
    return *answer;
}
