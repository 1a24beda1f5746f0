#include "ZumiSDK/ZumiSDK.h"

#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/UX/ZMUXPrompts.h"

#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Log.h"
#include "Platform/graphics/Font.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/Window.h"
#include "Platform/video/Endpoint.h"
#include "ZumiSDK/ZMSDKUserSetupSubviewController.h"
#include "ZumiSDK/ZMSDKViewController.h"

using platform::foundation::Bundle;

ZumiSDKException::ZumiSDKException(std::string name, std::string reason)
    : std::runtime_error(name + ": " + reason)
    , m_name(std::move(name))
    , m_reason(std::move(reason))
{
}

namespace {

// The services the upper layers give the models (the consent model's "Please Authorize" prompt
// and its location permission, the shared location manager) are installed here, before any screen
// of the kit runs.
void installInterfaceServices()
{
    ZMInstallUXPrompts();
    ZMInstallLocationPermission();
}

// The video service named by the settings' "videoUrl", before any screen may start a session.
void useVideoEndpoint(const std::optional<std::string>& url)
{
    if (!url) {
        platform::foundation::log("ZumiSDK: no videoUrl in the settings' configuration; the video endpoint stays as the platform has it.");
        return;
    }
    if (auto endpoint = platform::video::endpointWithURL(*url))
        platform::video::setServiceEndpoint(*endpoint);
    else
        platform::foundation::log("ZumiSDK: the settings' videoUrl \"" + *url + "\" is not a ws: or wss: URL; the video endpoint stays as it was.");
}

// The screen the kit is presented over: the root of the window the host's application delegate
// gives. Without one, says in the log what the host has to provide.
std::shared_ptr<platform::ui::ViewController> hostRootViewController()
{
    auto delegate = platform::ui::Application::shared().delegate();
    auto window = delegate ? delegate->window() : nullptr;
    auto root = window ? window->rootViewController() : nullptr;
    if (!root) {
        std::string missing = !delegate ? "no application delegate (platform::ui::Application::shared().setDelegate)"
            : !window                   ? "an application delegate whose window() is null"
                                        : "a window without a root view controller";
        platform::foundation::log("ZumiSDK: the kit is not shown: the host has " + missing
            + "; the kit is presented over the root view controller of the delegate's window, which the host makes key and visible");
    }
    return root;
}

}

std::shared_ptr<Bundle> ZumiSDK::bundle()
{
    return ZMAppSettings::kitResourceBundle();
}

void ZumiSDK::initializeAppSettings()
{
    auto resources = bundle();
    ZMAppSettings::initSharedWithBundle(Bundle::main(), resources, resources ? ZMAppSettings::readSettingsFile(*resources) : std::nullopt);

    auto identifier = ZMAppSettings::shared()->whiteLabeling();
    if (!identifier || identifier->empty())
        throw ZumiSDKException(missingIdentifierName, missingIdentifierReason);
}

void ZumiSDK::loadFontAwesome()
{
    if (platform::graphics::Font::named(iconFontName, 12))
        return;
    if (auto file = Bundle::main()->pathForResource(iconFontName, "ttf"))
        (void)platform::graphics::FontRegistry::shared().registerFontFile(*file);
}

void ZumiSDK::initAndPresentWithCompletion(PresentCompletion completion)
{
    initializeAppSettings();
    // The onboarding signs the device account in with this password: without it, no kit.
    auto password = ZMSDKUserSetupSubviewController::deviceAccountPassword();
    if (!password || password->empty())
        throw ZumiSDKException(missingPasswordName, missingPasswordReason);
    useVideoEndpoint(ZMAppSettings::shared()->videoUrl());
    installInterfaceServices();
    loadFontAwesome();
    ZMPusherManager::shared()->start();

    std::shared_ptr<ZMSDKViewController> kitRoot;
    try {
        auto storyboard = platform::ui::Storyboard::storyboardWithName("ZumiSDK", bundle());
        kitRoot = std::dynamic_pointer_cast<ZMSDKViewController>(storyboard->instantiateInitialViewController());
    } catch (const platform::ui::StoryboardError& error) {
        platform::foundation::log(std::string("ZumiSDK: the kit's storyboard cannot be used: ") + error.what());
        return;
    }
    if (!kitRoot) {
        platform::foundation::log("ZumiSDK: the initial screen of the kit's storyboard is not the kit root");
        return;
    }
    auto host = hostRootViewController();
    if (!host)
        return;
    // The presentation's completion is a copyable block; the kit's completion has one owner, which
    // the block shares until it runs.
    host->presentViewController(kitRoot, true, [kitRoot, completion = std::make_shared<PresentCompletion>(std::move(completion))] {
        if (*completion)
            std::move(*completion)(kitRoot);
    });
}

void ZumiSDK::present()
{
    initAndPresentWithCompletion(nullptr);
}

void ZumiSDK::presentAppointmentScheduler()
{
    initAndPresentWithCompletion([](const std::shared_ptr<ZMSDKViewController>& kitRoot) { kitRoot->setSchedulingAppointment(true); });
}

void ZumiSDK::setStagingMode()
{
    initializeAppSettings();
    ZMAppSettings::shared()->setCurrentConfiguration("staging");
}
