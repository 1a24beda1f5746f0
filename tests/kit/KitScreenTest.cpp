/*
 * Builds a host app around the kit before each kit test and gives the tests helpers to drive it.
 * SetUp links fixture files and the repository's resources into the host bundle folder. It
 * rewrites the kit's settings file so that both environments take the base fixture's
 * configuration(). It then puts up a window whose root screen is the one the kit is presented
 * over. The remaining helpers move the simulated clock, tap and type through Driver, and read
 * state back through the kit root's child navigation controller. Every helper relies on m_window
 * and m_hostRoot, so SetUp must have completed first.
 */
#include "KitScreenTest.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Platform/device/Device.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Storyboard.h"
#include "ZumiSDK/ZumiSDK.h"

namespace kittest {

namespace fs = std::filesystem;
using namespace platform::ui;

namespace {

// Linked into the host bundle only when the file exists, so tests still run on machines without
// the font.
const fs::path iconFontFile = "/usr/share/fonts/truetype/font-awesome/fontawesome-webfont.ttf";

// Application delegate whose only job is to hand out the fixture's window. The fixture keeps it in
// m_delegate so it stays alive while it is registered with Application::shared().
class HostDelegate : public ApplicationDelegate {
public:
    explicit HostDelegate(std::shared_ptr<Window> window)
        : m_window(std::move(window))
    {
    }
    std::shared_ptr<Window> window() const override { return m_window; }

private:
    std::shared_ptr<Window> m_window;
};

}

void KitScreenTest::SetUp()
{
    // The base set-up runs first. A fatal failure there leaves nothing to build on, so the rest is
    // skipped and gtest then skips the test body.
    SimulatorTest::SetUp();
    if (HasFatalFailure())
        return;
    // The cloud record name is set before anything in the kit can read the device identity.
    platform::device::configure([](platform::device::Configuration& device) { device.cloudRecordName = deviceIdentifier; });

    auto host = hostBundleFolder();
    fs::path source = ZUMI_SOURCE_DIR;
    // Each entry is symlinked, not copied. create_symlink throws if the name already exists, so
    // the host folder has to be empty at the start of each test.
    for (auto& entry : fs::directory_iterator(source / "tests/support/HostBundle"))
        fs::create_symlink(entry.path(), host / entry.path().filename());
    if (fs::exists(iconFontFile))
        fs::create_symlink(iconFontFile, host / "FontAwesome.ttf");

    auto resources = resourceBundleFolder();
    fs::create_directories(resources);
    // Every resource except ZumiSDK.plist is linked. The settings file is left out because the
    // fixture writes its own rewritten copy under that name below.
    for (auto& entry : fs::directory_iterator(source / "Resources")) {
        if (entry.path().filename() != "ZumiSDK.plist")
            fs::create_symlink(entry.path(), resources / entry.path().filename());
    }
    auto settings = platform::foundation::readPropertyListFile(source / "Resources/ZumiSDK.plist");
    // An ASSERT here returns from SetUp, so a settings file that is missing or is not a dictionary
    // stops the test before the window exists.
    ASSERT_TRUE(settings && settings->is_object()) << "Resources/ZumiSDK.plist is not a dictionary";
    auto& configurations = (*settings)["App Settings"]["configurations"];
    // configuration() is merge-patched over both environments. Keys it names replace the file's
    // values, and all other keys stay as they are.
    configurations["production"].merge_patch(configuration());
    configurations["staging"].merge_patch(configuration());
    // Merged last so that staging's own payment publish key and pusher key win over whatever
    // configuration() set.
    configurations["staging"].merge_patch(Json { { "stripePublishKey", stagingPublishKey }, { "pusherApiKey", stagingPusherKey } });
    ASSERT_TRUE(platform::foundation::writePropertyListFile(settingsFile(), *settings));

    // Start-up makes the settings from the file.
    ZMAppSettings::resetSharedForTesting();

    // presentKit() presents over m_hostRoot, and kitRoot() finds the kit as m_hostRoot's presented
    // controller, so this order has to be in place before any kit call.
    m_window = std::make_shared<Window>();
    m_hostRoot = std::make_shared<ViewController>();
    m_window->setRootViewController(m_hostRoot);
    m_window->makeKeyAndVisible();
    m_delegate = std::make_shared<HostDelegate>(m_window);
    Application::shared().setDelegate(m_delegate);
    // Runs the work queued by showing the window before the test body starts.
    settle();
}

void KitScreenTest::TearDown()
{
    // The base tear-down runs before the UI objects are released. The delegate goes first because
    // it also holds the window.
    SimulatorTest::TearDown();
    m_delegate.reset();
    m_hostRoot.reset();
    m_window.reset();
}

fs::path KitScreenTest::resourceBundleFolder() const
{
    return hostBundleFolder() / "ZumiSDK.bundle";
}

fs::path KitScreenTest::settingsFile() const
{
    return resourceBundleFolder() / "ZumiSDK.plist";
}

void KitScreenTest::writeInfoPlist(const Json& info)
{
    // A failed write stops only this helper; the caller carries on unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(platform::foundation::writePropertyListFile(hostBundleFolder() / "Info.plist", info));
    // The main bundle reads its Info.plist once; it is told of the rewrite.
    platform::foundation::Bundle::main()->reloadInfoDictionary();
}

void KitScreenTest::settle()
{
    // Each zero-length advance runs the work that is due now, and work scheduled during a turn
    // runs on the next one. Chains up to four deep therefore finish; a deeper chain is left
    // pending.
    for (int turn = 0; turn < 4; ++turn)
        advance(platform::dispatch::Duration::zero());
}

std::shared_ptr<ZMSDKViewController> KitScreenTest::presentKit(bool appointment)
{
    if (appointment)
        ZumiSDK::presentAppointmentScheduler();
    else
        ZumiSDK::present();
    // Finishes the presentation so that kitRoot() can see the kit as the host root's presented
    // controller.
    finishAnimations();
    return kitRoot();
}

std::shared_ptr<ZMSDKSetupContainerViewController> KitScreenTest::openSetup(bool appointment)
{
    auto root = presentKit(appointment);
    // EXPECT rather than ASSERT because gtest's ASSERT cannot return a value. On failure the
    // function returns nullptr itself.
    EXPECT_TRUE(root) << "the kit is not on screen";
    if (!root)
        return nullptr;
    // A failed tap's result is streamed into the failure message.
    auto tapped = Driver::tap("Get Started");
    EXPECT_TRUE(tapped) << tapped;
    finishAnimations();
    // Animations are finished on both sides of the 4 s interstitial: once for the tap's transition
    // and once for the push that follows it.
    advance(std::chrono::seconds(4));
    finishAnimations();
    // The cast yields null when another screen is on top, and the message then names that screen's
    // scene.
    auto setup = std::dynamic_pointer_cast<ZMSDKSetupContainerViewController>(topScreen());
    EXPECT_TRUE(setup) << "the setup container is not on top but " << topSceneId();
    return setup;
}

std::shared_ptr<ZMSDKViewController> KitScreenTest::kitRoot() const
{
    // Null when the host root presents nothing or presents a controller of another type.
    return std::dynamic_pointer_cast<ZMSDKViewController>(m_hostRoot->presentedViewController());
}

std::shared_ptr<ViewController> KitScreenTest::topScreen() const
{
    auto root = kitRoot();
    // A missing kit root or a missing navigation controller each give null rather than a crash.
    auto navigation = root ? root->childNavigationController() : nullptr;
    return navigation ? navigation->topViewController() : nullptr;
}

std::string KitScreenTest::topSceneId() const
{
    auto top = topScreen();
    // "(none)" keeps failure messages readable when no screen is on top.
    return top ? top->storyboardId() : std::string("(none)");
}

bool KitScreenTest::sceneInStack(const std::string& id) const
{
    auto root = kitRoot();
    auto navigation = root ? root->childNavigationController() : nullptr;
    if (!navigation)
        return false;
    auto screens = navigation->viewControllers();
    // Compares storyboard ids across the whole stack, bottom to top, not only the top screen.
    return std::any_of(screens.begin(), screens.end(), [&](auto& screen) { return screen->storyboardId() == id; });
}

servicesim::Customer KitScreenTest::addDeviceAccount(const std::vector<testsupport::SavedCard>& cards)
{
    // Creates the customer directly in the simulator's store, with the device's e-mail and
    // password and terms already agreed, so the kit meets a returning account.
    auto record = simulator().store().createCustomer(Json { { "email", deviceEmail }, { "first_name", "Grace" }, { "last_name", "Hopper" }, { "agreed_to_terms", true } }, devicePassword);
    if (!cards.empty())
        giveCards(record.id, cards);
    // Read again so that the returned record includes the cards just given. If the lookup finds
    // nothing, the record as created is returned.
    return simulator().store().customer(record.id).value_or(record);
}

void KitScreenTest::passNameStep(const std::shared_ptr<ZMSDKSetupContainerViewController>& setup, const std::string& first, const std::string& last)
{
    // These ASSERTs return only from this helper, so a calling test keeps running unless it checks
    // HasFatalFailure.
    ASSERT_TRUE(Driver::type("firstNameField", first));
    ASSERT_TRUE(Driver::type("lastNameField", last));
    ASSERT_TRUE(Driver::tap("nextButton"));
    // Index 1 is the card step; the wait runs real I/O until the account requests have been
    // answered.
    waitForStep(setup, 1);
    finishAnimations();
}

void KitScreenTest::enterCard(const std::string& number, const std::string& expiry, const std::string& cvc)
{
    // Does not wait for the card to be checked; callers wait for the alert or step they expect.
    ASSERT_TRUE(Driver::type("cardNumberField", number));
    ASSERT_TRUE(Driver::type("expirationField", expiry));
    ASSERT_TRUE(Driver::type("cvcField", cvc));
    ASSERT_TRUE(Driver::tap("nextButton"));
}

// Ends editing up to eight times while any responder holds the focus, because each end can pass
// the focus to the next field. After eight rounds it stops even if a field is still focused.
void KitScreenTest::hideKeyboard()
{
    // A field hands the focus on to its next field when its editing ends.
    for (int round = 0; round < 8 && platform::ui::Responder::currentFirstResponder(); ++round)
        m_window->endEditing(true);
    finishAnimations();
}

std::optional<std::string> KitScreenTest::alertMessage() const
{
    auto alert = Alert::frontAlert();
    // nullopt both when no alert shows and when the alert has no message.
    return alert ? alert->message() : std::nullopt;
}

void KitScreenTest::waitForAlert(const std::string& message)
{
    // On a timeout the failure message also shows whichever alert is in front, or "(none)".
    ASSERT_TRUE(runUntil([&] { return alertMessage() == message; })) << "no alert \"" << message << "\"; front alert: " << alertMessage().value_or("(none)");
}

void KitScreenTest::waitForStep(const std::shared_ptr<ZMSDKSetupContainerViewController>& setup, size_t index)
{
    // On a timeout the message reports the step that is actually shown, together with any front
    // alert.
    ASSERT_TRUE(runUntil([&] { return setup->currentSubviewIndex() == index; }))
        << "the container shows step " << setup->currentSubviewIndex() << "; front alert: " << alertMessage().value_or("(none)");
}

std::vector<std::string> KitScreenTest::requestLines()
{
    std::vector<std::string> lines;
    // For example, a request is logged as "GET /api/v1/authenticate", in the order the simulator
    // received it.
    for (auto& request : simulator().requests())
        lines.push_back(request.method + " " + request.path);
    return lines;
}

}
