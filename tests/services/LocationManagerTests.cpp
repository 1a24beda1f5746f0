/*
 * Exercises ZMLocationManager on a simulated device. setUpLocation takes an action that is
 * answered with whether access was granted, once either a fresh fix or a denial arrives. Fixes
 * enter through the device's reports or through locationManagerDidUpdateLocations. A fix young and
 * accurate enough is geocoded into a state, an address and the remembered state in ZMUserDefaults,
 * and each geocoding posts ZMCurrentStateUpdatedNotificationName, which m_stateUpdates counts.
 * Device callbacks are queued on the main queue, so tests call settle before checking.
 */
#include "SimulatorTest.h"

#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/device/Device.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/location/SimulatedDevice.h"

using platform::location::AuthorizationStatus;
using platform::location::Location;
using platform::location::PlaceMark;
using namespace std::chrono;
namespace device = platform::device;
namespace location = platform::location;

class LocationManagerTest : public testsupport::SimulatorTest {
protected:
    void SetUp() override
    {
        SimulatorTest::SetUp();
        // Each state-update notification is counted, so a test can compare counts before and after
        // a step.
        m_observer = platform::foundation::NotificationCenter::shared().addObserver(this, ZMCurrentStateUpdatedNotificationName, nullptr,
            [this](auto&) { ++m_stateUpdates; });
    }
    void TearDown() override
    {
        // The observer is removed before the base teardown so no notification reaches a finished
        // fixture.
        platform::foundation::NotificationCenter::shared().removeObserver(m_observer);
        SimulatorTest::TearDown();
    }

    std::shared_ptr<ZMLocationManager> manager() { return ZMLocationManager::sharedInstance(); }
    void settle() { platform::dispatch::mainQueue().runPending(); }

    // The timestamp is now minus the given age; fixAged(30) is a fix taken 30 seconds ago, 50 m
    // accurate, at the default coordinates.
    Location fixAged(double seconds, double accuracy = 50, double latitude = 5.6, double longitude = -0.2)
    {
        return Location { latitude, longitude, accuracy, platform::dispatch::now() - duration_cast<system_clock::duration>(duration<double>(seconds)) };
    }

    // The device allows location and reports no position by itself: the test gives the fixes.
    void authorisedWithoutPosition()
    {
        device::configure([](auto& c) {
            c.locationAuthorization = AuthorizationStatus::AuthorizedWhenInUse;
            // Without a position of its own the device sends nothing unless the test reports
            // fixes.
            c.position.reset();
        });
    }

    void placeMarks(std::vector<PlaceMark> marks)
    {
        device::configure([&](auto& c) { c.placeMarks = std::move(marks); });
    }

    // Sets up with an action that records what it is given.
    void setUpRecording()
    {
        // The action only records its answers, so a test can check how many came and what they
        // were.
        manager()->setUpLocation([this](bool granted) { m_answers.push_back(granted); });
    }

    std::vector<bool> m_answers;
    int m_stateUpdates { 0 };

private:
    platform::foundation::NotificationCenter::Token m_observer {};
};

TEST_F(LocationManagerTest, AnOldFixIsKeptButOnlyAFreshOneIsGeocodedAndAnswersTheAction)
{
    authorisedWithoutPosition();
    setUpRecording();
    settle();
    EXPECT_TRUE(m_answers.empty()) << "an unknown position leaves the action waiting";

    auto old = fixAged(30);
    // A 30-second-old fix becomes the current location but is not geocoded and does not answer the
    // action.
    location::reportLocations({ old });
    settle();
    ASSERT_TRUE(manager()->currentLocation());
    EXPECT_EQ(manager()->currentLocation()->timestamp, old.timestamp);
    EXPECT_TRUE(m_answers.empty());
    EXPECT_EQ(m_stateUpdates, 0);

    auto fresh = fixAged(2, 50, 40.7, -74.0);
    location::reportLocations({ fresh });
    settle();
    EXPECT_EQ(m_answers, std::vector<bool> { true });
    EXPECT_TRUE(manager()->locationPermissionGranted());
    EXPECT_EQ(manager()->currentState(), "NY");
    EXPECT_EQ(manager()->currentAddress(), "350 5th Ave\nNew York, NY  10118");
    EXPECT_EQ(ZMUserDefaults::shared()->oldState(), "NY");
    EXPECT_TRUE(manager()->gotLocation());
    // The last known location is the older fix, the one current when the fresh batch came.
    EXPECT_EQ(manager()->lastKnownLocation()->timestamp, old.timestamp) << "the fix that was current when the batch came";
    EXPECT_EQ(m_stateUpdates, 1);
    EXPECT_TRUE(manager()->isInEligibleState());
}

