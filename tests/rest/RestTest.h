#pragma once

#include "KitTest.h"

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "ServiceSimulator.h"

#include <memory>
#include <optional>
#include <string>

// The fixture of the REST tests: a service simulator on loopback, the settings pointing at it
// (base URL, default token) and a host whose white-labeling identifier is "acme". Kit singletons,
// the current customer and the keychain setting are reset after each test.
class RestTest : public testsupport::KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Points the shared settings at this configuration ("production").
    void useSettings(const platform::foundation::Json& configuration);

    struct Answer {
        bool called { false };
        bool onMainThread { false };
        std::optional<platform::foundation::Json> json;
        std::shared_ptr<const platform::net::HTTPURLResponse> response;
        platform::foundation::OptionalError error;
        long status() const { return response ? response->statusCode() : 0; }
    };
    // One request through the base manager, waited for on the main queue.
    Answer send(const std::string& path, const std::optional<platform::foundation::Json>& body, const std::string& method,
        const std::optional<ZMBaseAPIManager::HeaderFields>& headers = std::nullopt);
    // The completion for an Answer that the test waits for itself.
    ZMBaseAPIManager::CompletionHandler into(std::shared_ptr<Answer> answer);

    // A customer known to the simulator, with its token.
    servicesim::Customer addCustomer(const std::string& email);

    servicesim::ServiceSimulator simulator;
};
