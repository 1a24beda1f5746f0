#pragma once

#include "Platform/dispatch/Callback.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace platform::foundation {
class Bundle;
}
class ZMSDKViewController;

// The kit's version, as the host sees it.
inline constexpr double ZumiSDKVersionNumber = 1.0;
inline constexpr char ZumiSDKVersionString[] = "@(#)PROGRAM:ZumiSDK  PROJECT:ovra-healthcare-ios-1\n";

// The start-up exception: the host's Info.plist gives no white-labeling identifier, or the settings
// give the device account no password.
class ZumiSDKException : public std::runtime_error {
public:
    ZumiSDKException(std::string name, std::string reason);

    const std::string& name() const { return m_name; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_name;
    std::string m_reason;
};

// The kit's entry point: the host calls it on its main thread. One call loads the white-label
// settings, checks the white-labeling identifier, makes the icon font available, starts the
// realtime channel client and presents the kit modally over the root screen of the host's window;
// the kit's screens then run by themselves until the kit root closes the kit.
class ZumiSDK {
public:
    static constexpr const char* missingIdentifierName = "ZumiSDKID not set!";
    static constexpr const char* missingIdentifierReason = "Set ZumiSDKID in info.plist";
    static constexpr const char* missingPasswordName = "deviceAccountPassword not set!";
    static constexpr const char* missingPasswordReason = "Set deviceAccountPassword in ZumiSDK.plist";
    static constexpr const char* iconFontName = "FontAwesome";

    ZumiSDK() = delete;

    // The kit's resource bundle ("ZumiSDK.bundle" in the host's main bundle), looked up at each
    // call; nothing when the host does not ship it.
    static std::shared_ptr<platform::foundation::Bundle> bundle();

    // Creates the settings once from the resource bundle's settings file, then checks the
    // white-labeling identifier: throws ZumiSDKException when it is absent or empty (the settings
    // made stay).
    static void initializeAppSettings();
    // Registers the host's "FontAwesome.ttf" unless a font of that name is known already.
    static void loadFontAwesome();

    // Starts and presents the kit; the completion gets the kit root once the presentation has
    // finished. Throws ZumiSDKException as initializeAppSettings() does, or when the current
    // environment has no (or an empty) "deviceAccountPassword", and shows nothing then.
    using PresentCompletion = platform::dispatch::OnceCallback<void(const std::shared_ptr<ZMSDKViewController>&)>;
    static void initAndPresentWithCompletion(PresentCompletion completion);
    static void present();
    // The kit in appointment mode: the kit root schedules an appointment once it is on screen.
    static void presentAppointmentScheduler();
    // initializeAppSettings(), then the "staging" environment for the rest of the process. Call it
    // before the first presentation: the realtime client keeps the key it started with.
    static void setStagingMode();
};
