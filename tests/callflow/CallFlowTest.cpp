/*
 * Builds the shared fixtures for call-flow tests against the simulator. SetUp configures the app
 * settings, copies the ring tone and storyboard into the host bundle folder, authorizes camera and
 * microphone, signs in a customer and starts realtime. The screen helpers build a window with
 * either a plain [home, wait] stack or the kit's presented root, and keep the window, navigation
 * stack and host root as shared state; closeScreens clears them, and TearDown calls it.
 * startCalling and openCall chain into startVisit, which VisitTest::SetUp reaches through
 * visitAgain to fill call, transaction and doctor.
 */
#include "CallFlowTest.h"

#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Platform/device/Device.h"
#include "Classes/UX/Views/ZMRingPlayer.h"
#include "Platform/foundation/Files.h"
#include "Platform/media/AudioPlayer.h"
#include "Platform/interface/PopupPresenter.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Screen.h"
#include "Platform/video/Subscriber.h"

#include <filesystem>

namespace callflowtest {

namespace {

std::filesystem::path resources()
{
    // Rooted at the ZUMI_SOURCE_DIR macro, so the resources are read from the source tree, not
    // from a build output.
    return std::filesystem::path(ZUMI_SOURCE_DIR) / "Resources";
}

}

servicesim::DoctorScript CallFlowTest::doctorScript() const
{
    servicesim::DoctorScript manual;
    // Ignore overrides the default script, so no doctor accepts a call until a test calls
    // startCall on it.
    manual.answer = servicesim::DoctorScript::Answer::Ignore;
    return manual;
}

void CallFlowTest::SetUp()
{
    SimulatorTest::SetUp();
    // The settings as the kit's file has them: the video service's API key beside the environments.
    ZMAppSettings::resetSharedForTesting();
    // The main bundle is passed for both bundle arguments.
    auto main = platform::foundation::Bundle::main();
    ZMAppSettings::initSharedWithBundle(main, main, Json { { "App Settings", {
        { "openTokApiKey", servicesim::VideoService::DefaultApiKey },
        { "configurations", { { "production", configuration() } } } } } });
    // std::filesystem::copy_file throws if the target already exists, so each test needs a fresh
    // host bundle folder. Both files are copied before the storyboard is opened by name below.
    std::filesystem::copy_file(resources() / "Dial.mp3", hostBundleFolder() / "Dial.mp3");
    std::filesystem::copy_file(resources() / "ZumiSDK.storyboard", hostBundleFolder() / "ZumiSDK.storyboard");
    m_storyboard = platform::ui::Storyboard::storyboardWithName("ZumiSDK", platform::foundation::Bundle::main());

    platform::device::configure([](auto& c) {
        c.cameraAuthorization = platform::device::Authorization::Authorized;
        c.microphoneAuthorization = platform::device::Authorization::Authorized;
    });
    // The customer has one card; the fixture keeps it in `customer` for the tests.
    customer = signInNewCustomer("ada@example.com", { { "Visa", "4242" } });
    ZMLocationManager::sharedInstance()->setCurrentState("NY");
    // Realtime starts last, after the customer is signed in and the state is set.
    startRealtime();
}

void CallFlowTest::TearDown()
{
    // The screens come down before the base teardown, while the simulator behind them still runs.
    closeScreens();
    SimulatorTest::TearDown();
}

void CallFlowTest::closeScreens()
{
    // There is no window if the test never showed a screen.
    if (m_window)
        m_window->tearDown();
    m_navigation.reset();
    m_hostRoot.reset();
    m_window.reset();
}

std::shared_ptr<ZMWaitViewController> CallFlowTest::showWaitScreen(const std::function<void(ZMWaitViewController&)>& configure)
{
    auto wait = m_storyboard->instantiateViewControllerWithIdentifier<ZMWaitViewController>("ZMWaitViewController");
    if (configure)
        configure(*wait);
    auto home = std::make_shared<platform::ui::ViewController>();
    home->setTitle("Home");
    // Clearing the host root makes kitRoot() return null for this plain stack.
    m_hostRoot.reset();
    m_navigation = std::make_shared<platform::ui::NavigationController>();
    // Home stays beneath the waiting screen, so anything popped or replaced above it still has a
    // screen to return to.
    m_navigation->setViewControllers({ home, wait });
    m_window = std::make_shared<platform::ui::Window>();
    m_window->setRootViewController(m_navigation);
    m_window->makeKeyAndVisible();
    // The due main-queue work runs without moving the clock, so the waiting screen appears at the
    // current simulated time.
    settle();
    return wait;
}

std::shared_ptr<ZMSDKWaitViewController> CallFlowTest::showKitWaitScreen()
{
    auto root = std::dynamic_pointer_cast<ZMSDKViewController>(m_storyboard->instantiateInitialViewController());
    // EXPECT rather than ASSERT: gtest's ASSERT macros only work in functions that return void, so
    // the failure is recorded and null is returned.
    EXPECT_TRUE(root) << "the storyboard's initial scene is no kit root";
    if (!root)
        return nullptr;
    m_hostRoot = std::make_shared<platform::ui::ViewController>();
    m_hostRoot->setTitle("Host");
    m_window = std::make_shared<platform::ui::Window>();
    m_window->setRootViewController(m_hostRoot);
    m_window->makeKeyAndVisible();
    // The root is presented without animation, and settle runs first so the root's child
    // navigation stack exists before it is read.
    m_hostRoot->presentViewController(root, false);
    settle();
    // From here on, navigation() and topScreen() refer to the kit's stack, not to the host's
    // screen.
    m_navigation = root->childNavigationController();
    EXPECT_TRUE(m_navigation) << "the kit root holds no navigation stack";
    if (!m_navigation)
        return nullptr;
    auto wait = m_storyboard->instantiateViewControllerWithIdentifier<ZMSDKWaitViewController>("ZMSDKWaitViewController");
    wait->setPermissionsGranted(true);
    m_navigation->pushViewController(wait, false);
    settle();
    return wait;
}

std::shared_ptr<ZMSDKViewController> CallFlowTest::kitRoot() const
{
    // This returns null after showWaitScreen, which clears m_hostRoot, and null before any screen
    // is shown.
    return m_hostRoot ? std::dynamic_pointer_cast<ZMSDKViewController>(m_hostRoot->presentedViewController()) : nullptr;
}

std::shared_ptr<ZMWaitViewController> CallFlowTest::startCalling()
{
    auto wait = showWaitScreen([](ZMWaitViewController& screen) { screen.setPermissionsGranted(true); });
    // Half a second of clock lets the screen begin its call request before startingUp is checked.
    advanceSeconds(0.5);
    EXPECT_TRUE(wait->startingUp());
    // Each step of the check is guarded, so a missing transaction or doctor keeps the wait going
    // instead of dereferencing null.
    waitUntil([&] { return wait->transaction() && doctorOf(*wait->transaction()) && doctorOf(*wait->transaction())->patientPresent(); });
    return wait;
}

std::shared_ptr<ZMCallViewController> CallFlowTest::openCall(ZMWaitViewController& wait)
{
    // The wait screen must already hold a transaction, as startCalling ensures.
    auto doctor = doctorOf(*wait.transaction());
    EXPECT_TRUE(doctor);
    if (!doctor)
        return nullptr;
    doctor->startCall();
    // The ring time-out stopping is the sign that the screen took the doctor's start. runUntil
    // returns false on a time-out, and that is reported without stopping.
    bool accepted = runUntil([&] { return !wait.isRingTimeoutRunning(); });
    EXPECT_TRUE(accepted) << "the doctor's start did not arrive";
    advanceSeconds(7.25);
    auto call = std::dynamic_pointer_cast<ZMCallViewController>(topScreen());
    EXPECT_TRUE(call) << "no call screen";
    if (!call)
        return nullptr;
    // This lets the push transition finish before the video is awaited.
    advance(platform::ui::ViewController::transitionDuration);
    // The visit counts as started only once at least one media packet from the doctor has reached
    // the subscriber.
    bool inVisit = runUntil([&] { return call->subscriber() && call->subscriber()->packetsReceived() > 0; });
    EXPECT_TRUE(inVisit) << "the doctor's video did not arrive";
    return call;
}

std::shared_ptr<ZMCallViewController> CallFlowTest::startVisit()
{
    auto wait = startCalling();
    return openCall(*wait);
}

std::shared_ptr<platform::ui::ViewController> CallFlowTest::topScreen() const
{
    return m_navigation ? m_navigation->topViewController() : nullptr;
}

std::vector<std::string> CallFlowTest::tracked(const std::string& event)
{
    static constexpr std::string_view prefix = "tracking event: ";
    std::vector<std::string> values;
    for (auto& entry : log().entries()) {
        if (!entry.starts_with(prefix))
            continue;
        // The line is parsed without throwing, and anything that is not an object is skipped. For
        // example, `tracking event: {"event_name":"call ended","value":"patient"}` yields
        // "patient"; a matching record with no value yields "".
        auto record = Json::parse(entry.substr(prefix.size()), nullptr, false);
        if (record.is_object() && record.value("event_name", "") == event)
            values.push_back(record.value("value", ""));
    }
    return values;
}

std::shared_ptr<ZMNoAnswerVC> CallFlowTest::noAnswerOver(const platform::ui::ViewController& screen) const
{
    // The result is null when there is no pop-up or when the pop-up is of another type.
    return std::dynamic_pointer_cast<ZMNoAnswerVC>(platform::interface::PopupPresenter::popupViewControllerOf(screen));
}

std::shared_ptr<ZMFeedbackVC> CallFlowTest::feedbackOnTop() const
{
    return std::dynamic_pointer_cast<ZMFeedbackVC>(topScreen());
}

std::string CallFlowTest::frontAlertMessage() const
{
    auto alert = platform::ui::Alert::frontAlert();
    // The result is empty both when no alert is shown and when the front alert has no message.
    return alert ? alert->message().value_or("") : "";
}

bool isRinging(const ZMWaitViewController& wait)
{
    // The wait screen's ring player is dereferenced directly, but the inner player may be null,
    // which counts as not ringing.
    auto& player = wait.ringPlayer()->ringPlayer();
    return player && player->isPlaying();
}

void VisitTest::SetUp()
{
    CallFlowTest::SetUp();
    // If the base SetUp failed fatally, no visit is attempted.
    if (HasFatalFailure())
        return;
    visitAgain();
}

void VisitTest::visitAgain()
{
    call = startVisit();
    // ASSERT returns at once, so a missing call never reaches the transaction dereference.
    ASSERT_TRUE(call);
    transaction = call->transaction();
    doctor = doctorOf(*transaction);
    ASSERT_TRUE(doctor);
}

void VisitTest::doctorHears(const std::string& event, size_t count)
{
    // The count is cumulative for the whole transaction, so callers pass an earlier size plus the
    // number they expect.
    waitUntil([&] { return doctorReceived(*transaction, event).size() >= count; });
}

void VisitTest::roundTrip()
{
    auto before = doctorReceived(*transaction, "client-status_update").size();
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(transaction);
    doctorHears("client-status_update", before + 1);
}

void VisitTest::marker()
{
    // The counter makes each marker's name unique within a test, so an older marker's log line
    // cannot satisfy a later wait.
    auto name = "marker-" + std::to_string(++m_markers);
    video().signal(doctor->videoSessionId(), std::nullopt, name, "");
    waitUntil([&] { return log().contains("OpenTok: signal type: " + name); });
}

void VisitTest::advanceTo(platform::dispatch::TimePoint from, platform::dispatch::Duration offset)
{
    auto target = from + offset;
    // The target must not lie in the past. For example, with callBegan at t, an offset of 60 s and
    // now at t+5 s, the clock advances 55 s.
    ASSERT_GE(target, clock().now());
    advance(target - clock().now());
}

size_t VisitTest::alertCount() const
{
    return platform::ui::Alert::visibleAlerts().size();
}

}
