#include "KitTest.h"

#include "Platform/analytics/AllClients.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/location/Geocoder.h"
#include "Platform/location/LocationManager.h"
#include "Platform/location/SimulatedDevice.h"
#include "Platform/media/AudioSession.h"
#include "Platform/media/CaptureDevice.h"
#include "Platform/telephony/NetworkInfo.h"

#include <atomic>

using namespace platform;
using location::AuthorizationStatus;

namespace {

// A location manager with its reports written down.
struct Listener {
    // Each Listener owns its manager, and the callbacks capture this, so reports land in the
    // Listener that set them up.
    std::shared_ptr<location::LocationManager> manager = location::LocationManager::create();
    std::vector<std::vector<location::Location>> batches;
    std::vector<long> failures;
    std::vector<AuthorizationStatus> statuses;

    Listener()
    {
        manager->onLocations = [this](auto& fixes) { batches.push_back(fixes); };
        manager->onFailure = [this](auto& error) { failures.push_back(error.code); };
        manager->onAuthorizationChange = [this](auto status) { statuses.push_back(status); };
    }
};

// Runs the work already queued on the main queue, where location reports are delivered.
void settle() { dispatch::mainQueue().runPending(); }

}

class LocationStandInTest : public testsupport::KitTest { };

TEST_F(LocationStandInTest, AnAuthorisedDeviceReportsItsPositionStampedNowOnTheMainQueue)
{
    device::configure([](auto& c) { c.locationAuthorization = AuthorizationStatus::AuthorizedWhenInUse; });
    Listener listener;
    listener.manager->startUpdatingLocation();
    listener.manager->requestLocation();
    EXPECT_TRUE(listener.batches.empty()) << "reports come later, on the main queue";
    settle();
    // With updates running, the one-shot request adds no second batch.
    ASSERT_EQ(listener.batches.size(), 1u) << "the one-shot request is served by the running updates";
    auto fix = listener.batches[0].at(0);
    EXPECT_DOUBLE_EQ(fix.latitude, 40.7484);
    // Fixes are stamped with the controlled clock's now, and the manager keeps the latest one as
    // location().
    EXPECT_EQ(fix.timestamp, dispatch::now());
    ASSERT_TRUE(listener.manager->location());
    EXPECT_EQ(listener.manager->location()->timestamp, fix.timestamp);
}

TEST_F(LocationStandInTest, TheUsersAnswerReachesEveryClientAndThenTheWaitingOnesGetAFix)
{
    Listener waiting;
    Listener idle;
    waiting.manager->startUpdatingLocation();
    settle();
    EXPECT_TRUE(waiting.batches.empty()) << "no fix before the user has answered";
    waiting.manager->requestWhenInUseAuthorization();
    settle();
    // Both clients hear the answer, but only the one that had started updating then gets a fix.
    EXPECT_EQ(waiting.statuses, std::vector { AuthorizationStatus::AuthorizedWhenInUse });
    EXPECT_EQ(idle.statuses, std::vector { AuthorizationStatus::AuthorizedWhenInUse });
    EXPECT_EQ(waiting.batches.size(), 1u);
    EXPECT_TRUE(idle.batches.empty());
    // Determined: asking again does nothing.
    waiting.manager->requestWhenInUseAuthorization();
    settle();
    EXPECT_EQ(waiting.statuses.size(), 1u);
}

TEST_F(LocationStandInTest, DenialAndUnknownPositionFailWithTheirCodes)
{
    // locationAnswer is what the user will say when asked, unlike locationAuthorization, which
    // presets the status.
    device::configure([](auto& c) { c.locationAnswer = AuthorizationStatus::Denied; });
    Listener listener;
    listener.manager->startUpdatingLocation();
    listener.manager->requestWhenInUseAuthorization();
    settle();
    EXPECT_EQ(listener.failures, std::vector<long> { location::Denied });
    EXPECT_EQ(location::LocationManager::authorizationStatus(), AuthorizationStatus::Denied);

    // With no position configured, a later grant yields a LocationUnknown failure instead of a
    // fix.
    device::configure([](auto& c) { c.position.reset(); });
    location::changeAuthorization(AuthorizationStatus::AuthorizedAlways);
    settle();
    EXPECT_EQ(listener.failures, (std::vector<long> { location::Denied, location::LocationUnknown }));
}

TEST_F(LocationStandInTest, ReportedFixesReachOnlyRunningClients)
{
    Listener running;
    Listener stopped;
    running.manager->startUpdatingLocation();
    stopped.manager->startUpdatingLocation();
    stopped.manager->stopUpdatingLocation();
    settle();
    // Reported fixes keep their own timestamp, here 30 seconds old, and reach only the running
    // client. The same fix is what a brand-new manager returns as location().
    location::Location fix { 5.6, -0.2, 10, dispatch::now() - std::chrono::seconds(30) };
    location::reportLocations({ fix });
    location::reportFailure(location::LocationUnknown);
    settle();
    ASSERT_EQ(running.batches.size(), 1u);
    EXPECT_DOUBLE_EQ(running.batches[0][0].longitude, -0.2);
    EXPECT_EQ(running.failures.size(), 1u);
    EXPECT_TRUE(stopped.batches.empty());
    EXPECT_TRUE(stopped.failures.empty());
    EXPECT_EQ(location::LocationManager::create()->location()->timestamp, fix.timestamp);
}