TEST_F(LocationManagerTest, AgeAndAccuracyLimits)
{
    struct Case {
        double age;
        double accuracy;
        bool current;
        bool geocoded;
    };
    // Geocoding takes fixes up to 5 seconds old, so 5.5 s is kept but not geocoded. A fix is kept
    // while under 120 s old, and a negative accuracy is rejected outright.
    const Case cases[] = {
        { 5, 50, true, true },
        { 5.5, 50, true, false },
        { 119, 50, true, false },
        { 120, 50, false, false },
        // An invalid fix is neither kept nor geocoded.
        { 1, -1, false, false },
    };
    authorisedWithoutPosition();
    for (auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.age) + " s, accuracy " + std::to_string(c.accuracy));
        // Clearing the current location first makes each case's result its own.
        manager()->setCurrentLocation(std::nullopt);
        int updatesBefore = m_stateUpdates;
        manager()->locationManagerDidUpdateLocations({ fixAged(c.age, c.accuracy) });
        settle();
        EXPECT_EQ(manager()->currentLocation().has_value(), c.current);
        EXPECT_EQ(m_stateUpdates - updatesBefore, c.geocoded ? 1 : 0);
    }
}

TEST_F(LocationManagerTest, ARejectedFixEndsItsBatchAndKeepsTheActionWaiting)
{
    authorisedWithoutPosition();
    setUpRecording();
    settle();
    // The invalid first fix ends the batch, so the valid one after it is never examined.
    manager()->locationManagerDidUpdateLocations({ fixAged(1, -5), fixAged(1) });
    settle();
    EXPECT_TRUE(m_answers.empty());
    EXPECT_EQ(m_stateUpdates, 0) << "the fix after the invalid one is not examined";
    EXPECT_TRUE(manager()->hasPendingAction());
}

TEST_F(LocationManagerTest, StateFromThePlaceMark)
{
    struct Case {
        PlaceMark mark;
        std::optional<std::string> state;
        std::optional<std::string> address;
    };
    // Addresses join the mark's lines with newlines, dropping the last line when there is more
    // than one. A US mark gives its administrative area as the state, or no state without one. A
    // lowercase "us", a foreign mark or no mark gives "INTL", except that the Ghana mark gives
    // "Ghana".
    const Case cases[] = {
        { { { "1 Loop Rd", "Accra", "Ghana" }, "GH", "Greater Accra" }, "Ghana", "1 Loop Rd\nAccra" },
        { { { "10 Rue de Rivoli" }, "FR", "IDF" }, "INTL", "10 Rue de Rivoli" },
        { { {}, std::nullopt, std::nullopt }, "INTL", std::nullopt },
        { { { "Somewhere", "USA" }, "us", "TX" }, "INTL", "Somewhere" },
        { { { "Main St", "Springfield", "USA" }, "US", std::nullopt }, std::nullopt, "Main St\nSpringfield" },
    };
    authorisedWithoutPosition();
    for (auto& c : cases) {
        SCOPED_TRACE(c.mark.isoCountryCode.value_or("(none)"));
        placeMarks({ c.mark });
        manager()->setCurrentAddress(std::nullopt);
        // The remembered state is seeded with a placeholder so each case must overwrite it, even
        // with none.
        ZMUserDefaults::shared()->setOldState("before");
        int updatesBefore = m_stateUpdates;
        manager()->locationManagerDidUpdateLocations({ fixAged(0) });
        settle();
        EXPECT_EQ(manager()->currentState(), c.state);
        EXPECT_EQ(ZMUserDefaults::shared()->oldState(), c.state);
        EXPECT_EQ(manager()->currentAddress(), c.address);
        EXPECT_EQ(m_stateUpdates - updatesBefore, 1);
        // Eligibility follows whether a state was found.
        EXPECT_EQ(manager()->isInEligibleState(), c.state.has_value());
    }
}

