/*
 * Checks ZMConsent's camera-and-microphone, location and terms flags against the simulated device,
 * media, location and alert layers. The fixture installs the prompts and the location permission
 * and builds a fresh consent. It records every announcement for allowsCameraAndMic and
 * allowsLocation as key=json and asserts that each one arrives on the main thread. Platform
 * answers come back asynchronously, so tests call settle before reading the recorded
 * announcements, the visible alerts and the opened URLs. A scripted ZMLocationPermission subclass
 * lets one test drive location set-up and status changes by hand.
 */
#include "KitTest.h"

#include "Classes/Libs/ZMPrompts.h"
#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Models/ZMConsent.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Classes/UX/ZMUXPrompts.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/location/SimulatedDevice.h"
#include "Platform/media/CaptureDevice.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Application.h"

using platform::device::Authorization;
using platform::foundation::Json;
using platform::location::AuthorizationStatus;
using platform::ui::Alert;
namespace device = platform::device;

class ConsentTest : public testsupport::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        // The default consent's alerts and location set-up are checked through these installs,
        // including the shared location manager's started state.
        ZMInstallUXPrompts();
        ZMInstallLocationPermission();
        m_consent = std::make_shared<ZMConsent>();
        // Storing key=json keeps the exact order and values, including the announcement a first
        // read makes.
        for (auto key : { "allowsCameraAndMic", "allowsLocation" })
            m_consent->addObserver(key, [this](const platform::foundation::KeyValueChange& change) {
                EXPECT_TRUE(platform::dispatch::mainQueue().isMainThread()) << change.key << " announced off the main thread";
                m_announced.push_back(change.key + "=" + change.newValue.dump());
            });
    }
    void TearDown() override
    {
        // The platform queue is drained after the consent is gone, so no queued answer carries
        // into the next test.
        m_consent.reset();
        platform::dispatch::Queue::platform().drain();
        KitTest::TearDown();
    }

    // Lets the platform's answers arrive and reach the main queue, request after request.
    void settle()
    {
        // Repeating drain-then-run lets a request queued by an earlier answer, such as the
        // microphone after the camera, be answered too, up to four links in such a chain.
        for (int i = 0; i < 4; ++i) {
            platform::dispatch::Queue::platform().drain();
            platform::dispatch::mainQueue().runPending();
        }
    }

    std::vector<std::string> alertMessages()
    {
        std::vector<std::string> messages;
        // Every visible alert must be the authorization alert with Cancel and OK; a missing
        // message is read as an empty string.
        for (auto& alert : Alert::visibleAlerts()) {
            EXPECT_EQ(alert->title(), "Please Authorize");
            EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string> { "Cancel", "OK" }));
            messages.push_back(alert->message().value_or(""));
        }
        return messages;
    }

    std::shared_ptr<ZMConsent> m_consent;
    std::vector<std::string> m_announced;
};

