/*
 * Tests the kit's six-page setup screen end to end, with a simulated back end answering real
 * requests and the UI driven through its accessibility identifiers. Pages 0 to 2 ask for location,
 * microphone and camera, page 3 takes a first name and signs the device account in or up, page 4
 * takes a card or Apple Pay, and page 5 continues by its segue. The fixture's helpers build on
 * each other: openScreen configures the device before presenting, openCardPage passes pages 0 to
 * 3, and openLastPage chooses Apple Pay on page 4. A derived fixture starts calls directly and
 * checks the ring, its timeouts and the shutdown, moving the clock with advance.
 */
#include "KitScreenTest.h"

#include "Classes/Managers/ZMCustomerManager.h"
#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Models/ZMCardParams.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/UX/Controllers/ZMCallViewController.h"
#include "Classes/UX/Views/ZMRingPlayer.h"
#include "Classes/UX/Views/ZMTextField.h"
#include "Platform/device/Device.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/media/AudioPlayer.h"
#include "Platform/paymentsheet/PaymentAuthorizationViewController.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Storyboard.h"
#include "ZumiSDK/ZMSDKSetupViewController.h"
#include "ZumiSDK/ZumiSDK.h"

#include <fstream>
#include <gmock/gmock.h>

namespace kittest {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;
using Device = platform::device::Configuration;
using platform::device::Authorization;
using platform::payments::PaymentAuthorizationViewController;

// The screen's scene id in the storyboard JSON. openScreen also writes it as that scene's
// storyboard identifier, so the board can instantiate the scene by this same name.
constexpr const char* sceneId = "sixPageSetup";
// A number that the card service refuses. The refused-card case expects the card error alert with
// it and no token left on the customer.
constexpr const char* mistypedCard = "4242424242424241";

// Grants all three permissions that pages 0 to 2 ask about, so those pages move on without a
// prompt and their Next title reads "Already done".
void everythingAllowed(Device& device)
{
    device.cameraAuthorization = Authorization::Authorized;
    device.microphoneAuthorization = Authorization::Authorized;
    device.locationAuthorization = platform::device::LocationAuthorization::AuthorizedWhenInUse;
}

// The six-page screen is reached only through the storyboard: the tests make it from the kit's
// storyboard (its scene given an identifier here) and push it on the kit root's navigation stack.
class SixPageTest : public KitScreenTest {
protected:
    // The device function runs before presentKit, so the kit sees the configuration from its first
    // appearance. An empty function leaves the device as the fixture set it.
    void openScreen(const std::function<void(Device&)>& device = {}, bool locationGranted = false)
    {
        if (device)
            platform::device::configure(device);
        auto root = presentKit();
        // An ASSERT inside a helper returns only from the helper, so callers that go on afterwards
        // check HasFatalFailure themselves, as openLastPage does.
        ASSERT_TRUE(root);
        // A user who allowed location in an earlier run: the kit's location manager knows it.
        if (locationGranted)
            ZMLocationManager::sharedInstance()->setLocationPermissionGranted(true);
        // Only the parsed copy is changed. The storyboard file on disk keeps its content for other
        // tests.
        std::ifstream file(resourceBundleFolder() / "ZumiSDK.storyboard");
        auto json = Json::parse(file);
        for (auto& scene : json["scenes"])
            if (scene["id"] == sceneId)
                scene["storyboardIdentifier"] = sceneId;
        auto board = Storyboard::storyboardWithJson(json, "ZumiSDK", ZumiSDK::bundle());
        screen = board->instantiateViewControllerWithIdentifier<ZMSDKSetupViewController>(sceneId);
        // The push is not animated, and finishAnimations lets the screen's appearance run before
        // the check that the screen is on top.
        root->childNavigationController()->pushViewController(screen, false);
        finishAnimations();
        ASSERT_EQ(topScreen(), screen);
    }

    long page() const { return screen->pageNumber(); }
    // Gives the title of the front alert, or nullopt when no alert shows.
    std::optional<std::string> alertTitle() const
    {
        auto alert = Alert::frontAlert();
        return alert ? alert->title() : std::nullopt;
    }
    // A button without a title reads as the empty string, so comparisons never meet an empty
    // optional.
    std::string title() const { return screen->nextButton()->currentTitle().value_or(""); }
    std::string directions() const { return screen->directions()->text(); }
    // Reads the page's text from the screen's own directions list. The checked at() makes a page
    // outside the list fail loudly instead of reading past the end.
    const std::string& pageText(long page) const { return screen->directionsList().at(static_cast<size_t>(page)); }

    void press()
    {
        // Taps Next by its identifier. A failed tap result is streamed into the assertion message.
        auto tapped = Driver::tap("sixPageNextButton");
        ASSERT_TRUE(tapped) << tapped;
    }
    // Presses Next and lets the answers come in (real I/O) until the page is reached or an alert shows.
    void pressUntilPage(long expected)
    {
        press();
        // An alert also ends the wait. A refused step then fails at the page check with the
        // alert's text, instead of timing out with no hint.
        ASSERT_TRUE(runUntil([&] { return page() == expected || alertMessage().has_value(); }))
            << "page " << page() << "; front alert: " << alertMessage().value_or("(none)");
        // Lets any follow-up work queued by the answer run before the page is compared.
        settle();
        ASSERT_EQ(page(), expected) << "front alert: " << alertMessage().value_or("(none)");
    }

