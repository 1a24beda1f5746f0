#include "ZumiSDK/ZumiSDK.h"

#include "Classes/UX/ZMUXPrompts.h"

#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/graphics/Font.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/Window.h"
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

// The services the user-interface layer gives the core (the consent model's "Please Authorize"
// prompt among them) are installed here, before any screen of the kit runs.
void installInterfaceServices()
{
    ZMInstallUXPrompts();
}

std::shared_ptr<platform::ui::ViewController> hostRootViewController()
{
    auto delegate = platform::ui::Application::shared().delegate();
    auto window = delegate ? delegate->window() : nullptr;
    return window ? window->rootViewController() : nullptr;
}

}

std::shared_ptr<Bundle> ZumiSDK::bundle()
{
    auto path = Bundle::main()->pathForResource("ZumiSDK", "bundle");
    if (!path)
        return nullptr;
    return Bundle::withPath(*path);
}

void ZumiSDK::initializeAppSettings()
{
    auto resources = bundle();
    std::optional<platform::foundation::Json> dictionary;
    if (resources) {
        if (auto file = resources->pathForResource("ZumiSDK", "plist")) {
            dictionary = platform::foundation::readPropertyListFile(*file);
            if (!dictionary || !dictionary->is_object()) {
                platform::foundation::log("ZumiSDK: the settings file " + file->string() + " is not a property-list dictionary; the settings are empty");
                dictionary.reset();
            }
        }
    }
    ZMAppSettings::initSharedWithBundle(Bundle::main(), resources, dictionary);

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

void ZumiSDK::initAndPresentWithCompletion(std::function<void(const std::shared_ptr<ZMSDKViewController>&)> completion)
{
    initializeAppSettings();
    // The onboarding signs the device account in with this password: without it, no kit.
    auto password = ZMSDKUserSetupSubviewController::deviceAccountPassword();
    if (!password || password->empty())
        throw ZumiSDKException(missingPasswordName, missingPasswordReason);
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
    if (!host) {
        platform::foundation::log("ZumiSDK: the host's window has no root view controller to present the kit over");
        return;
    }
    host->presentViewController(kitRoot, true, [kitRoot, completion = std::move(completion)] {
        if (completion)
            completion(kitRoot);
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
