/*
 * The name step's submit path: it checks the typed name, fetches the persistent device identifier,
 * then signs the device account in with that identifier in lower case as e-mail and the settings'
 * password, and creates the customer when sign-in fails. After a sign-in, the typed values move
 * onto the current customer, which replaces the container's customer; it is then updated with
 * terms consent withdrawn, and any stored cards are destroyed before the step continues. Every
 * asynchronous answer holds only a weak reference, so a screen that has gone drops it.
 */
#include "ZumiSDK/ZMSDKUserSetupSubviewController.h"

#include "Classes/Libs/PersistentUID.h"
#include "Classes/Managers/ZMCardManager.h"
#include "Classes/Managers/ZMCustomerManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/UX/Views/ZMTextField.h"
#include "Platform/foundation/Text.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"
#include "ZumiSDK/ZMSDKSetupContainerViewController.h"

#include <algorithm>

using platform::foundation::OptionalError;

ZUMI_UI_REGISTER(ZMSDKUserSetupSubviewController)

std::shared_ptr<ZMModelValidatable> ZMSDKUserSetupSubviewController::target()
{
    // Validation and the bound text fields act on this customer, so the typed name is checked on
    // it.
    return customer();
}

std::optional<std::string> ZMSDKUserSetupSubviewController::deviceAccountPassword()
{
    auto configuration = ZMAppSettings::shared()->currentConfigurationDictionary();
    // No current configuration gives no password rather than an error; signIn still goes on and
    // only logs it.
    if (!configuration)
        return std::nullopt;
    return platform::foundation::jsonString(platform::foundation::objectForKeyNotNull(*configuration, passwordSettingKey));
}

void ZMSDKUserSetupSubviewController::nextButtonPressed()
{
    auto container = setupContainerViewController();
    if (!container)
        return;
    // An invalid name shows the alert and starts no request, so the loading overlay stays off.
    if (!isValid()) {
        container->presentErrorMessage(missingNameMessage);
        return;
    }
    // The overlay goes on before the identifier request, which answers asynchronously.
    container->setIsLoading(true);
    std::weak_ptr<ZMSDKUserSetupSubviewController> weakSelf = sharedAs<ZMSDKUserSetupSubviewController>();
    PersistentUID::UID([weakSelf](std::string identifier) {
        // The identifier comes on the cloud queue; the customer is edited on the main queue only.
        platform::dispatch::async([weakSelf, identifier = std::move(identifier)] {
            if (auto self = weakSelf.lock())
                self->signIn(identifier);
        });
    });
}

void ZMSDKUserSetupSubviewController::signIn(const std::string& deviceIdentifier)
{
    auto setupCustomer = customer();
    if (!setupCustomer)
        return;
    auto password = deviceAccountPassword();
    // A missing password is only logged; value_or("") below then sends an empty password to
    // authenticateWithEmail.
    if (!password)
        platform::foundation::log(std::string("ZumiSDK: the settings give no ") + passwordSettingKey + "; the device account cannot sign in");
    // Lower-casing makes one identifier always give the same e-mail, e.g. "AB12" and "ab12" both
    // become "ab12".
    setupCustomer->setEmail(platform::foundation::asciiLowercased(deviceIdentifier));
    setupCustomer->setPassword(password);
    // The confirmation copies the password, so a later sign-up with this customer carries matching
    // values.
    setupCustomer->setPasswordConfirmation(setupCustomer->password());

    std::weak_ptr<ZMSDKUserSetupSubviewController> weakSelf = sharedAs<ZMSDKUserSetupSubviewController>();
    ZMCustomerManager::shared()->authenticateWithEmail(setupCustomer->email().value_or(""), setupCustomer->password().value_or(""), [weakSelf](OptionalError error) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        // Any sign-in error, not only an unknown account, leads to creating the customer.
        if (error)
            self->signUp();
        else
            self->signedIn();
    });
}

void ZMSDKUserSetupSubviewController::signUp()
{
    std::weak_ptr<ZMSDKUserSetupSubviewController> weakSelf = sharedAs<ZMSDKUserSetupSubviewController>();
    ZMCustomerManager::shared()->createCustomer(customer(), [weakSelf](OptionalError error) {
        if (auto self = weakSelf.lock())
            self->continueUnless(error);
    });
}

void ZMSDKUserSetupSubviewController::signedIn()
{
    auto container = setupContainerViewController();
    auto current = ZMCustomer::currentCustomer();
    if (!container || !current)
        return;
    // The step customer's values, the typed names among them, are copied onto the signed-in
    // customer, which then becomes the container's customer.
    current->setDictionary(container->customer()->dictionary());
    container->setCustomer(current);
    // The bound controls are set again and each text field's updateTarget runs, now that the
    // target customer has changed.
    setBindToTarget(bindToTarget());
    for (auto& control : bindToTarget())
        if (auto field = std::dynamic_pointer_cast<ZMTextField>(control))
            field->updateTarget();
    current->setAgreedToTerms(false);

    std::weak_ptr<ZMSDKUserSetupSubviewController> weakSelf = sharedAs<ZMSDKUserSetupSubviewController>();
    // The update's second argument is ignored; an error is shown and the step stops there.
    ZMCustomerManager::shared()->updateCustomer(current, [weakSelf, current](OptionalError error, bool) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        auto container = self->setupContainerViewController();
        if (error) {
            if (container)
                container->presentError(*error);
            return;
        }
        // With no cards, or an empty list, the step continues at once; otherwise all cards are
        // destroyed first, and a failure there stops the step with the error shown.
        if (!current->stripeCards() || current->stripeCards()->empty()) {
            self->continueToNext();
            return;
        }
        ZMCardManager::shared()->destroyAllCardsForCustomer(current, [weakSelf](OptionalError error) {
            auto self = weakSelf.lock();
            if (!self)
                return;
            if (error) {
                if (auto container = self->setupContainerViewController())
                    container->presentError(*error);
                return;
            }
            self->continueToNext();
        });
    });
}
