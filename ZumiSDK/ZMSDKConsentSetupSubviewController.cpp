/*
 * Drives the consent step: it validates the customer's consent, forwards the terms link to the
 * container, and on next waits a bounded time for the location manager before the customer is
 * saved. nextButtonPressed opens a wait, marked by m_waitingForLocation and a generation number,
 * and races m_locationWaitTimer against the location manager's callback. Whichever arrives first
 * reaches locationAnswered, which closes the wait and calls updateCustomer. continueUnless then
 * receives the update's error.
 */
#include "ZumiSDK/ZMSDKConsentSetupSubviewController.h"

#include "Classes/Managers/ZMCustomerManager.h"
#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Models/ZMConsent.h"
#include "Classes/Models/ZMCustomer.h"
#include "Platform/dispatch/BindWeak.h"
#include "Platform/foundation/Log.h"
#include "ZumiSDK/ZMSDKSetupContainerViewController.h"

using platform::foundation::OptionalError;

void ZMSDKConsentSetupSubviewController::registerClass(platform::ui::ClassBuilder<ZMSDKConsentSetupSubviewController>& c)
{
    c.action("presentTerms:", &ZMSDKConsentSetupSubviewController::presentTerms);
}

ZUMI_UI_REGISTER(ZMSDKConsentSetupSubviewController)

std::shared_ptr<ZMModelValidatable> ZMSDKConsentSetupSubviewController::target()
{
    auto owner = customer();
    // With no customer there is nothing to validate, so null is returned.
    return owner ? owner->consent() : nullptr;
}

void ZMSDKConsentSetupSubviewController::presentTerms(const std::shared_ptr<platform::ui::Object>&)
{
    if (auto container = setupContainerViewController())
        container->presentTerms();
}

void ZMSDKConsentSetupSubviewController::nextButtonPressed()
{
    auto container = setupContainerViewController();
    // A press while a location wait is open is ignored, so only one location request per wait is
    // made.
    if (!container || !isValid() || m_waitingForLocation)
        return;
    container->setIsLoading(true);

    m_waitingForLocation = true;
    // Each wait takes a new generation that the callback carries. For example, press 1 takes
    // generation 1, its timer fires, and locationAnswered raises the count to 2, so a late
    // location callback carrying 1 is dropped.
    auto generation = ++m_locationWaitGeneration;
    auto self = sharedAs<ZMSDKConsentSetupSubviewController>();
    m_locationWaitTimer.start(locationWaitLimit, platform::dispatch::bindWeak(self, &ZMSDKConsentSetupSubviewController::locationWaitRanOut));
    ZMLocationManager::sharedInstance()->setUpLocation(platform::dispatch::bindWeak(self, &ZMSDKConsentSetupSubviewController::locationManagerAnswered, generation));
}

void ZMSDKConsentSetupSubviewController::locationWaitRanOut()
{
    platform::foundation::log("ZumiSDK: no answer from the location manager; going on without it");
    locationAnswered();
}

void ZMSDKConsentSetupSubviewController::locationManagerAnswered(unsigned generation, bool)
{
    if (m_locationWaitGeneration == generation)
        locationAnswered();
}

void ZMSDKConsentSetupSubviewController::locationAnswered()
{
    // Whichever of the timer and the location answer comes second finds the flag already cleared
    // and returns, so the customer is updated once per wait.
    if (!m_waitingForLocation)
        return;
    m_waitingForLocation = false;
    // Raising the generation here turns any later location callback for this wait into a no-op,
    // even before a new wait starts.
    ++m_locationWaitGeneration;
    m_locationWaitTimer.stop();

    auto owner = customer();
    if (!owner)
        return;
    std::weak_ptr<ZMSDKConsentSetupSubviewController> weakSelf = sharedAs<ZMSDKConsentSetupSubviewController>();
    // The update's callback holds the step only weakly; if the step is gone by then, the result is
    // dropped.
    ZMCustomerManager::shared()->updateCustomer(owner, [weakSelf](OptionalError error, bool) {
        if (auto self = weakSelf.lock())
            self->continueUnless(error);
    });
}