TEST_F(LocationStandInTest, GeocoderAnswersWithThePlaceMarksOrAnError)
{
    auto geocoder = location::Geocoder::create();
    std::vector<location::PlaceMark> marks;
    foundation::OptionalError error;
    geocoder->reverseGeocodeLocation({}, [&](auto& m, auto& e) { marks = m; error = e; });
    EXPECT_TRUE(geocoder->isGeocoding());
    // The geocoder is released before settle, yet its callback still runs.
    geocoder.reset();
    settle();
    ASSERT_EQ(marks.size(), 1u) << "a geocoder that is let go still answers";
    EXPECT_EQ(marks[0].isoCountryCode, "US");
    EXPECT_EQ(location::addressDictionary(marks[0])["FormattedAddressLines"].size(), 3u);
    EXPECT_FALSE(error);

    // An empty placeMarks list gives no marks and a GeocodeFoundNoResult error.
    device::configure([](auto& c) { c.placeMarks.clear(); });
    location::Geocoder::create()->reverseGeocodeLocation({}, [&](auto& m, auto& e) { marks = m; error = e; });
    settle();
    EXPECT_TRUE(marks.empty());
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, location::GeocodeFoundNoResult);
}

class MediaStandInTest : public testsupport::KitTest { };

TEST_F(MediaStandInTest, AnswersComeOnThePlatformQueueAndSettleThePermission)
{
    device::configure([](auto& c) { c.grantsMicrophone = false; });
    std::atomic<int> answers { 0 };
    std::atomic<bool> onPlatformQueue { true };
    std::atomic<bool> cameraGranted { false }, microphoneGranted { true };
    auto record = [&](std::atomic<bool>& into) {
        return [&](bool granted) {
            // Stays true only if every callback ran on the platform queue.
            onPlatformQueue = onPlatformQueue && dispatch::Queue::platform().isCurrent();
            into = granted;
            ++answers;
        };
    };
    EXPECT_EQ(media::AudioSession::recordPermission(), media::RecordPermission::Undetermined);
    media::CaptureDevice::requestAccessForMediaType(media::MediaType::Video, record(cameraGranted));
    media::CaptureDevice::requestAccessForMediaType(media::MediaType::Audio, record(microphoneGranted));
    // The answers are queued, so nothing is recorded until the platform queue is drained.
    dispatch::Queue::platform().drain();
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(onPlatformQueue);
    EXPECT_TRUE(cameraGranted);
    EXPECT_FALSE(microphoneGranted);
    EXPECT_EQ(media::CaptureDevice::authorizationStatusForMediaType(media::MediaType::Video), media::AuthorizationStatus::Authorized);
    EXPECT_EQ(media::CaptureDevice::authorizationStatusForMediaType(media::MediaType::Audio), media::AuthorizationStatus::Denied);
    // The microphone answer also sets the audio session's record permission.
    EXPECT_EQ(media::AudioSession::recordPermission(), media::RecordPermission::Denied);

    // Once determined, the user is not asked again: a changed answer makes no difference.
    device::configure([](auto& c) { c.grantsMicrophone = true; });
    media::CaptureDevice::requestAccessForMediaType(media::MediaType::Audio, record(microphoneGranted));
    dispatch::Queue::platform().drain();
    EXPECT_FALSE(microphoneGranted);
}

TEST(TelephonyStandIn, CarrierAndRadioFollowTheDevice)
{
    telephony::NetworkInfo info;
    EXPECT_EQ(info.subscriberCellularProvider()->isoCountryCode, "us");
    EXPECT_EQ(info.currentRadioAccessTechnology(), "CTRadioAccessTechnologyLTE");
    // With the carrier and radio settings reset, both lookups come back empty. This is a plain
    // TEST, so it resets the device configuration itself.
    device::configure([](auto& c) { c.carrierIsoCountryCode.reset(); c.radioAccessTechnology.reset(); });
    EXPECT_FALSE(info.subscriberCellularProvider());
    EXPECT_FALSE(info.currentRadioAccessTechnology());
    device::resetForTesting();
}

TEST(AnalyticsStandIn, ClientsAreAbsentUntilTheHostSetsThem)
{
    analytics::resetForTesting();
    EXPECT_FALSE(analytics::webAnalytics());
    EXPECT_FALSE(analytics::productAnalytics());
    EXPECT_FALSE(analytics::appEvents());
    EXPECT_FALSE(analytics::conversionReporter());
    // install makes the recorder serve the clients. Setting a field to nullopt clears it, and all
    // three calls are recorded, one of them under product.
    auto recording = analytics::RecordingAnalytics::install("first");
    analytics::productAnalytics()->identify("42");
    analytics::webAnalytics()->set(analytics::UserIdField, "42");
    analytics::webAnalytics()->set(analytics::UserIdField, std::nullopt);
    EXPECT_EQ(analytics::productAnalytics()->distinctId(), "42");
    EXPECT_FALSE(recording->field(analytics::UserIdField));
    EXPECT_EQ(recording->callsTo("product").size(), 1u);
    EXPECT_EQ(recording->calls().size(), 3u);
    analytics::resetForTesting();
}
