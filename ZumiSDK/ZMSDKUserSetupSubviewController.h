#pragma once

#include "ZumiSDK/ZMSDKSetupSubviewController.h"

#include <optional>
#include <string>

// The name step: the user types a first and a last name, and on next the step gets the kit the
// device's back-end account. Its e-mail is the persistent device identifier in lower case and its
// password the device-account password of the settings, so one device always reaches one account.
// A returning account is signed in again, its consent to the terms is withdrawn and its stored
// cards are removed; a new device signs up.
class ZMSDKUserSetupSubviewController : public ZMSDKSetupSubviewController {
    ZUMI_UI_OBJECT(ZMSDKUserSetupSubviewController, ZMSDKSetupSubviewController)
public:
    static constexpr const char* missingNameMessage = "Please fill out your name. Our doctor would like to know what to call you.";
    // The setting of the current configuration that holds the device-account password.
    static constexpr const char* passwordSettingKey = "deviceAccountPassword";

    // The step's customer.
    std::shared_ptr<ZMModelValidatable> target() override;
    void nextButtonPressed() override;

    // The device-account password of the settings' current configuration; nothing when unset.
    static std::optional<std::string> deviceAccountPassword();

private:
    void signIn(const std::string& deviceIdentifier);
    void signUp();
    void signedIn();
};
