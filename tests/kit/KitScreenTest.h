#pragma once

#include "SimulatorTest.h"

#include "Platform/ui/Alert.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"
#include "ZumiSDK/ZMSDKSetupContainerViewController.h"
#include "ZumiSDK/ZMSDKViewController.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace kittest {

using platform::foundation::Json;

// The kit as a host starts it, against the simulator on loopback. Before each test the host's
// main bundle (the fixture's Host.app) holds:
// - Info.plist with "ZumiSDKID" "acme" and a display name;
// - the images "valid", "invalid" and "Doctor.jpg" and, when Debian's fonts-font-awesome is
//   installed, the icon font as "FontAwesome.ttf";
// - "ZumiSDK.bundle": the repository's Resources/ (storyboard, images, sound) with its settings
//   file, whose "production" and "staging" environments point at the simulator (staging with
//   stagingConfiguration() merged over it).
// The host's window shows hostRoot(); the kit's settings are not made yet, so that start-up makes
// them from the settings file. The device's cloud identity is deviceIdentifier.
class KitScreenTest : public testsupport::SimulatorTest {
protected:
    static constexpr const char* deviceIdentifier = "_9F8E7D6C5B4A3F2E1D0C";
    // The device identifier as the back end knows the device account.
    static constexpr const char* deviceEmail = "_9f8e7d6c5b4a3f2e1d0c";
    // The device-account password of Resources/ZumiSDK.plist.
    static constexpr const char* devicePassword = "zqmvtkla";
    static constexpr const char* stagingPublishKey = "pk_test_staging";
    static constexpr const char* stagingPusherKey = "sample-staging-pusher-key";
    // A card number the payment service takes.
    static constexpr const char* goodCard = "4242424242424242";

    void SetUp() override;
    void TearDown() override;

    // The settings file of the kit's bundle, as the fixture wrote it.
    std::filesystem::path settingsFile() const;
    std::filesystem::path resourceBundleFolder() const;
    // Changes the host's Info.plist.
    void writeInfoPlist(const Json& info);

    std::shared_ptr<platform::ui::ViewController> hostRoot() const { return m_hostRoot; }
    std::shared_ptr<platform::ui::Window> window() const { return m_window; }

    // The clock past a zero-length animation or a transition of 0.35 s, and past several.
    void settle();
    void finishAnimations() { advanceSeconds(1); settle(); }

    // ZumiSDK::present() (or the appointment scheduler), animations finished: the kit root.
    std::shared_ptr<ZMSDKViewController> presentKit(bool appointment = false);
    // presentKit(), then the welcome screen's "Get Started" and the 4 s interstitial: the setup
    // container with its first step shown.
    std::shared_ptr<ZMSDKSetupContainerViewController> openSetup(bool appointment = false);

    std::shared_ptr<ZMSDKViewController> kitRoot() const;
    // The top screen of the kit's navigation stack.
    std::shared_ptr<platform::ui::ViewController> topScreen() const;
    std::string topSceneId() const;
    // Whether a screen of that scene is anywhere in the kit's navigation stack (the waiting screen
    // stays beneath the no-answer screen it leads to).
    bool sceneInStack(const std::string& id) const;

    // A device account the back end knows (the device's e-mail and password) with these cards.
    servicesim::Customer addDeviceAccount(const std::vector<testsupport::SavedCard>& cards = {});

    // Types the names and presses next; waits until the container shows the card step.
    void passNameStep(const std::shared_ptr<ZMSDKSetupContainerViewController>& setup, const std::string& first = "Ada", const std::string& last = "Lovelace");
    // Types a card (number, expiry as "MM/YY", CVC) and presses next.
    void enterCard(const std::string& number, const std::string& expiry, const std::string& cvc);

    // The focused field gives up the focus: the keyboard goes down.
    void hideKeyboard();

    // The message of the front alert, if one shows.
    std::optional<std::string> alertMessage() const;
    // Waits (real I/O) for an alert with this message.
    void waitForAlert(const std::string& message);
    // Waits (real I/O) until the container shows the step of this index.
    void waitForStep(const std::shared_ptr<ZMSDKSetupContainerViewController>& setup, size_t index);

    // The requests of this method and pattern the back end received, in order.
    size_t requestCount(const std::string& method, const std::string& pattern) { return simulator().requests(method, pattern).size(); }
    // The simulator's request log as "METHOD path" lines, in order.
    std::vector<std::string> requestLines();

private:
    std::shared_ptr<platform::ui::Window> m_window;
    std::shared_ptr<platform::ui::ViewController> m_hostRoot;
    std::shared_ptr<platform::ui::ApplicationDelegate> m_delegate;
};

}
