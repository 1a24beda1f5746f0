/*
 * Drives the onboarding consent step, where three checkboxes must be ticked before the consent is
 * sent to the back end. ConsentStepTest opens setup with an optional device configuration, passes
 * the name step and jumps to the consent step. tick then taps a box and waits for either a tick or
 * a permission alert. Tests check that the step stays invalid until all three are ticked, and that
 * next sends exactly one customer update. They also cover refused permissions as one parameterised
 * test, the ten-second wait for a silent location manager, and a failed update.
 */
#include "KitScreenTest.h"

#include "Classes/Managers/ZMCustomerManager.h"
#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Models/ZMConsent.h"
#include "Classes/UX/Views/ZMCheckbox.h"
#include "Platform/device/Device.h"
#include "Platform/ui/Driver.h"
#include "ZumiSDK/ZMSDKConsentSetupSubviewController.h"

#include <gmock/gmock.h>

namespace kittest {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using Device = platform::device::Configuration;

class ConsentStepTest : public KitScreenTest {
protected:
    // Onboarding up to the consent step, with the device as the test sets it.
    void openConsentStep(const std::function<void(Device&)>& device = {})
    {
        // An empty function leaves the device as the base fixture configured it.
        if (device)
            platform::device::configure(device);
        setup = openSetup();
        ASSERT_TRUE(setup);
        passNameStep(setup);
        hideKeyboard();
        // Index 2 is the consent step; the card step between is skipped rather than filled in.
        setup->setCurrentSubviewIndex(2, true);
        finishAnimations();
        ASSERT_TRUE(consentStep());
    }

    std::shared_ptr<ZMSDKConsentSetupSubviewController> consentStep() const
    {
        return std::dynamic_pointer_cast<ZMSDKConsentSetupSubviewController>(setup->currentSubviewController());
    }

    bool checked(const std::string& box) { return Driver::find<ZMCheckbox>(box)->isChecked(); }

    // Taps a box and lets the platform's answers (permission requests, location) come in.
    void tick(const std::string& box)
    {
        auto tapped = Driver::tap(box);
        ASSERT_TRUE(tapped) << tapped;
        // The wait is not asserted: a refused permission shows an alert instead of a tick, and
        // either ends it; settle then lets the remaining platform answers arrive.
        runUntil([&] { return checked(box) || alertMessage().has_value(); });
        settle();
    }

    // Each consent submission sends one customer PUT, so this counts submissions.
    size_t updates() { return simulator().requests("PUT", "customers/:id").size(); }