    // With everything allowed: pages 0 to 2, then the name, until the card page shows.
    void openCardPage(const std::function<void(Device&)>& device = {})
    {
        // The caller's device changes run after everythingAllowed, so they can add to it or
        // override it, for example by setting canMakePayments.
        openScreen([&](Device& d) {
            everythingAllowed(d);
            if (device)
                device(d);
        },
            true);
        // Pages 0 to 2 need only a press each. Page 3 needs a typed first name before its press
        // leads to page 4, because an empty name raises the first-name alert.
        for (long next : { 1, 2, 3 })
            pressUntilPage(next);
        ASSERT_TRUE(Driver::type("sixPageFormField", "Ada"));
        pressUntilPage(4);
    }
    void enterCard(const std::string& number)
    {
        // The number goes into the same form field that held the name on page 3. The expiry 12/30
        // and the CVC 123 fill the other two card fields.
        ASSERT_TRUE(Driver::type("sixPageFormField", number));
        ASSERT_TRUE(Driver::type("sixPageExpField", "12/30"));
        ASSERT_TRUE(Driver::type("sixPageCvcField", "123"));
    }

    // With everything allowed and Apple Pay chosen, through the name and the card pages to the last.
    void openLastPage()
    {
        openCardPage();
        // A fatal failure in openCardPage only returned from that helper, so it is checked here
        // before the screen is used.
        if (HasFatalFailure())
            return;
        // Choosing Apple Pay lets page 4 go on without a card. On a device that cannot pay no
        // sheet is shown, so a single press reaches page 5 without waiting.
        screen->useApplePay();
        press();
        ASSERT_EQ(page(), 5);
    }

    bool cardViewsHidden() const
    {
        auto& views = screen->creditCardViews();
        // An empty list answers false, so a screen with no card views never passes as having them
        // hidden.
        return !views.empty() && std::all_of(views.begin(), views.end(), [](auto& view) { return view->isHidden(); });
    }
    bool onStack() const
    {
        // With the kit closed there is no root. The list is then empty and the answer is false.
        auto root = kitRoot();
        auto screens = root ? root->childNavigationController()->viewControllers() : std::vector<std::shared_ptr<ViewController>> {};
        return std::find(screens.begin(), screens.end(), screen) != screens.end();
    }
    // Turns the main queue until the back end has answered a later request: whatever was still
    // to come from earlier requests has come.
    void drainBackEnd()
    {
        bool answered = false;
        ZMCustomerManager::shared()->emailExists(deviceEmail, [&](bool, auto) { answered = true; });
        // The answer's values are ignored; only its arrival matters.
        waitFor(answered);
        settle();
    }