TEST_F(LocationManagerTest, NoPlaceMarkChangesNothing)
{
    authorisedWithoutPosition();
    // A geocoding error leaves the state, the notification count and gotLocation as they were.
    device::configure([](auto& c) { c.geocodingErrorCode = 2; });
    manager()->setCurrentState("NY");
    manager()->locationManagerDidUpdateLocations({ fixAged(0) });
    settle();
    EXPECT_EQ(manager()->currentState(), "NY");
    EXPECT_EQ(m_stateUpdates, 0);
    EXPECT_FALSE(manager()->gotLocation());
}

TEST_F(LocationManagerTest, ACachedFreshFixAnswersBeforeSetUpReturns)
{
    device::configure([&](auto& c) {
        c.locationAuthorization = AuthorizationStatus::AuthorizedWhenInUse;
        c.lastFix = fixAged(2);
    });
    // With permission already granted and a cached 2-second fix, the action is answered inside
    // setUpLocation itself.
    manager()->setLocationPermissionGranted(true);
    setUpRecording();
    EXPECT_EQ(m_answers, std::vector<bool> { true });
    EXPECT_TRUE(manager()->started());
    settle();
    EXPECT_EQ(manager()->currentState(), "NY");
}

TEST_F(LocationManagerTest, SetUpOnAStartedManagerOnlyAnswers)
{
    device::configure([](auto& c) { c.locationAuthorization = AuthorizationStatus::Denied; });
    setUpRecording();
    settle();
    EXPECT_EQ(m_answers, std::vector<bool> { false }) << "the denial answers";
    // A null action stores nothing.
    manager()->setUpLocation(nullptr);
    EXPECT_FALSE(manager()->hasPendingAction());
    // On a started manager set-up answers at once with the known permission and stores no action.
    setUpRecording();
    EXPECT_EQ(m_answers, (std::vector<bool> { false, false }));
    EXPECT_FALSE(manager()->hasPendingAction()) << "nothing is stored";
}

TEST_F(LocationManagerTest, SetUpAfterStoppingRestoresTheRememberedState)
{
    authorisedWithoutPosition();
    // Set-up copies the remembered state into the current state, and does so again after a stop.
    ZMUserDefaults::shared()->setOldState("CA");
    manager()->setUpLocation(nullptr);
    EXPECT_EQ(manager()->currentState(), "CA");
    manager()->stopLocationUpdates();
    EXPECT_FALSE(manager()->started());
    manager()->setCurrentState(std::nullopt);
    ZMUserDefaults::shared()->setOldState("TX");
    manager()->setUpLocation(nullptr);
    EXPECT_EQ(manager()->currentState(), "TX");
    EXPECT_TRUE(manager()->started());
}

TEST_F(LocationManagerTest, UnknownLocationKeepsTheActionAndDenialAnswersItOnce)
{
    authorisedWithoutPosition();
    setUpRecording();
    settle();
    // An unknown location leaves the action waiting.
    location::reportFailure(location::LocationUnknown);
    settle();
    EXPECT_TRUE(m_answers.empty());

    // A denial answers the action once and clears the permission, so a later fix does not answer
    // again.
    location::reportFailure(location::Denied);
    settle();
    EXPECT_EQ(m_answers, std::vector<bool> { false });
    EXPECT_FALSE(manager()->locationPermissionGranted());
    location::reportLocations({ fixAged(0) });
    settle();
    EXPECT_EQ(m_answers, std::vector<bool> { false });

    location::reportFailure(location::Network);
    settle();
    // Other failures are only logged, with their domain and code.
    EXPECT_TRUE(log().contains("Location Error: Error Domain=kCLErrorDomain Code=2"));
}

TEST_F(LocationManagerTest, AuthorisationChangesAreAnnouncedAndADenialAnswers)
{
    device::configure([](auto& c) { c.locationAnswer = AuthorizationStatus::NotDetermined; c.position.reset(); });
    std::vector<int> seen;
    // Every status change is announced, the repeated grant included.
    auto token = manager()->addObserver("authorizationStatus", [&](auto& change) { seen.push_back(change.newValue.template get<int>()); });
    setUpRecording();
    location::changeAuthorization(AuthorizationStatus::AuthorizedWhenInUse);
    settle();
    EXPECT_TRUE(m_answers.empty()) << "granted: the action waits for a fix";
    location::changeAuthorization(AuthorizationStatus::AuthorizedWhenInUse);
    location::changeAuthorization(AuthorizationStatus::Denied);
    settle();
    EXPECT_EQ(seen, (std::vector<int> { 4, 4, 2 }));
    EXPECT_EQ(m_answers, std::vector<bool> { false });
    manager()->removeObserver(token);
}