    std::shared_ptr<ZMSDKSetupContainerViewController> setup;
};

TEST_F(ConsentStepTest, WithEveryPermissionGrantedTheConsentIsSentAndTheWaitingScreenFollows)
{
    openConsentStep();
    EXPECT_FALSE(setup->nextButtonEnabled());
    // Calling pushToNext directly, bypassing the disabled button, must still do nothing while
    // boxes are unticked.
    setup->pushToNext();
    EXPECT_FALSE(kitRoot()->isLoading()) << "unticked boxes: going on does nothing";
    EXPECT_FALSE(consentStep()->isWaitingForLocation());

    for (auto box : { "termsCheckbox", "cameraCheckbox", "locationCheckbox" })
        tick(box);
    ASSERT_TRUE(runUntil([&] { return setup->nextButtonEnabled(); }));
    ASSERT_TRUE(Driver::tap("nextButton"));
    // The "prep" scene is the waiting screen that follows a sent consent.
    ASSERT_TRUE(runUntil([&] { return topSceneId() == "prep"; })) << "front alert: " << alertMessage().value_or("(none)");
    finishAnimations();
    EXPECT_EQ(updates(), 1u);
    auto update = simulator().lastRequest("PUT", "customers/:id");
    ASSERT_TRUE(update);
    auto body = update->json();
    ASSERT_TRUE(body);
    // The update body records agreement to the terms.
    EXPECT_EQ((*body)["agreed_to_terms"], true);
    EXPECT_FALSE(kitRoot()->isLoading()) << "leaving the container ends the overlay";
}

// One refused permission: the box to tap, a device change that refuses it, and the alert message
// expected; a plain function pointer lets captureless lambdas fill it.
struct Refusal {
    const char* box;
    void (*device)(Device&);
    const char* message;
};

class RefusedPermissionTest : public ConsentStepTest
    , public ::testing::WithParamInterface<Refusal> { };

TEST_P(RefusedPermissionTest, AsksTheUserToAuthorizeAndKeepsTheStepInvalid)
{
    auto [box, device, message] = GetParam();
    openConsentStep(device);
    // Terms are ticked first so the refused box is the only thing still missing.
    tick("termsCheckbox");
    tick(box);
    waitForAlert(message);
    EXPECT_EQ(Alert::frontAlert()->title(), ZMConsent::authorizeTitle);
    // The box stays unticked and the step invalid after the alert is cancelled.
    EXPECT_FALSE(checked(box));
    ASSERT_TRUE(Driver::pressAlertButton("Cancel"));
    EXPECT_FALSE(setup->nextButtonEnabled());
    EXPECT_FALSE(consentStep()->isValid());
}

INSTANTIATE_TEST_SUITE_P(Permissions, RefusedPermissionTest,
    ::testing::Values(Refusal { "cameraCheckbox", [](Device& d) { d.grantsCamera = false; }, ZMConsent::cameraAndMicMessage },
        Refusal { "locationCheckbox", [](Device& d) { d.locationAnswer = platform::device::LocationAuthorization::Denied; }, ZMConsent::locationMessage }),
    [](const auto& info) { return std::string(info.param.box); });

TEST_F(ConsentStepTest, ASilentLocationManagerIsWaitedForTenSecondsAndThenTheStepGoesOn)
{
    openConsentStep([](Device& d) {
        // Allowed in an earlier run, but the device does not know where it is.
        d.locationAuthorization = platform::device::LocationAuthorization::AuthorizedWhenInUse;
        // Permission is already granted but no position is known, so the location manager never
        // answers.
        d.position.reset();
    });
    // With permission already granted the box starts ticked.
    EXPECT_TRUE(checked("locationCheckbox")) << "the box shows the permission";
    tick("termsCheckbox");
    tick("cameraCheckbox");
    ASSERT_TRUE(Driver::tap("nextButton"));
    EXPECT_TRUE(consentStep()->isWaitingForLocation());
    // At 9 s the step is still waiting and the overlay still up.
    advance(9s);
    EXPECT_TRUE(consentStep()->isWaitingForLocation());
    EXPECT_TRUE(kitRoot()->isLoading());

    // The tenth second ends the wait, and the step goes on without a location.
    advance(1s);
    EXPECT_FALSE(consentStep()->isWaitingForLocation());
    ASSERT_TRUE(runUntil([&] { return sceneInStack("prep"); }));
    EXPECT_EQ(updates(), 1u);

    // The location manager's late answer sends nothing more.
    platform::location::Location fix;
    fix.latitude = 40.7484;
    fix.longitude = -73.9857;
    fix.horizontalAccuracy = 65;
    fix.timestamp = platform::dispatch::now();
    ZMLocationManager::sharedInstance()->locationManagerDidUpdateLocations({ fix });
    bool marker = false;
    // The answer to this unrelated request shows that any request the late location might have
    // started has had time to reach the simulator.
    ZMCustomerManager::shared()->emailExists(deviceEmail, [&](bool, auto) { marker = true; });
    waitFor(marker);
    EXPECT_EQ(updates(), 1u);
}

TEST_F(ConsentStepTest, AFailedUpdateIsShownAndTheStepStays)
{
    openConsentStep();
    for (auto box : { "termsCheckbox", "cameraCheckbox", "locationCheckbox" })
        tick(box);
    simulator().setFault("PUT", "customers/:id", servicesim::Fault::withStatus(500));
    ASSERT_TRUE(runUntil([&] { return setup->nextButtonEnabled(); }));
    ASSERT_TRUE(Driver::tap("nextButton"));
    ASSERT_TRUE(runUntil([&] { return alertMessage().has_value(); }));
    EXPECT_EQ(topScreen(), setup) << "no segue";
    // The consent stays unsaved, so the step can be sent again.
    EXPECT_TRUE(consentStep()->dirty());
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    finishAnimations();
    EXPECT_FALSE(kitRoot()->isLoading());
}

TEST_F(ConsentStepTest, TheTermsLinkShowsTheTerms)
{
    openConsentStep();
    ASSERT_TRUE(Driver::tap("termsLink"));
    finishAnimations();
    EXPECT_EQ(topSceneId(), "terms");
    EXPECT_THAT(Driver::snapshot(), ::testing::HasSubstr("Terms of Service"));
}

}
}