TEST_F(ConsentTest, GrantingTheMicrophoneAfterTheCameraMakesTheValueTrue)
{
    device::configure([](auto& c) { c.cameraAuthorization = Authorization::Authorized; });
    // With the camera authorized but the microphone not, the value reads false, and that first
    // read itself announces.
    EXPECT_FALSE(m_consent->allowsCameraAndMic());
    EXPECT_EQ(m_announced, std::vector<std::string> { "allowsCameraAndMic=false" }) << "the first read announces";
    m_consent->setAllowsCameraAndMic(true);
    EXPECT_EQ(m_announced.size(), 1u) << "the answers come later";
    settle();
    EXPECT_EQ(m_announced, (std::vector<std::string> { "allowsCameraAndMic=false", "allowsCameraAndMic=true" }));
    EXPECT_EQ(platform::media::CaptureDevice::authorizationStatusForMediaType(platform::media::MediaType::Audio), platform::media::AuthorizationStatus::Authorized);
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(ConsentTest, ARefusedCameraShowsTheAlertAndTheMicrophoneIsStillAsked)
{
    device::configure([](auto& c) { c.grantsCamera = false; });
    m_consent->setAllowsCameraAndMic(true);
    settle();
    EXPECT_EQ(platform::media::CaptureDevice::authorizationStatusForMediaType(platform::media::MediaType::Audio), platform::media::AuthorizationStatus::Authorized);
    // A refused camera leaves the value false and shows one alert, yet the microphone is still
    // requested and granted; pressing OK opens the settings URL.
    EXPECT_FALSE(m_consent->allowsCameraAndMic());
    EXPECT_EQ(alertMessages(), std::vector<std::string> { ZMConsent::cameraAndMicMessage });
    Alert::frontAlert()->pressButtonWithTitle("OK");
    EXPECT_EQ(platform::ui::Application::shared().openedURLs(), std::vector<std::string> { platform::ui::Application::OpenSettingsURLString });
}

TEST_F(ConsentTest, TwoRefusalsShowTwoAlerts)
{
    device::configure([](auto& c) { c.grantsCamera = false; c.grantsMicrophone = false; });
    m_consent->setAllowsCameraAndMic(true);
    settle();
    // Each refusal gets an alert of its own.
    EXPECT_EQ(alertMessages().size(), 2u);
}

TEST_F(ConsentTest, FalseOrAnAlreadyTrueValueMakesNoRequest)
{
    // Setting false asks for nothing, so video stays NotDetermined.
    m_consent->setAllowsCameraAndMic(false);
    settle();
    EXPECT_EQ(platform::media::CaptureDevice::authorizationStatusForMediaType(platform::media::MediaType::Video), platform::media::AuthorizationStatus::NotDetermined);

    device::configure([](auto& c) { c.cameraAuthorization = Authorization::Authorized; c.microphoneAuthorization = Authorization::Authorized; });
    EXPECT_TRUE(m_consent->allowsCameraAndMic());
    device::configure([](auto& c) { c.cameraAuthorization = Authorization::NotDetermined; });
    // The value already read true, so writing true by key makes no request even though the camera
    // is back to NotDetermined.
    m_consent->setValueForKey("allowsCameraAndMic", true);
    settle();
    EXPECT_EQ(platform::media::CaptureDevice::authorizationStatusForMediaType(platform::media::MediaType::Video), platform::media::AuthorizationStatus::NotDetermined);
    EXPECT_EQ(m_announced.back(), "allowsCameraAndMic=true") << "writing by key is announced";
}

TEST_F(ConsentTest, SettingLocationRunsTheSetUpWhateverTheValue)
{
    // Even false runs the set-up: the shared manager starts, and the value turns true with exactly
    // one announcement.
    m_consent->setAllowsLocation(false);
    settle();
    EXPECT_TRUE(ZMLocationManager::sharedInstance()->started());
    EXPECT_TRUE(m_consent->allowsLocation());
    EXPECT_EQ(std::count(m_announced.begin(), m_announced.end(), "allowsLocation=true"), 1);
    m_consent->setAllowsLocation(true);
    EXPECT_TRUE(m_consent->allowsLocation());
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(ConsentTest, DeniedLocationShowsTheAlertRestrictedShowsNothing)
{
    // Restricted ends without an alert; Denied shows the location alert and keeps the value false.
    device::configure([](auto& c) { c.locationAuthorization = AuthorizationStatus::Restricted; });
    m_consent->setAllowsLocation(true);
    settle();
    EXPECT_TRUE(alertMessages().empty());

    device::configure([](auto& c) { c.locationAuthorization = AuthorizationStatus::Denied; });
    m_consent->setAllowsLocation(true);
    settle();
    EXPECT_EQ(alertMessages(), std::vector<std::string> { ZMConsent::locationMessage });
    EXPECT_FALSE(m_consent->allowsLocation());
}

TEST_F(ConsentTest, TheLocationManagersStatusChangeIsAnnouncedOnce)
{
    EXPECT_FALSE(m_consent->allowsLocation());
    m_announced.clear();
    // The second identical status leaves the value true, so it adds no announcement.
    platform::location::changeAuthorization(AuthorizationStatus::AuthorizedWhenInUse);
    settle();
    platform::location::changeAuthorization(AuthorizationStatus::AuthorizedWhenInUse);
    settle();
    EXPECT_EQ(m_announced, std::vector<std::string> { "allowsLocation=true" });
}

// A location permission of the test's own, in place of the location manager: it counts the
// set-ups and its observers, and announces a status change when the test says so.
class ScriptedLocationPermission : public ZMLocationPermission {
public:
    // Keeping the action lets the test finish the set-up by hand with a result of its choosing.
    void setUpLocation(Action action) override
    {
        ++setUps;
        pending = std::move(action);
    }
    // The Observation undoes the count and drops the handler when it ends, which shows whether the
    // consent stops observing once destroyed.
    platform::foundation::Observation observeAuthorizationStatus(std::function<void()> handler) override
    {
        ++observers;
        m_handler = std::move(handler);
        return platform::foundation::Observation([this] { --observers; m_handler = nullptr; });
    }
    void announce()
    {
        if (m_handler)
            m_handler();
    }

    int setUps { 0 };
    int observers { 0 };
    Action pending;

private:
    std::function<void()> m_handler;
};

TEST_F(ConsentTest, AConsentWorksThroughTheLocationPermissionItIsGiven)
{
    auto permission = std::make_shared<ScriptedLocationPermission>();
    auto consent = std::make_shared<ZMConsent>(permission);
    // The consent observes its permission from construction, before any read.
    EXPECT_EQ(permission->observers, 1) << "observed from its creation";
    std::vector<std::string> announced;
    consent->addObserver("allowsLocation", [&](const platform::foundation::KeyValueChange& change) { announced.push_back(change.newValue.dump()); });
    EXPECT_FALSE(consent->allowsLocation());

    device::configure([](auto& c) { c.locationAuthorization = AuthorizationStatus::AuthorizedWhenInUse; });
    // After the first read announced false, a status change arriving through the permission
    // announces true at once, with no settle.
    permission->announce();
    EXPECT_EQ(announced, (std::vector<std::string> { "false", "true" }));

    consent->setAllowsLocation(false);
    ASSERT_EQ(permission->setUps, 1);
    ASSERT_TRUE(permission->pending);
    // Completing the pending set-up with true sets the value, while the shared manager stays
    // stopped because this consent uses its own permission.
    std::move(permission->pending)(true);
    EXPECT_TRUE(consent->allowsLocation());
    EXPECT_FALSE(ZMLocationManager::sharedInstance()->started()) << "the shared manager is not the one given";

    consent.reset();
    EXPECT_EQ(permission->observers, 0) << "the observation ends with the consent";

    // Without any permission the consent still works; its location set-up does nothing.
    auto bare = std::make_shared<ZMConsent>(nullptr);
    // Setting true still reads back true, with no alert and without starting the shared manager.
    bare->setAllowsLocation(true);
    settle();
    EXPECT_TRUE(bare->allowsLocation());
    EXPECT_FALSE(ZMLocationManager::sharedInstance()->started());
    EXPECT_TRUE(alertMessages().empty());
}

TEST_F(ConsentTest, TermsLiveInTheCustomer)
{
    auto customer = ZMCustomer::newWithDictionary();
    // consent() returns the same object each time, it points back to its customer, and a terms
    // flag written through it lands in the customer's agreed_to_terms.
    auto consent = customer->consent();
    EXPECT_EQ(customer->consent(), consent);
    EXPECT_EQ(consent->customer(), customer);
    consent->setValueForKey("agreedToTerms", true);
    EXPECT_EQ(customer->agreedToTerms(), true);
    EXPECT_EQ(customer->dictionary()["agreed_to_terms"], true);

    std::weak_ptr<ZMConsent> weakConsent = consent;
    // orphan reads the terms through a weakly held customer, so the value becomes falsy once brief
    // goes out of scope.
    auto orphan = std::make_shared<ZMConsent>();
    {
        auto brief = ZMCustomer::newWithDictionary(Json { { "agreed_to_terms", true } });
        orphan->setCustomer(brief);
        EXPECT_EQ(orphan->agreedToTerms(), true);
    }
    EXPECT_FALSE(orphan->agreedToTerms()) << "the customer is held weakly";
    // The consent expires once the local pointer and the customer are gone, so the customer's
    // reference is what keeps it alive.
    consent.reset();
    customer.reset();
    EXPECT_TRUE(weakConsent.expired()) << "the consent lives as long as its customer";
}

TEST_F(ConsentTest, AllThreeMustBeTrue)
{
    auto customer = ZMCustomer::newWithDictionary();
    auto consent = customer->consent();
    // True for any of the three keys is checked against all three flags; camera, microphone and
    // location are not granted here, so true gets the message while false gets none.
    EXPECT_EQ(consent->validationMessageForKey("agreedToTerms", true), "All boxes must be checked.");
    EXPECT_FALSE(consent->validationMessageForKey("agreedToTerms", false));
    device::configure([](auto& c) {
        c.cameraAuthorization = Authorization::Authorized;
        c.microphoneAuthorization = Authorization::Authorized;
        c.locationAuthorization = AuthorizationStatus::AuthorizedAlways;
    });
    // Once the device grants all three and the customer has agreed, true validates for every key.
    customer->setAgreedToTerms(true);
    EXPECT_FALSE(consent->validationMessageForKey("allowsCameraAndMic", true));
    EXPECT_FALSE(consent->validationMessageForKey("allowsLocation", true));
    EXPECT_FALSE(consent->validationMessageForKey("agreedToTerms", true));
}