TEST_F(LocationManagerTest, AnActionThatSetsUpAgainLeavesItsOwnActionWaiting)
{
    authorisedWithoutPosition();
    std::vector<std::string> ran;
    manager()->setUpLocation([&](bool) {
        ran.push_back("first");
        // The cached fix is dropped so the new set-up cannot answer from it at once.
        device::configure([](auto& c) { c.lastFix.reset(); });
        manager()->stopLocationUpdates();
        manager()->setUpLocation([&](bool granted) { ran.push_back(granted ? "second granted" : "second denied"); });
    });
    settle();
    location::reportLocations({ fixAged(0) });
    settle();
    // The first fix answers only the first action; the one stored by the nested set-up outlives
    // it.
    EXPECT_EQ(ran, std::vector<std::string> { "first" });
    ASSERT_TRUE(manager()->hasPendingAction());
    location::reportLocations({ fixAged(0) });
    settle();
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "second granted" }));
}

TEST_F(LocationManagerTest, TheDevicesOwnAnswerAndPositionCompleteTheSetUp)
{
    // A new device: the user is asked, allows, and the position follows.
    setUpRecording();
    settle();
    EXPECT_EQ(m_answers, std::vector<bool> { true });
    EXPECT_EQ(manager()->authorizationStatus(), AuthorizationStatus::AuthorizedWhenInUse);
    EXPECT_EQ(manager()->currentState(), "NY");
    EXPECT_EQ(m_stateUpdates, 1) << "one fix, one geocoding";
}

TEST_F(LocationManagerTest, UpdatesForAnAuthorisedUserLookTheCountryUp)
{
    device::configure([](auto& c) { c.locationAuthorization = AuthorizationStatus::AuthorizedAlways; c.carrierIsoCountryCode = "us"; });
    // The country lookup is answered with "GH", which differs from the carrier's "us".
    simulator().store().setGeoCountryCode("GH");
    EXPECT_FALSE(manager()->isFreeLocation());
    manager()->startLocationUpdates();
    // Set-up returns before the country lookup answers.
    EXPECT_TRUE(manager()->started()) << "set-up does not wait for the lookup";
    EXPECT_TRUE(manager()->locationPermissionGranted());
    runUntil([&] { return manager()->ipGeoCountry().has_value(); });
    EXPECT_EQ(manager()->ipGeoCountry(), "GH");
    EXPECT_TRUE(manager()->isFreeLocation());
    EXPECT_EQ(simulator().requests("POST", "geo").size(), 1u);

    manager()->setIpGeoCountry(std::nullopt);
    device::configure([](auto& c) { c.carrierIsoCountryCode = "GH"; });
    // Without a lookup result the carrier's country code decides, and with neither isFreeLocation
    // is false.
    EXPECT_TRUE(manager()->isFreeLocation()) << "without a lookup the carrier decides";
    device::configure([](auto& c) { c.carrierIsoCountryCode.reset(); });
    EXPECT_FALSE(manager()->isFreeLocation());
}

TEST_F(LocationManagerTest, UpdatesWithoutAuthorisationDoNothing)
{
    // Without authorisation updates do not start and no request is sent.
    device::configure([](auto& c) { c.locationAuthorization = AuthorizationStatus::Denied; });
    manager()->startLocationUpdates();
    EXPECT_EQ(manager()->authorizationStatus(), AuthorizationStatus::Denied);
    EXPECT_FALSE(manager()->started());
    EXPECT_EQ(simulator().requestCount(), 0u);
}

TEST_F(LocationManagerTest, CoordinateText)
{
    // With no location the coordinate text is empty; otherwise it is latitude and longitude with
    // six decimals, joined by a comma.
    EXPECT_EQ(manager()->currentLocationCoordinate(), "");
    manager()->setCurrentLocation(Location { 5.6, -0.2, 10, {} });
    EXPECT_EQ(manager()->currentLocationCoordinate(), "5.600000,-0.200000");
    EXPECT_FALSE(manager()->isOutsideUS());
}