    // Set only by openScreen. Every helper above reads it, so tests call openScreen, directly or
    // through a helper, before using them.
    std::shared_ptr<ZMSDKSetupViewController> screen;
};

// MARK: Pages and permissions

// Whether the permission the page depends on was given before.
class SixPageAllowedBeforeTest : public SixPageTest
    , public ::testing::WithParamInterface<bool> { };

TEST_P(SixPageAllowedBeforeTest, TheFirstAppearanceOnlySetsTheTitleAndTheNextPressMovesOn)
{
    // True means the device and the kit's location manager both start with the permissions given.
    // False keeps the device defaults and leaves location unmarked.
    bool granted = GetParam();
    openScreen(granted ? everythingAllowed : std::function<void(Device&)> {}, granted);
    // The pointers are turned into void* only to test each outlet for null in one loop, whatever
    // its type.
    for (auto* outlet : std::initializer_list<const void*> { screen->directions().get(), screen->formField().get(), screen->expField().get(),
             screen->expirationPicker().get(), screen->nextButton().get(), screen->applePayButton().get(), screen->callContainer().get() })
        EXPECT_TRUE(outlet);
    EXPECT_EQ(screen->creditCardViews().size(), 3u);
    // While this screen shows, the kit root keeps its close button off.
    EXPECT_FALSE(kitRoot()->isCloseButtonEnabled());
    EXPECT_EQ(page(), 0);
    // The Next title tells whether the page's permission was already given.
    EXPECT_EQ(title(), granted ? "Already done" : "OK");
    EXPECT_EQ(directions(), pageText(0));
    EXPECT_THAT(directions(), ::testing::HasSubstr("we need to use your GPS"));
    EXPECT_TRUE(screen->formField()->isHidden());
    EXPECT_TRUE(cardViewsHidden());
    EXPECT_TRUE(screen->applePayButton()->isHidden());
    // Before the first press no step is in progress.
    EXPECT_FALSE(screen->isWaitingForStep());

    // The next press asks (when needed) and moves on.
    pressUntilPage(1);
    EXPECT_EQ(directions(), pageText(1));
    EXPECT_EQ(title(), granted ? "Already done" : "OK") << "the title follows the microphone";
}

TEST_P(SixPageAllowedBeforeTest, AnAllowedMicrophoneMovesOnAtOnceAndTheTitleFollowsTheCamera)
{
    // Here the parameter says whether the camera was allowed. The microphone is always authorized,
    // and location is marked as granted.
    bool camera = GetParam();
    openScreen([camera](Device& d) {
        d.microphoneAuthorization = Authorization::Authorized;
        d.cameraAuthorization = camera ? Authorization::Authorized : Authorization::NotDetermined;
    },
        true);
    pressUntilPage(1);
    // With the microphone allowed, page 1 has no prompt to wait for, so a plain press, without
    // runUntil, must already reach page 2.
    press();
    EXPECT_EQ(page(), 2) << "no answer to wait for";
    EXPECT_EQ(directions(), pageText(2));
    EXPECT_EQ(title(), camera ? "Already done" : "OK");
}

TEST_P(SixPageAllowedBeforeTest, TheCardPageBindsTheCardFieldsAndOffersApplePayOnlyWhereTheUserDefaultAllows)
{
    bool allowed = GetParam();
    // The user default is set before the screen opens. With canMakePayments true in both cases,
    // only this value decides whether the Apple Pay button shows.
    platform::foundation::UserDefaults::standard()->setObject("applePay", Json(allowed));
    openCardPage([](Device& d) { d.canMakePayments = true; });
    EXPECT_EQ(screen->applePayButton()->isHidden(), !allowed);
    EXPECT_FALSE(cardViewsHidden());
    auto field = screen->formField();
    // The name typed on page 3 is gone once the field becomes the card number field.
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->keyboardType(), KeyboardType::NumberPad);
    EXPECT_TRUE(field->isFirstResponder());
    // Leaving the number field leads to the expiry field.
    EXPECT_EQ(field->nextField(), screen->expField());
    ASSERT_TRUE(screen->creditCard());
    // Each card view targets the screen's card object, so typing into any of the three fields
    // fills that one card.
    for (auto& view : screen->creditCardViews())
        EXPECT_EQ(std::dynamic_pointer_cast<ZMTextField>(view)->target(), screen->creditCard());
    // The field that held the name now holds the card's number: a snapshot shows its last four.
    ASSERT_TRUE(Driver::type("sixPageFormField", "4242424242424242"));
    ASSERT_TRUE(Driver::type("sixPageCvcField", "987"));
    // Neither the full number nor the typed CVC may appear anywhere in the rendered snapshot.
    auto snapshot = Driver::snapshot();
    EXPECT_EQ(snapshot.find("4242424242424242"), std::string::npos) << snapshot;
    EXPECT_NE(snapshot.find("************4242"), std::string::npos) << snapshot;
    EXPECT_EQ(snapshot.find("987"), std::string::npos) << snapshot;
}

// Names the instances Allowed and NotAllowed. The same boolean stands for location, the camera or
// the Apple Pay user default, depending on the test.
INSTANTIATE_TEST_SUITE_P(Before, SixPageAllowedBeforeTest, ::testing::Bool(), [](const auto& info) { return info.param ? "Allowed" : "NotAllowed"; });

TEST_F(SixPageTest, TheCameraPageShowsTheFormFieldWithTheKeyboard)
{
    // Only the microphone is authorized up front and location is marked as granted. Page 2 then
    // moves on by the device's own answer to the camera prompt.
    openScreen([](Device& d) { d.microphoneAuthorization = Authorization::Authorized; }, true);
    pressUntilPage(1);
    pressUntilPage(2);
    pressUntilPage(3);
    // On page 3 the form field shows and takes focus for the name, and the button reads Next.
    EXPECT_FALSE(screen->formField()->isHidden());
    EXPECT_TRUE(screen->formField()->isFirstResponder());
    EXPECT_EQ(title(), "Next");
    EXPECT_EQ(directions(), pageText(3));
}

// One refused permission: the name used in the test's name, the page that asks for it, a device
// setup that refuses it, and the message the alert must show.
struct SixPageRefusal {
    const char* name;
    long page;
    void (*device)(Device&);
    const char* message;
};

class SixPageRefusedPermissionTest : public SixPageTest
    , public ::testing::WithParamInterface<SixPageRefusal> { };

TEST_P(SixPageRefusedPermissionTest, AsksTheUserToAuthorizeKeepsThePageAndItsOkLeavesForTheSettings)
{
    auto refusal = GetParam();
    // Location is marked as granted only when the refused page comes after page 0. For the
    // location case it stays unmarked, so page 0 really asks.
    openScreen(refusal.device, refusal.page > 0);
    // The pages before the refused one are passed normally.
    for (long next = 1; next <= refusal.page; ++next)
        pressUntilPage(next);
    press();
    waitForAlert(refusal.message);
    EXPECT_EQ(alertTitle(), "Please Authorize");
    EXPECT_EQ(page(), refusal.page);
    EXPECT_EQ(directions(), pageText(refusal.page));
    // The refusal keeps the page, and nothing is opened until the user confirms the alert.
    EXPECT_TRUE(Application::shared().openedURLs().empty());

    // The alert's OK opens the settings URL and takes the screen off the navigation stack, while
    // its page number stays.
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    finishAnimations();
    EXPECT_THAT(Application::shared().openedURLs(), ::testing::ElementsAre(Application::OpenSettingsURLString));
    EXPECT_FALSE(onStack()) << "the screen left the navigation stack";
    EXPECT_EQ(page(), refusal.page);
}

