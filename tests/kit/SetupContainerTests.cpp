/*
 * Tests the setup container. They cover the step image, moving between steps with Back and
 * setCurrentSubviewIndex, what Driver can find, and where the next button sits above a keyboard
 * and how it looks when disabled. They also cover leaving for the waiting, terms and appointment
 * screens, and how error alerts end the loading overlay. SetupContainerTest starts each test on
 * the first step through openSetup(); AppointmentSetupTest opens the appointment road itself.
 */
#include "KitScreenTest.h"

#include "Platform/ui/Animation.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Keyboard.h"
#include "ZumiSDK/ZMSDKConfirmViewController.h"
#include "ZumiSDK/ZMSDKSetupSubviewController.h"
#include "ZumiSDK/ZMSDKUserSetupSubviewController.h"

#include <filesystem>
#include <functional>
#include <gmock/gmock.h>

namespace kittest {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;

class SetupContainerTest : public KitScreenTest {
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        if (HasFatalFailure())
            return;
        setup = openSetup();
        ASSERT_TRUE(setup);
    }

    // Gives "(none)" when the step view has no image, so comparisons fail with a readable value.
    std::string stepImageName() const
    {
        auto image = setup->stepView()->image();
        return image ? image->name() : std::string("(none)");
    }

    // Shows a step and marks it done, as if its work had succeeded.
    void showCleanStep(size_t index)
    {
        // Shows the step, lets its transition finish, then clears its dirty flag so the container
        // treats the step as done.
        setup->setCurrentSubviewIndex(index, true);
        finishAnimations();
        setup->currentSubviewController()->setDirty(false);
    }

    std::shared_ptr<ZMSDKSetupContainerViewController> setup;
};

TEST_F(SetupContainerTest, TheFirstStepShowsWithItsImageAndItsOwnAppearanceCalls)
{
    EXPECT_EQ(setup->currentSubviewIndex(), 0u);
    EXPECT_EQ(stepImageName(), "step1");
    // 96 by 64 is the size of the bundled step1 image, which shows that a real file was loaded.
    EXPECT_EQ(setup->stepView()->image()->size(), (Size { 96, 64 })) << "a real image file";
    EXPECT_FALSE(setup->stepView()->isHidden());
    auto step = std::dynamic_pointer_cast<ZMSDKUserSetupSubviewController>(setup->currentSubviewController());
    ASSERT_TRUE(step);
    EXPECT_FALSE(setup->currentSubview()->isHidden());
    EXPECT_EQ(setup->currentSubview()->alpha(), 1);
    // Focus on the first-name field shows the step was prepared as the container appeared.
    EXPECT_TRUE(Driver::find("firstNameField")->isFirstResponder()) << "the step was prepared when the container appeared";
    EXPECT_TRUE(step->dirty());
    EXPECT_FALSE(kitRoot()->isCloseButtonEnabled());
    EXPECT_TRUE(setup->nextButtonEnabled()) << "the name step keeps next on";
}

TEST_F(SetupContainerTest, BackShowsThePreviousStepWithAFadeAndLeavesFromTheFirst)
{
    // Jumps straight to the card step, whose image is step2.
    setup->setCurrentSubviewIndex(1, true);
    EXPECT_EQ(stepImageName(), "step2");
    // The keyboard is put down and the animation log emptied, so the log holds only what Back
    // starts.
    hideKeyboard();
    Animation::clearLog();
    auto back = Driver::tap("Back");
    ASSERT_TRUE(back) << back << "\n" << Driver::snapshot();
    EXPECT_EQ(setup->currentSubviewIndex(), 0u);
    EXPECT_EQ(stepImageName(), "step1");
    auto& animations = Animation::log();
    // At least one transition and no zero-length animation: the image cross-dissolves and the step
    // fades in.
    EXPECT_TRUE(std::any_of(animations.begin(), animations.end(), [](auto& a) { return a.transition; })) << "the image cross-dissolves";
    EXPECT_TRUE(std::none_of(animations.begin(), animations.end(), [](auto& a) { return a.duration == platform::dispatch::Duration::zero(); }))
        << "the step fades in";
    EXPECT_TRUE(Driver::find("firstNameField")->isFirstResponder());
    hideKeyboard();

    // A second Back, now on the first step, leaves the container, so the confirm screen is on top.
    ASSERT_TRUE(Driver::tap("Back"));
    finishAnimations();
    EXPECT_TRUE(std::dynamic_pointer_cast<ZMSDKConfirmViewController>(topScreen())) << "the container left the stack";
}

