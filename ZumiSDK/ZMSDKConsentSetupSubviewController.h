#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/dispatch/Timer.h"
#include "ZumiSDK/ZMSDKSetupSubviewController.h"

#include <memory>

// The consent step, last in normal mode: check boxes for the terms, camera and microphone, and
// location, bound to the customer's consent, and a link to the terms. On next the location manager
// is set up (waiting for its first answer, at most locationWaitLimit), the customer with its
// consent to the terms is sent to the back end, and the container moves on.
class ZMSDKConsentSetupSubviewController : public ZMSDKSetupSubviewController {
    ZUMI_UI_OBJECT(ZMSDKConsentSetupSubviewController, ZMSDKSetupSubviewController)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMSDKConsentSetupSubviewController>&);

    // How long the step waits for the location manager's first answer before it goes on without.
    static constexpr platform::dispatch::Duration locationWaitLimit = std::chrono::seconds(10);

    // The consent of the step's customer.
    std::shared_ptr<ZMModelValidatable> target() override;
    void nextButtonPressed() override;
    void presentTerms(const std::shared_ptr<platform::ui::Object>& sender);

    bool isWaitingForLocation() const { return m_waitingForLocation; }

private:
    void locationWaitRanOut();
    void locationManagerAnswered(unsigned generation, bool locationPermissionGranted);
    void locationAnswered();

    bool m_waitingForLocation { false };
    // Each wait counts here, so a late answer to an earlier one is ignored.
    unsigned m_locationWaitGeneration { 0 };
    platform::dispatch::Timer m_locationWaitTimer;
};