// Location is refused through the prompt's answer, the microphone and camera through the device
// not granting them. In the camera case the microphone is already authorized, so page 1 passes.
INSTANTIATE_TEST_SUITE_P(Permissions, SixPageRefusedPermissionTest,
    ::testing::Values(SixPageRefusal { "location", 0, [](Device& d) { d.locationAnswer = platform::device::LocationAuthorization::Denied; }, ZMSDKSetupViewController::locationMessage },
        SixPageRefusal { "microphone", 1, [](Device& d) { d.grantsMicrophone = false; }, ZMSDKSetupViewController::microphoneMessage },
        SixPageRefusal { "camera", 2, [](Device& d) { d.microphoneAuthorization = Authorization::Authorized; d.grantsCamera = false; }, ZMSDKSetupViewController::cameraMessage }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SixPageTest, ASecondPressWhileAPermissionIsAskedStartsNothingNew)
{
    // The camera is allowed but the microphone is not yet, so page 1's press waits for the
    // microphone prompt's answer.
    openScreen([](Device& d) { d.cameraAuthorization = Authorization::Authorized; }, true);
    pressUntilPage(1);
    press();
    // From this press until the answer, the step is in progress. The two presses that follow must
    // neither ask again nor skip a page.
    EXPECT_TRUE(screen->isWaitingForStep());
    press();
    press();
    ASSERT_TRUE(runUntil([&] { return !screen->isWaitingForStep(); }));
    settle();
    // settle ran after the wait, so a second page change would already show here.
    EXPECT_EQ(page(), 2) << "one answer, one page";
    EXPECT_EQ(directions(), pageText(2));
}

// MARK: Name page

TEST_F(SixPageTest, ANewDeviceIsSignedUpWithoutAnAgreementItWasNeverAskedFor)
{
    openCardPage();
    EXPECT_EQ(directions(), pageText(4));
    // One sign-in attempt and one account creation: the device's account did not exist before.
    EXPECT_EQ(requestCount("GET", "authenticate"), 1u);
    ASSERT_EQ(requestCount("POST", "customers"), 1u);
    auto signIn = simulator().lastRequest("GET", "authenticate");
    ASSERT_TRUE(signIn);
    // Sign-in sends the device email and the device-account password from the settings as headers.
    EXPECT_EQ(signIn->header("X-CustomerEmail"), deviceEmail);
    EXPECT_EQ(signIn->header("X-CustomerPassword"), devicePassword) << "the settings' device-account password";
    auto body = simulator().lastRequest("POST", "customers")->json();
    ASSERT_TRUE(body);
    // NE lets an absent field pass as well as false; only true fails.
    EXPECT_NE((*body)["agreed_to_terms"], Json(true)) << "this screen has no terms page";
    // The simulator's store holds the new account with the first name typed on page 3.
    auto account = simulator().store().customerWithEmail(deviceEmail);
    ASSERT_TRUE(account);
    EXPECT_EQ(account->attributes.value("first_name", ""), "Ada");
    // The screen keeps the very object that became the current customer.
    EXPECT_EQ(screen->customer(), ZMCustomer::currentCustomer());
    EXPECT_FALSE(log().contains(devicePassword)) << "the password is never logged";
}

TEST_F(SixPageTest, AnExistingDeviceAccountSignsInKeepsItsConsentAndTakesTheTypedName)
{
    // Puts the device's account in the simulator first, so page 3 signs in rather than signing up.
    addDeviceAccount();
    openCardPage();
    EXPECT_EQ(requestCount("GET", "authenticate"), 1u);
    EXPECT_EQ(requestCount("POST", "customers"), 0u) << "no account is created";
    EXPECT_EQ(screen->customer(), ZMCustomer::currentCustomer());
    // The name typed on page 3 replaces the account's first name.
    EXPECT_EQ(screen->customer()->firstName(), "Ada");
    EXPECT_EQ(screen->customer()->agreedToTerms(), true) << "the consent the user gave before stays";
}

TEST_F(SixPageTest, AMissingNameOrAFailingNetworkAsksForTheFirstName)
{
    struct Case {
        const char* name;
        const char* typed;
        bool networkDown;
    };
    // The screen is opened directly, because openCardPage would already press past page 3.
    openScreen(everythingAllowed, true);
    for (long next : { 1, 2, 3 })
        pressUntilPage(next);
    // Both cases run in order on one screen. First an empty name, then a typed name with sign-in
    // and account creation both failing with status 500.
    for (auto [name, typed, networkDown] : { Case { "no name", "", false }, Case { "network down", "Ada", true } }) {
        SCOPED_TRACE(name);
        if (networkDown) {
            simulator().setFault("GET", "authenticate", servicesim::Fault::withStatus(500));
            simulator().setFault("POST", "customers", servicesim::Fault::withStatus(500));
        }
        // Each round clears the field so text does not carry over. In the empty-name case nothing
        // is typed after clearing.
        ASSERT_TRUE(Driver::clear("sixPageFormField"));
        if (*typed) {
            ASSERT_TRUE(Driver::type("sixPageFormField", typed));
        }
        press();
        waitForAlert(ZMSDKSetupViewController::firstNameMessage);
        EXPECT_EQ(alertTitle(), "Sorry");
        EXPECT_EQ(page(), 3);
        EXPECT_EQ(directions(), pageText(3));
        // An empty name fails before any request. In the network case there is exactly one attempt
        // of each before the alert.
        EXPECT_EQ(requestCount("GET", "authenticate"), networkDown ? 1u : 0u);
        EXPECT_EQ(requestCount("POST", "customers"), networkDown ? 1u : 0u);
        // Dismissing the alert leaves page 3 ready for the next round.
        ASSERT_TRUE(Driver::pressAlertButton("OK"));
    }
    // The network back: the same page goes on.
    simulator().clearFaults();
    // With the faults gone, the name still typed signs up and page 4 follows.
    pressUntilPage(4);
}

TEST_F(SixPageTest, ASecondPressDuringTheSignInStartsNoSecondSignIn)
{
    openScreen(everythingAllowed, true);
    for (long next : { 1, 2, 3 })
        pressUntilPage(next);
    ASSERT_TRUE(Driver::type("sixPageFormField", "Ada"));
    press();
    // The second press comes while sign-in is still running, so it must start nothing new.
    press();
    ASSERT_TRUE(runUntil([&] { return page() == 4; }));
    // This press on page 4 has no card to use, so it brings up the credit-card alert checked
    // below.
    press();
    // Draining makes sure a late second sign-in or account creation would have been counted.
    drainBackEnd();
    EXPECT_EQ(requestCount("GET", "authenticate"), 1u);
    EXPECT_EQ(requestCount("POST", "customers"), 1u);
    EXPECT_EQ(page(), 4) << "an empty card field on the card page";
    EXPECT_EQ(alertMessage(), ZMSDKSetupViewController::creditCardMessage);
}

// MARK: Card page

TEST_F(SixPageTest, AnAcceptedCardEndsOnTheCustomerAndLeadsToTheLastPage)
{
    openCardPage();
    // goodCard comes from the fixture and is accepted by the simulated card service.
    enterCard(goodCard);
    press();
    // The second press comes while the card is being tokenised.
    press();
    ASSERT_TRUE(runUntil([&] { return page() == 5 || alertMessage().has_value(); }));
    // Any second token or update request would have arrived before the counts below.
    drainBackEnd();
    EXPECT_EQ(page(), 5);
    EXPECT_EQ(directions(), pageText(5));
    EXPECT_TRUE(cardViewsHidden());
    EXPECT_EQ(requestCount("POST", "/v1/tokens"), 1u) << "the second press tokenised nothing";
    EXPECT_EQ(requestCount("PUT", "customers/:id"), 1u);
    // The card's token is kept on the customer as its applePayToken.
    ASSERT_TRUE(screen->customer()->applePayToken());
    EXPECT_EQ(screen->customer(), ZMCustomer::currentCustomer());
    // The month comes from the 12/30 typed by enterCard.
    EXPECT_EQ(screen->creditCard()->expMonth(), 12u);
}

TEST_F(SixPageTest, ARefusedCardOrAFailedUpdateShowsTheCardErrorAndTheCardPageStays)
{
    openCardPage();
    struct Case {
        const char* name;
        const char* number;
        bool updateFails;
    };
    // Both cases run on the same card page. First a refused number, then a good number whose
    // customer update fails with status 500.
    for (auto [name, number, updateFails] : { Case { "refused card", mistypedCard, false }, Case { "update fails", goodCard, true } }) {
        SCOPED_TRACE(name);
        // Faults are cleared each round, so only the second case's PUT fault applies to it.
        simulator().clearFaults();
        if (updateFails)
            simulator().setFault("PUT", "customers/:id", servicesim::Fault::withStatus(500));
        platform::payments::Token old;
        old.tokenId = "tok_earlier";
        // An earlier token is put on the customer first, so the refused case can show that the
        // token is removed rather than kept.
        screen->customer()->setApplePayToken(old);
        // All three fields are cleared, so the second case's typing does not add to the first
        // case's text.
        for (auto field : { "sixPageFormField", "sixPageExpField", "sixPageCvcField" })
            ASSERT_TRUE(Driver::clear(field));
        enterCard(number);
        press();
        waitForAlert(ZMSDKSetupViewController::cardErrorMessage);
        EXPECT_EQ(alertTitle(), "Error");
        EXPECT_EQ(page(), 4);
        // Only the refused card must leave no token. After a failed update the token is left
        // unchecked.
        if (!updateFails) {
            EXPECT_FALSE(screen->customer()->applePayToken()) << "the refused card leaves no token";
        }
        EXPECT_FALSE(screen->isWaitingForStep()) << "Next may try again";
        ASSERT_TRUE(Driver::pressAlertButton("OK"));
    }
    // With the faults cleared, the good card still in the fields leads to page 5.
    simulator().clearFaults();
    pressUntilPage(5);
}

TEST_F(SixPageTest, PickingMarch2031SetsTheCardsExpiry)
{
    openCardPage();
    // Tapping the expiry field brings up the month-year picker as its input view.
    ASSERT_TRUE(Driver::tap("sixPageExpField"));
    auto picker = screen->expirationPicker();
    EXPECT_EQ(screen->expField()->inputView(), picker);
    // Picking March 2031 stores month 3 and the two-digit year 31, and the field shows "03/31".
    ASSERT_TRUE(picker->pickMonthYear(3, 2031));
    EXPECT_EQ(screen->creditCard()->expMonth(), 3u);
    EXPECT_EQ(screen->creditCard()->expYear(), 31u);
    EXPECT_EQ(screen->expField()->text(), "03/31");
    EXPECT_TRUE(screen->expField()->isValid());
}

// MARK: Apple Pay

TEST_F(SixPageTest, WithoutACardOnlyApplePayLetsTheCardPageGoOn)
{
    openCardPage();
    // With no card typed, the first press brings up the credit-card alert.
    press();
    waitForAlert(ZMSDKSetupViewController::creditCardMessage);
    EXPECT_EQ(alertTitle(), "Sorry");
    EXPECT_EQ(page(), 4);
    ASSERT_TRUE(Driver::pressAlertButton("OK"));

    // Apple Pay on a device that cannot pay: no sheet and no alert, but the choice counts.
    screen->useApplePay();
    finishAnimations();
    EXPECT_TRUE(screen->applePay());
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_FALSE(alertMessage());
    // Once Apple Pay is chosen, the press moves on without waiting, and no card is tokenised
    // because none was entered.
    press();
    EXPECT_EQ(page(), 5);
    EXPECT_EQ(directions(), pageText(5));
    EXPECT_FALSE(alertMessage());
    EXPECT_EQ(requestCount("POST", "/v1/tokens"), 0u);
}

TEST_F(SixPageTest, AnAuthorisedApplePayPaymentPutsItsTokenOnTheCustomer)
{
    // The user default and the device both allow Apple Pay, so the button shows on the card page.
    platform::foundation::UserDefaults::standard()->setObject("applePay", Json(true));
    openCardPage([](Device& d) { d.canMakePayments = true; });
    hideKeyboard();
    ASSERT_TRUE(Driver::tap("sixPageApplePayButton"));
    finishAnimations();
    auto sheet = std::dynamic_pointer_cast<PaymentAuthorizationViewController>(screen->presentedViewController());
    ASSERT_TRUE(sheet);
    // The sheet's request carries the screen's merchant identifier, and the snapshot shows the
    // sheet's payment summary line.
    EXPECT_EQ(sheet->request().merchantIdentifier, ZMSDKSetupViewController::applePayMerchantIdentifier);
    EXPECT_THAT(Driver::snapshot(), ::testing::HasSubstr("PAY acme $100.00"));

    ASSERT_TRUE(Driver::tap("Pay"));
    // Tapping Pay authorizes the payment. The wait ends when the resulting token is on the
    // customer.
    ASSERT_TRUE(runUntil([&] { return screen->customer()->applePayToken().has_value(); }));
    finishAnimations();
    EXPECT_FALSE(screen->presentedViewController()) << "the sheet is dismissed";
    EXPECT_EQ(page(), 4) << "the sheet's closing presses nothing";
    // A later press moves to page 5 and the token stays.
    press();
    EXPECT_EQ(page(), 5);
    EXPECT_TRUE(screen->customer()->applePayToken());
}

// MARK: Last page

TEST_F(SixPageTest, TheLastPageContinuesByItsSegueOnceAndThePageStays)
{
    openLastPage();
    press();
    // These direct calls come after the press has started the segue. They must not start a second
    // one, so the prep scene appears once.
    screen->nextButtonPressed();
    screen->nextButtonPressed();
    EXPECT_EQ(page(), 5);
    finishAnimations();
    // Only one prep scene is on the stack after the repeated presses.
    EXPECT_TRUE(sceneInStack("sixPagePrep"));
    auto screens = kitRoot()->childNavigationController()->viewControllers();
    EXPECT_EQ(std::count_if(screens.begin(), screens.end(), [](auto& s) { return s->storyboardId() == "sixPagePrep"; }), 1);
}

TEST_F(SixPageTest, ComingBackToTheLastPageDoesNotContinueAgainUntilTheUserPresses)
{
    openLastPage();
    press();
    // The segue completes and leaves the prep scene on the stack.
    finishAnimations();
    ASSERT_TRUE(sceneInStack("sixPagePrep"));

    // Back on the screen: its appearance presses Next on page 5, which goes nowhere.
    kitRoot()->childNavigationController()->popToViewController(screen, false);
    // Lets the screen's appearance, and its press on page 5, run before the checks.
    finishAnimations();
    EXPECT_EQ(topScreen(), screen);
    EXPECT_FALSE(sceneInStack("sixPagePrep"));
    EXPECT_EQ(page(), 5);
    EXPECT_EQ(directions(), pageText(5));

    // The user's own press still continues.
    press();
    // The user's press pushes the prep scene again.
    finishAnimations();
    EXPECT_TRUE(sceneInStack("sixPagePrep"));
}

// MARK: Call start

class SixPageCallTest : public SixPageTest {
protected:
    // The scripted doctor ignores incoming calls, so each test decides when the doctor starts the
    // call.
    servicesim::DoctorScript doctorScript() const override
    {
        servicesim::DoctorScript manual;
        manual.answer = servicesim::DoctorScript::Answer::Ignore;
        return manual;
    }

    // Every call test starts from this state: the screen open with everything allowed, a signed-in
    // customer with one saved card, a current state, and realtime running.
    void SetUp() override
    {
        SixPageTest::SetUp();
        // After a fatal failure in the base SetUp, nothing further is set up.
        if (HasFatalFailure())
            return;
        openScreen(everythingAllowed, true);
        signInNewCustomer("ada@example.com", { { "Visa", "4242" } });
        // A current state must be set; without one, the call ends at once, as
        // WithoutAStateTheRingStopsAtOnceAndNothingIsAsked shows.
        ZMLocationManager::sharedInstance()->setCurrentState("NY");
        startRealtime();
    }

    bool ringing() const
    {
        // An absent player counts as not ringing.
        auto& player = screen->ringPlayer()->ringPlayer();
        return player && player->isPlaying();
    }
    // The call requested and its doctor waiting in the channel.
    std::shared_ptr<servicesim::ScriptedDoctor> startCalling()
    {
        // Starts the call with no sender. Ringing and the ring timeout must both begin at once,
        // before any answer.
        screen->stepSix(nullptr);
        EXPECT_TRUE(ringing());
        EXPECT_TRUE(screen->isRingTimeoutRunning());
        // Waits for the transaction, for its doctor in the simulator, and for the doctor to see
        // the patient in the channel. If that never happens null is returned, so the caller's
        // ASSERT stops the test.
        bool present = runUntil([&] { return screen->transaction() && doctorOf(*screen->transaction()) && doctorOf(*screen->transaction())->patientPresent(); });
        EXPECT_TRUE(present) << "the doctor never saw the patient";
        return present ? doctorOf(*screen->transaction()) : nullptr;
    }
    // The call screen is presented by the kit root, not pushed. Anything else presented, or
    // nothing, gives null.
    std::shared_ptr<ZMCallViewController> presentedCall() const { return std::dynamic_pointer_cast<ZMCallViewController>(kitRoot()->presentedViewController()); }
};

TEST_F(SixPageCallTest, AnAcceptedCallOpensTheCallScreenOnceSevenSecondsLater)
{
    auto doctor = startCalling();
    ASSERT_TRUE(doctor);
    // The doctor's start stops the ring and the ring timeout.
    doctor->startCall();
    ASSERT_TRUE(runUntil([&] { return !screen->isRingTimeoutRunning(); }));
    EXPECT_FALSE(ringing());
    // Worked timing: 7249 ms after the start nothing is open, and the next millisecond opens the
    // call screen, so the delay is 7250 ms.
    advance(7250ms - 1ms);
    EXPECT_FALSE(screen->callView());
    advance(1ms);
    ASSERT_TRUE(screen->callView());
    EXPECT_EQ(presentedCall(), screen->callView());
    EXPECT_EQ(screen->callView()->transaction(), screen->transaction()) << "the same transaction object";

    // The doctor's start again: nothing opens a second time.
    auto first = screen->callView();
    doctor->startCall();
    // Waits until the second start has been sent, then drains so its effect has arrived.
    ASSERT_TRUE(runUntil([&] { return doctor->startCallsSent() == 2; }));
    drainBackEnd();
    // Going well past the delay again still leaves the first call screen as the only one.
    advance(7250ms + 1s);
    EXPECT_EQ(screen->callView(), first);
    EXPECT_EQ(presentedCall(), first);
}

TEST_F(SixPageCallTest, TheRingStopsAfterThirtySecondsAndALateAcceptanceOpensNothing)
{
    auto doctor = startCalling();
    ASSERT_TRUE(doctor);
    // The ring timeout is 30 s: still ringing at 29.999 s, stopped at exactly 30 s.
    advance(30s - 1ms);
    EXPECT_TRUE(ringing());
    advance(1ms);
    settle();
    EXPECT_FALSE(ringing());
    EXPECT_FALSE(screen->isRingTimeoutRunning());
    EXPECT_EQ(topScreen(), screen) << "no other screen follows";

    // A start after the timeout is answered with a client-end_call event instead of opening the
    // call.
    doctor->startCall();
    ASSERT_TRUE(runUntil([&] { return !doctor->receivedEvents("client-end_call").empty(); })) << "the doctor hears that the attempt is over";
    // Going past the call screen's delay shows that nothing opens.
    advance(7250ms + 1s);
    EXPECT_FALSE(screen->callView());
    EXPECT_FALSE(presentedCall());
}

TEST_F(SixPageCallTest, WithoutAStateTheRingStopsAtOnceAndNothingIsAsked)
{
    // With no current state, stepSix ends the call before sending any request.
    ZMLocationManager::sharedInstance()->setCurrentState(std::nullopt);
    screen->stepSix(nullptr);
    EXPECT_TRUE(screen->callEnded());
    settle();
    EXPECT_FALSE(ringing());
    EXPECT_FALSE(screen->isRingTimeoutRunning());
    // Draining makes sure a transaction request would have been counted.
    drainBackEnd();
    EXPECT_EQ(requestCount("POST", "customer_transactions"), 0u);
    EXPECT_EQ(topScreen(), screen) << "no other screen follows";
}

TEST_F(SixPageCallTest, AFailedRequestStopsTheRingThreeSecondsLater)
{
    // The transaction request fails with 500. The call ends, but the ring goes on for exactly 3 s
    // more.
    simulator().setFault("POST", "customer_transactions", servicesim::Fault::withStatus(500));
    screen->stepSix(nullptr);
    ASSERT_TRUE(runUntil([&] { return screen->callEnded(); }));
    advance(3s - 1ms);
    EXPECT_TRUE(ringing());
    advance(1ms);
    EXPECT_FALSE(ringing());
    EXPECT_FALSE(screen->isRingTimeoutRunning());
    EXPECT_EQ(topScreen(), screen) << "no other screen follows";
    EXPECT_FALSE(alertMessage());
}

TEST_F(SixPageCallTest, APaymentProblemShutsTheCallDownOnceAfterOneSecond)
{
    // A 400 with an error text is a payment problem. The call ends and the ring goes on, then 1 s
    // later the shutdown dismisses the kit.
    simulator().setFault("POST", "customer_transactions", servicesim::Fault::withStatus(400, Json { { "error", "Your card was declined." } }));
    screen->stepSix(nullptr);
    ASSERT_TRUE(runUntil([&] { return screen->callEnded(); }));
    EXPECT_TRUE(ringing()) << "the ring goes on until the shutdown";
    EXPECT_FALSE(alertMessage()) << "the message is not shown";
    advance(1s - 1ms);
    EXPECT_TRUE(onStack());
    advance(1ms);
    finishAnimations();
    EXPECT_FALSE(ringing());
    EXPECT_FALSE(onStack());
    EXPECT_FALSE(kitRoot()) << "the dismissal closes the kit";

    // A second shutdown finds nothing left to end.
    auto doctorSide = requestLines().size();
    screen->shutdownCall();
    finishAnimations();
    EXPECT_FALSE(hostRoot()->presentedViewController());
    EXPECT_EQ(requestLines().size(), doctorSide);
}

TEST_F(SixPageCallTest, AShutdownUnderAHostsModalClosesTheKitAndTheModalWithIt)
{
    auto doctor = startCalling();
    ASSERT_TRUE(doctor);
    // A screen of the host's own is presented over the kit screen. The shutdown must close the
    // whole kit, and the screen over it goes with it.
    auto cover = std::make_shared<platform::ui::ViewController>();
    cover->setTitle("Host's screen");
    screen->presentViewController(cover, false);
    finishAnimations();
    ASSERT_TRUE(cover->presentingViewController());

    screen->shutdownCall();
    finishAnimations();
    EXPECT_FALSE(kitRoot()) << "the kit closes, not only the host's screen over it";
    EXPECT_FALSE(hostRoot()->presentedViewController());
    EXPECT_FALSE(cover->presentingViewController());
}

TEST_F(SixPageCallTest, AShutdownRunTwiceEndsTheRequestedCallOnce)
{
    auto doctor = startCalling();
    ASSERT_TRUE(doctor);
    ASSERT_TRUE(screen->transaction());
    // Both shutdowns run before any animation ends.
    screen->shutdownCall();
    screen->shutdownCall();
    finishAnimations();
    EXPECT_FALSE(ringing());
    EXPECT_FALSE(kitRoot()) << "the dismissal closes the kit";

    // The doctor answers the ending with its own, on which the kit leaves the channel: the kit
    // sent whatever it had sent before its leaving reaches the doctor.
    ASSERT_TRUE(runUntil([&] { return !doctor->patientPresent(); }));
    // The doctor has left the channel, and it received a single end-call event from the two
    // shutdowns.
    EXPECT_EQ(doctor->receivedEvents("client-end_call").size(), 1u);
}

}
}