TEST_F(SetupContainerTest, TheDriverFindsOnlyTheStepAPersonSees)
{
    // Every step is in the tree from the start; only the shown one is found.
    EXPECT_TRUE(Driver::find("firstNameField"));
    // The card step's title is not findable while the name step shows.
    EXPECT_FALSE(Driver::find("How would you like to pay?")) << "the card step's title, not yet shown";
    EXPECT_FALSE(Driver::find("cardNumberField"));
    setup->setCurrentSubviewIndex(1, true);
    finishAnimations();
    EXPECT_TRUE(Driver::find("How would you like to pay?"));
    EXPECT_FALSE(Driver::find("firstNameField")) << "the name step lies beneath the card step";

    // With the number pad up, "Next" is the bar's above the keyboard and the container's: the
    // container's is named by its outlet.
    ASSERT_TRUE(Driver::tap("cardNumberField"));
    // With the number pad up there are two controls titled "Next".
    EXPECT_EQ(Driver::findAll("Next").size(), 2u) << Driver::snapshot();
    // With two matches, a tap by that title does not succeed, so tests tap the container's button
    // by its outlet name.
    EXPECT_FALSE(Driver::tap("Next"));
    EXPECT_EQ(Driver::find("nextButton"), setup->nextButton());
}

TEST_F(SetupContainerTest, AStepWithoutItsImageShowsNone)
{
    // remove deletes the symlink in the resource folder, not the repository file it points to.
    std::filesystem::remove(resourceBundleFolder() / "step2.png");
    setup->setCurrentSubviewIndex(1, true);
    finishAnimations();
    EXPECT_EQ(setup->currentSubviewIndex(), 1u);
    EXPECT_FALSE(setup->stepView()->image());
}

TEST_F(SetupContainerTest, ShowingTheStepAlreadyShownChangesNothing)
{
    Animation::clearLog();
    // Showing the current index again starts no animation at all.
    setup->setCurrentSubviewIndex(0, true);
    EXPECT_TRUE(Animation::log().empty());
}

TEST_F(SetupContainerTest, TheNextButtonRisesAboveAHighKeyboardOnlyAndComesBack)
{
    hideKeyboard();
    auto button = setup->nextButton();
    auto original = setup->nextButtonOriginalFrame();
    auto superview = button->superview();
    // Turns a y in the button's superview into the coordinates used when the keyboard frames are
    // posted.
    auto keyboardTopFor = [&](double y) { return superview->convertRectToView(Rect::make(0, y, 375, 10), nullptr).y(); };

    // Room for the button at its own place.
    double lowTop = keyboardTopFor(original.maxY() + ZMSDKSetupContainerViewController::keyboardMargin + 5);
    // The keyboard top lies 5 points below the button's bottom plus the margin, so the button
    // keeps its frame.
    Driver::postKeyboardWillShow(Rect::make(0, lowTop, 375, 667 - lowTop));
    finishAnimations();
    EXPECT_EQ(button->frame(), original);

    // With the keyboard top at y 300, the button's bottom is placed keyboardMargin above it; a
    // 50-point button with a 16-point margin would land at y 234.
    double highTop = keyboardTopFor(300);
    Driver::postKeyboardWillShow(Rect::make(0, highTop, 375, 667 - highTop));
    finishAnimations();
    EXPECT_EQ(button->frame(), original.withY(300 - original.height() - ZMSDKSetupContainerViewController::keyboardMargin));

    // Hiding the keyboard puts the button back at its original frame.
    Driver::postKeyboardWillHide();
    finishAnimations();
    EXPECT_EQ(button->frame(), original);
}

TEST_F(SetupContainerTest, ADisabledNextButtonIsUnusableAtOnceAndFadedAfterAQuarterSecond)
{
    setup->setNextButtonEnabled(false);
    // The tap fails at once, before any fade has run.
    EXPECT_FALSE(Driver::tap("nextButton"));
    advance(250ms);
    // After 250 ms the button has faded to alpha 0.3.
    EXPECT_DOUBLE_EQ(setup->nextButton()->alpha(), 0.3);
    setup->setNextButtonEnabled(true);
    finishAnimations();
    EXPECT_DOUBLE_EQ(setup->nextButton()->alpha(), 1);
}

TEST_F(SetupContainerTest, NextOnACleanLastStepLeavesForTheWaitingScreen)
{
    // Step 2 is the last one; next from there leaves for the "prep" scene.
    showCleanStep(2);
    setup->pushToNext();
    finishAnimations();
    EXPECT_TRUE(sceneInStack("prep")) << topSceneId();
}

TEST_F(SetupContainerTest, AnErrorAlertEndsTheOverlayWhenTheUserTapsOK)
{
    // Both error routes are checked in turn: a plain message and an Error value.
    for (bool errorValue : { false, true }) {
        SCOPED_TRACE(errorValue ? "presentError" : "presentErrorMessage");
        setup->setIsLoading(true);
        finishAnimations();
        if (errorValue)
            setup->presentError(platform::foundation::Error { "The server is unavailable.", 503, Json::object() });
        else
            setup->presentErrorMessage("Something failed.");
        EXPECT_EQ(alertMessage(), errorValue ? "The server is unavailable." : "Something failed.");
        // The overlay stays while the alert shows and ends only on OK.
        EXPECT_TRUE(setup->isLoading()) << "the overlay stays while the alert shows";
        ASSERT_TRUE(Driver::pressAlertButton("OK"));
        finishAnimations();
        EXPECT_FALSE(setup->isLoading());
    }
}

