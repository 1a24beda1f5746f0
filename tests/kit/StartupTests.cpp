/*
 * Tests how the kit starts: the entry points that present it, the checks that throw a start-up
 * exception before anything shows, staging mode, the icon font, the settings and the realtime
 * client, and the host states in which the kit stays hidden and logs why. Each test first changes
 * the resource bundle, settings file, info plist or application delegate, then calls an entry
 * point. It then runs the presentation to its end with finishAnimations before checking the host's
 * root. The settings object and the realtime client outlive a presentation, while each
 * presentation makes a new kit root.
 */
#include "KitScreenTest.h"

#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/graphics/Font.h"
#include "Platform/realtime/Client.h"
#include "Platform/ui/Driver.h"
#include "Platform/video/Endpoint.h"
#include "ZumiSDK/ZMSDKWelcomeViewController.h"
#include "ZumiSDK/ZumiSDK.h"

#include <filesystem>
#include <gmock/gmock.h>

namespace kittest {
namespace {

using namespace platform::ui;
using platform::graphics::FontRegistry;

class StartupTest : public KitScreenTest {
protected:
    // Each way of starting throws the start-up exception with this name and reason, and the kit
    // does not appear.
    void expectStartUpException(std::initializer_list<void (*)()> starts, const std::string& name, const std::string& reason)
    {
        // Calls each start in turn. A start that returns normally adds a failure, and an exception
        // of another type is not caught here, so it fails the whole test.
        for (auto start : starts) {
            try {
                start();
                ADD_FAILURE() << "no exception";
            } catch (const ZumiSDKException& exception) {
                EXPECT_EQ(exception.name(), name);
                EXPECT_EQ(exception.reason(), reason);
            }
            // After each start, the presentation is run to its end and the host's root must
            // present nothing.
            finishAnimations();
            EXPECT_FALSE(hostRoot()->presentedViewController());
        }
    }
};

TEST_F(StartupTest, PresentShowsTheKitRootOverTheHostAndHandsItToTheCompletionOnceItIsOnScreen)
{
    std::shared_ptr<ZMSDKViewController> handed;
    int completions = 0;
    // The completion receives the kit root and counts its runs. It must run only after the
    // presentation has ended.
    ZumiSDK::initAndPresentWithCompletion([&](const std::shared_ptr<ZMSDKViewController>& root) {
        handed = root;
        ++completions;
    });
    auto root = kitRoot();
    ASSERT_TRUE(root);
    // Right after the call the root is still being presented and the completion has not run.
    EXPECT_TRUE(root->isBeingPresented());
    EXPECT_EQ(completions, 0) << "the completion ran before the presentation ended";
    finishAnimations();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(handed, root);

    // The welcome screen is on top with the navigation bar hidden, and the root is neither loading
    // nor scheduling.
    EXPECT_TRUE(std::dynamic_pointer_cast<ZMSDKWelcomeViewController>(topScreen()));
    EXPECT_TRUE(root->childNavigationController()->isNavigationBarHidden());
    EXPECT_TRUE(root->isCloseButtonEnabled()) << "the welcome screen turns the close button on";
    EXPECT_FALSE(root->isLoading());
    EXPECT_FALSE(root->schedulingAppointment());
    EXPECT_THAT(Driver::snapshot(), ::testing::HasSubstr("See a doctor now"));

    // Start-up creates the realtime client and reads the production configuration and merchant
    // identifier from the bundle's settings file.
    ASSERT_TRUE(ZMPusherManager::shared()->client()) << "start-up starts the realtime client";
    EXPECT_EQ(ZMAppSettings::shared()->currentConfiguration(), "production");
    EXPECT_EQ(ZMAppSettings::shared()->applePayMerchantID(), "merchant.com.zumi.sample") << "the settings come from the bundle's file";
    // The font is checked only where the host bundle ships its file, since the file may be absent
    // on the test machine.
    if (std::filesystem::exists(hostBundleFolder() / "FontAwesome.ttf")) {
        EXPECT_TRUE(FontRegistry::shared().hasFont("FontAwesome"));
    }
}

TEST_F(StartupTest, AMissingOrEmptyIdentifierThrowsTheStartUpExceptionAndShowsNothing)
{
    // One info plist lacks the identifier key and one has it empty. Both must give the same
    // exception.
    for (auto info : { Json { { "CFBundleDisplayName", "Acme Health" } }, Json { { "ZumiSDKID", "" } } }) {
        SCOPED_TRACE(info.dump());
        writeInfoPlist(info);
        // All three entry points check the identifier, including setStagingMode.
        expectStartUpException({ [] { ZumiSDK::present(); }, [] { ZumiSDK::presentAppointmentScheduler(); }, [] { ZumiSDK::setStagingMode(); } },
            "ZumiSDKID not set!", "Set ZumiSDKID in info.plist");
    }
    // The settings made before the check stay.
    EXPECT_EQ(ZMAppSettings::shared()->applePayMerchantID(), "merchant.com.zumi.sample");
    // The realtime client is created only after the identifier check passes.
    EXPECT_FALSE(ZMPusherManager::shared()->client()) << "nothing after the check ran";
}

TEST_F(StartupTest, StagingModeGivesRequestsRealtimeKeyAndCardKeyOfTheStagingEnvironment)
{
    // Staging mode is set before presenting. Configuration, card publish key, base URL and
    // realtime key must then all be staging's, with the base URL pointing at the simulator.
    ZumiSDK::setStagingMode();
    auto root = presentKit();
    ASSERT_TRUE(root);
    auto settings = ZMAppSettings::shared();
    EXPECT_EQ(settings->currentConfiguration(), "staging");
    EXPECT_EQ(settings->stripePublishKey(), stagingPublishKey);
    EXPECT_EQ(settings->baseUrl(), simulator().baseUrl());
    ASSERT_TRUE(ZMPusherManager::shared()->client());
    EXPECT_EQ(ZMPusherManager::shared()->client()->key(), stagingPusherKey);
}

TEST_F(StartupTest, TheAppointmentSchedulerSetsItsFlagOnlyOnceTheKitIsOnScreen)
{
    ZumiSDK::presentAppointmentScheduler();
    auto root = kitRoot();
    ASSERT_TRUE(root);
    // Right after the call the root has loaded its view, but the scheduling flag is still false;
    // it turns true only once the presentation has ended.
    EXPECT_TRUE(root->isViewLoaded());
    EXPECT_FALSE(root->schedulingAppointment()) << "not during the kit root's own loading and appearance";
    finishAnimations();
    EXPECT_TRUE(root->schedulingAppointment());
}

TEST_F(StartupTest, AnIconFontTheHostRegisteredIsNotRegisteredAgain)
{
    if (!std::filesystem::exists(hostBundleFolder() / "FontAwesome.ttf"))
        GTEST_SKIP() << "fonts-font-awesome is not installed";
    // The test registers the font itself, as the host would, before the kit is presented.
    // Afterwards the registry holds exactly one font and the log never mentions it.
    ASSERT_FALSE(FontRegistry::shared().registerFontFile(hostBundleFolder() / "FontAwesome.ttf"));
    ASSERT_TRUE(presentKit());
    EXPECT_EQ(FontRegistry::shared().registeredFonts().size(), 1u);
    EXPECT_FALSE(log().contains("FontAwesome")) << "no failed second registration";
}

TEST_F(StartupTest, EachPresentationMakesANewKitRootWhileTheSettingsAndRealtimeClientStay)
{
    auto first = presentKit();
    ASSERT_TRUE(first);
    auto client = ZMPusherManager::shared()->client();
    auto settings = ZMAppSettings::shared();
    // Closing through the close button removes the kit root before the second presentation.
    ASSERT_TRUE(Driver::tap("closeButton"));
    finishAnimations();
    ASSERT_FALSE(kitRoot());

    auto second = presentKit();
    ASSERT_TRUE(second);
    // A new root is made, while the realtime client and the settings object are the same ones as
    // before.
    EXPECT_NE(first, second);
    EXPECT_EQ(ZMPusherManager::shared()->client(), client);
    EXPECT_EQ(ZMAppSettings::shared(), settings);
}

TEST_F(StartupTest, WithoutTheResourceBundleTheSettingsAreEmptyAndTheKitDoesNotAppear)
{
    // Removing the whole resource bundle folder makes the bundle lookup return nothing.
    std::filesystem::remove_all(resourceBundleFolder());
    EXPECT_FALSE(ZumiSDK::bundle());
    // Empty settings give the device account no password either.
    expectStartUpException({ [] { ZumiSDK::present(); } }, "deviceAccountPassword not set!", "Set deviceAccountPassword in ZumiSDK.plist");
    EXPECT_FALSE(ZMAppSettings::shared()->settings());
}

TEST_F(StartupTest, WithoutTheStoryboardTheKitDoesNotAppearAndSaysWhy)
{
    // Only the storyboard is removed. present does not throw; it logs why the kit does not appear.
    std::filesystem::remove(resourceBundleFolder() / "ZumiSDK.storyboard");
    ZumiSDK::present();
    finishAnimations();
    EXPECT_FALSE(hostRoot()->presentedViewController());
    EXPECT_TRUE(log().contains("ZumiSDK: the kit's storyboard cannot be used"));
}

// A host without a window to show the kit in is told what it lacks.
TEST_F(StartupTest, WithoutAWindowAndItsRootTheKitSaysWhatTheHostLacks)
{
    struct NoWindow : ApplicationDelegate {
        std::shared_ptr<Window> window() const override { return nullptr; }
    };
    struct RootlessWindow : ApplicationDelegate {
        std::shared_ptr<Window> window() const override { return rootless; }
        std::shared_ptr<Window> rootless = std::make_shared<Window>();
    };
    // Three hosts, each lacking one thing: an application delegate, a window from that delegate,
    // or a root view controller in that window.
    const std::pair<std::shared_ptr<ApplicationDelegate>, const char*> cases[] = {
        { nullptr, "the host has no application delegate" },
        { std::make_shared<NoWindow>(), "the host has an application delegate whose window() is null" },
        { std::make_shared<RootlessWindow>(), "the host has a window without a root view controller" },
    };
    for (auto& [delegate, lack] : cases) {
        // The log is cleared each round, so each message is matched to its own case.
        log().clear();
        Application::shared().setDelegate(delegate);
        bool completed = false;
        // The completion must not run when the kit is not shown.
        ZumiSDK::initAndPresentWithCompletion([&](auto&) { completed = true; });
        finishAnimations();
        EXPECT_FALSE(completed) << lack;
        EXPECT_FALSE(hostRoot()->presentedViewController()) << lack;
        EXPECT_TRUE(log().contains(std::string("ZumiSDK: the kit is not shown: ") + lack)) << lack;
    }
}

// The video service's address comes from the settings file when the kit is presented.
TEST_F(StartupTest, PresentPointsTheVideoServiceAtTheSettingsVideoUrl)
{
    // The endpoint is reset so that only present can set it. Afterwards it must point at the
    // simulator on loopback, without TLS, under /video/v1.
    platform::video::resetServiceEndpoint();
    ZumiSDK::present();
    auto endpoint = platform::video::serviceEndpoint();
    EXPECT_EQ(endpoint.host, "127.0.0.1");
    EXPECT_EQ(endpoint.port, simulator().port());
    EXPECT_FALSE(endpoint.tls);
    EXPECT_EQ(endpoint.path, "/video/v1");
}

TEST_F(StartupTest, AHostWhoseRootIsBusyPresentingGetsNoKitAndNoCompletion)
{
    // The host's root already presents a screen. settle lets that presentation finish before the
    // kit tries to present.
    hostRoot()->presentViewController(std::make_shared<ViewController>(), false);
    settle();
    bool completed = false;
    ZumiSDK::initAndPresentWithCompletion([&](auto&) { completed = true; });
    finishAnimations();
    EXPECT_FALSE(completed);
    EXPECT_FALSE(kitRoot());
}

TEST_F(StartupTest, AMissingOrEmptyDeviceAccountPasswordThrowsTheStartUpExceptionAndShowsNothing)
{
    // The original settings are read once. Each round rewrites from this copy, so changes do not
    // pile up.
    auto original = platform::foundation::readPropertyListFile(settingsFile());
    ASSERT_TRUE(original);
    // Rewrites the settings file with the production environment's password changed, and lets
    // the next start-up read it.
    auto productionPassword = [&](const Json& password) {
        auto settings = *original;
        auto& production = settings["App Settings"]["configurations"]["production"];
        // A null password removes the key, and any other value replaces it.
        if (password.is_null())
            production.erase("deviceAccountPassword");
        else
            production["deviceAccountPassword"] = password;
        ASSERT_TRUE(platform::foundation::writePropertyListFile(settingsFile(), settings));
        // Resets the shared settings, so the next start-up reads the rewritten file.
        ZMAppSettings::resetSharedForTesting();
    };

    // First a missing password, then an empty one. Each must throw from both entry points.
    for (auto password : { Json(nullptr), Json("") }) {
        SCOPED_TRACE(password.dump());
        productionPassword(password);
        expectStartUpException({ [] { ZumiSDK::present(); }, [] { ZumiSDK::presentAppointmentScheduler(); } },
            "deviceAccountPassword not set!", "Set deviceAccountPassword in ZumiSDK.plist");
        EXPECT_FALSE(ZMPusherManager::shared()->client()) << "nothing after the check ran";
    }

    // The check reads the environment the kit runs in: staging has its password.
    productionPassword(nullptr);
    ZumiSDK::setStagingMode();
    EXPECT_TRUE(presentKit());
}

}
}
