#pragma once

#include "SimulatorTest.h"

#include "Classes/Managers/ZMBaseAPIManager.h"

#include <memory>
#include <optional>
#include <string>

// The fixture of the REST tests: the kit against the simulator, with requests sent through the
// base manager and waited for.
class RestTest : public testsupport::SimulatorTest {
protected:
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
};