TEST_F(SetupContainerTest, TheTermsScreenComesAndGoesAndTheContainerTakesOverAgain)
{
    showCleanStep(2);
    hideKeyboard();
    setup->setIsLoading(true);
    // The overlay is set just before terms are pushed, so the test can check that leaving the
    // container ends it.
    setup->presentTerms();
    finishAnimations();
    EXPECT_EQ(topSceneId(), "terms");
    EXPECT_FALSE(kitRoot()->isLoading()) << "leaving the container ends the overlay";
    auto original = setup->nextButtonOriginalFrame();
    // A keyboard shown while terms are on top must not move the container's button.
    Driver::postKeyboardWillShow(Rect::make(0, 200, 375, 467));
    finishAnimations();
    EXPECT_EQ(setup->nextButton()->frame(), original) << "no keyboard handling while the container is away";
    Driver::postKeyboardWillHide();

    // The close button is switched on so that the test can see the container switch it off again
    // on return.
    kitRoot()->setIsCloseButtonEnabled(true);
    auto back = Driver::tap("termsBackButton");
    ASSERT_TRUE(back) << back << "\n" << Driver::snapshot();
    finishAnimations();
    EXPECT_EQ(topScreen(), setup);
    EXPECT_EQ(setup->currentSubviewIndex(), 2u);
    // No field takes the focus on return.
    EXPECT_FALSE(Responder::currentFirstResponder()) << "the steps beneath the shown one take no focus";
    EXPECT_FALSE(kitRoot()->isCloseButtonEnabled());
    Driver::postKeyboardWillShow(Rect::make(0, 200, 375, 467));
    finishAnimations();
    // Once the container is on top again, the same keyboard moves the button.
    EXPECT_NE(setup->nextButton()->frame(), original);
}

// No SetUp of its own; each test opens the appointment road itself.
class AppointmentSetupTest : public KitScreenTest { };

TEST_F(AppointmentSetupTest, TwoStepsWithoutStepImageLeadToTheAppointmentScreen)
{
    auto setup = openSetup(true);
    ASSERT_TRUE(setup);
    // Two steps, and the step image view stays hidden.
    EXPECT_EQ(setup->setupViews().size(), 2u);
    EXPECT_TRUE(setup->stepView()->isHidden());
    setup->setCurrentSubviewIndex(1, true);
    finishAnimations();
    // The last step is marked clean, so next leaves for the appointment screen.
    setup->currentSubviewController()->setDirty(false);
    auto tapped = Driver::tap("nextButton");
    ASSERT_TRUE(tapped) << tapped;
    finishAnimations();
    EXPECT_EQ(topSceneId(), "appointment");
}

TEST_F(SetupContainerTest, AStepsOwnTextHasNoTitleAFailedOperationTheKitsErrorAndOkEndsTheOverlay)
{
    // What the user meets on the road, in order: the step's own texts come without a title, a
    // failed operation's error in the kit's error alert; one "OK" each, which ends the overlay.
    struct Case {
        const char* what;
        std::function<void()> provoke;
        std::optional<std::string> title;
        std::string message;
        bool loading;
    };
    // The cases run in order on the same screen, each continuing where the last stopped. First
    // only the first name is typed. Then the last name is added with sign-up refused. Finally the
    // faults are cleared, the step is retried, and a card the payment service refuses is entered.
    const Case cases[] = {
        { "the missing name",
            [&] {
                ASSERT_TRUE(Driver::type("firstNameField", "Ada"));
                ASSERT_TRUE(Driver::tap("nextButton"));
            },
            std::nullopt, "Please fill out your name. Our doctor would like to know what to call you.", false },
        { "a refused sign-up",
            [&] {
                simulator().setFault("POST", "customers", servicesim::Fault::withStatus(400, Json { { "errors", "Sign-ups are closed today." } }));
                ASSERT_TRUE(Driver::type("lastNameField", "Lovelace"));
                ASSERT_TRUE(Driver::tap("nextButton"));
                ASSERT_TRUE(runUntil([&] { return alertMessage().has_value(); }));
            },
            "Error", "Sign-ups are closed today.", true },
        { "a refused card",
            [&] {
                simulator().clearFaults();
                ASSERT_TRUE(Driver::tap("nextButton"));
                waitForStep(setup, 1);
                finishAnimations();
                enterCard("4000000000000002", "12/30", "123");
                waitForAlert("We had some trouble validating your card.");
            },
            std::nullopt, "We had some trouble validating your card.", true },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.provoke();
        // A failed ASSERT inside provoke returns only from the lambda, so the loop checks
        // HasFatalFailure and stops.
        if (HasFatalFailure())
            return;
        auto alert = Alert::frontAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), c.title);
        EXPECT_EQ(alert->message(), c.message);
        EXPECT_EQ(alert->buttonTitles(), std::vector<std::string> { "OK" });
        // The missing-name case never sent a request, so only the later cases show the overlay.
        EXPECT_EQ(kitRoot()->isLoading(), c.loading);
        ASSERT_TRUE(Driver::pressAlertButton("OK"));
        finishAnimations();
        EXPECT_FALSE(kitRoot()->isLoading());
    }
}

}
}
