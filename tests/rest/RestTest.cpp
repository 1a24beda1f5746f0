#include "RestTest.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/security/Keychain.h"

using platform::foundation::Bundle;
using platform::foundation::Json;

namespace {
const bool registered = [] {
    testsupport::addResetHook([] { ZMAppSettings::resetSharedForTesting(); });
    testsupport::addResetHook([] { ZMUserDefaults::resetSharedForTesting(); });
    testsupport::addResetHook([] { ZMCustomer::resetCurrentCustomerForTesting(); });
    testsupport::addResetHook([] { platform::security::Keychain::resetForTesting(); });
    testsupport::addResetHook([] { platform::foundation::setDebugBuildForTesting(std::nullopt); });
    return true;
}();
}

void RestTest::SetUp()
{
    KitTest::SetUp();
    simulator.start();
    auto host = dataDirectory() / "Host.app";
    std::filesystem::create_directories(host);
    ASSERT_TRUE(platform::foundation::writePropertyListFile(host / "Info.plist", Json { { "ZumiSDKID", "acme" }, { "CFBundleDisplayName", "Host" } }));
    Bundle::setMain(Bundle::withPath(host));
    useSettings(Json { { "baseUrl", simulator.baseUrl() }, { "defaultApiToken", servicesim::SampleDefaultToken } });
}

void RestTest::TearDown()
{
    simulator.stop();
    Bundle::setMain(nullptr);
    KitTest::TearDown();
}

void RestTest::useSettings(const Json& configuration)
{
    ZMAppSettings::resetSharedForTesting();
    auto main = Bundle::main();
    ZMAppSettings::initSharedWithBundle(main, main, Json { { "App Settings", { { "configurations", { { "production", configuration } } } } } });
}

ZMBaseAPIManager::CompletionHandler RestTest::into(std::shared_ptr<Answer> answer)
{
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

servicesim::Customer RestTest::addCustomer(const std::string& email)
{
    return simulator.store().createCustomer(Json { { "email", email }, { "first_name", "Ada" } }, "password1");
}
