/*
 * Exercises the kit's root view controller: the loading overlay, the close button, closing with a
 * call screen on top, unwinding to the final screen and the camera preview. It also covers
 * publisher failures, the timed interstitial and the spinner. SetUp presents the kit and keeps the
 * root and its child navigation controller, into which push places storyboard screens. Timing is
 * checked on the simulated clock with advance and finishAnimations, and animation lengths are read
 * from the animation log, which fadesOf counts by duration. Several tests repeat a request on
 * purpose to show that a second call does nothing.
 */
#include "KitScreenTest.h"

#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMCallViewController.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/video/Publisher.h"
#include "Platform/videoview/VideoView.h"
#include "ZumiSDK/ZMSDKBigSpinnerView.h"
#include "ZumiSDK/ZMSDKConfirmViewController.h"
#include "ZumiSDK/ZMSDKFinalViewController.h"

#include <fstream>
#include <gmock/gmock.h>

namespace kittest {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;

class KitRootTest : public KitScreenTest {
protected:
    void SetUp() override
    {
        KitScreenTest::SetUp();
        // A fatal failure in the base set-up leaves no window to present into.
        if (HasFatalFailure())
            return;
        root = presentKit();
        ASSERT_TRUE(root);
        // Screens are pushed into this navigation controller, not the root itself.
        navigation = root->childNavigationController();
        ASSERT_TRUE(navigation);
    }

    // A screen of the kit's storyboard by its storyboard identifier, pushed without animation.
    std::shared_ptr<ViewController> push(const std::string& identifier)
    {
        auto screen = root->storyboard()->instantiateViewControllerWithIdentifier(identifier);
        // Pushed without animation, and settle lets the push finish before the screen is returned.
        navigation->pushViewController(screen, false);
        settle();
        return screen;
    }

    // A plain view placed in the top screen's view.
    std::shared_ptr<View> slot(Rect frame)
    {
        // The frame is in the top screen's view; movePublisherOverSubview places the preview over
        // such a view.
        auto view = std::make_shared<View>(frame);
        topScreen()->view()->addSubview(view);
        return view;
    }

    size_t fadesOf(platform::dispatch::Duration duration)
    {
        size_t count = 0;
        for (auto& record : Animation::log())
            count += record.duration == duration;
        return count;
    }

    std::shared_ptr<ZMSDKViewController> root;
    std::shared_ptr<NavigationController> navigation;
};

TEST_F(KitRootTest, TheOverlayFadesInOnceCoversTheScreenAndFadesOutUntilHidden)
{
    Animation::clearLog();
    root->setIsLoading(true);
    root->setIsLoading(true);
    // The fade-in lasts 400 ms, and a second show request adds no animation.
    EXPECT_EQ(fadesOf(400ms), 1u) << "the second request does nothing";
    EXPECT_TRUE(root->isLoading());
    // The overlay covers the whole window, so it takes every touch.
    EXPECT_EQ(root->activityIndicator()->frame(), window()->bounds());
    finishAnimations();
    EXPECT_TRUE(root->isLoading());
    EXPECT_FALSE(Driver::tap("closeButton")) << "the overlay takes the touches";

    root->setIsLoading(false);
    // Hiding is a 400 ms fade, and isLoading stays true until it ends.
    EXPECT_TRUE(root->isLoading()) << "shown until the fade ends";
    advance(400ms);
    EXPECT_FALSE(root->isLoading());

    Animation::clearLog();
    root->setIsLoading(false);
    // Hiding an already hidden overlay starts no animation.
    EXPECT_EQ(Animation::log().size(), 0u) << "hiding a hidden overlay does nothing";
}

TEST_F(KitRootTest, ARequestToLoadDuringAFadeOutKeepsTheOverlay)
{
    root->setIsLoading(true);
    finishAnimations();
    root->setIsLoading(false);
    advance(200ms);
    // A show request 200 ms into the fade-out brings the overlay back to full opacity.
    root->setIsLoading(true);
    finishAnimations();
    EXPECT_TRUE(root->isLoading());
    EXPECT_EQ(root->activityIndicator()->alpha(), 1);

    root->setIsLoading(false);
    advance(100ms);
    root->setIsLoading(true);
    // Show and hide in the same turn leave the overlay hidden after the fade.
    root->setIsLoading(false);
    finishAnimations();
    EXPECT_FALSE(root->isLoading()) << "the last request counts";
}

TEST_F(KitRootTest, TheCloseButtonIsOffAtOnceAndFadesOut)
{
    Animation::clearLog();
    // Disabling with animation turns the button off at once and fades it over 250 ms.
    root->setIsCloseButtonEnabled(false, true);
    EXPECT_FALSE(root->isCloseButtonEnabled());
    EXPECT_FALSE(Driver::tap("closeButton")) << "a tap during the fade does nothing";
    EXPECT_EQ(fadesOf(250ms), 1u);
    finishAnimations();
    EXPECT_EQ(root->closeButton()->alpha(), 0);
    EXPECT_TRUE(kitRoot());

    root->setIsCloseButtonEnabled(true);
    EXPECT_TRUE(root->isCloseButtonEnabled());
    EXPECT_EQ(root->closeButton()->alpha(), 1);
    ASSERT_FALSE(Animation::log().empty());
    // Enabling without animation logs a zero-length animation and restores full opacity at once.
    EXPECT_EQ(Animation::log().back().duration, platform::dispatch::Duration::zero());
}

TEST_F(KitRootTest, TheCloseButtonClosesTheKitWithItsCallScreenAndASecondRequestDoesNothing)
{
    root->presentCall(std::make_shared<ZMTransaction>());
    finishAnimations();
    auto call = root->presentedViewController();
    ASSERT_TRUE(call);
    EXPECT_EQ(call->storyboardId(), "sdkCall");

    root->dismiss();
    // A second dismissal while the first is running must not dismiss the host's screens too.
    root->dismiss();
    finishAnimations();
    EXPECT_FALSE(hostRoot()->presentedViewController());
    EXPECT_FALSE(call->presentingViewController());
    // The host screen appears again once the kit and its call screen are gone.
    EXPECT_EQ(hostRoot()->appearState(), AppearState::Appeared);
    root->dismiss();
    finishAnimations();
    // Dismissing an already closed kit leaves the host as it is.
    EXPECT_EQ(hostRoot()->appearState(), AppearState::Appeared) << "a closed kit closes nothing else";
}

TEST_F(KitRootTest, TheCallScreenHasItsTransactionWhenItConnects)
{
    auto transaction = std::make_shared<ZMTransaction>();
    transaction->setOpenTokSessionId("1_MX4visit-session");
    root->presentCall(transaction);
    auto call = std::dynamic_pointer_cast<ZMCallViewController>(root->presentedViewController());
    ASSERT_TRUE(call);
    EXPECT_EQ(call->transaction(), transaction) << "the same transaction object";
    // The call screen connects when its view loads, which happens during presentCall.
    EXPECT_TRUE(log().contains("session id:1_MX4visit-session")) << "the call screen connects, when its view loads, to the transaction's session";
    finishAnimations();
}

TEST_F(KitRootTest, TheUnwindToTheFinalScreenRunsOnceFromTheWaitingScreen)
{
    push("ZMSDKWaitViewController");
    root->presentCall(std::make_shared<ZMTransaction>());
    finishAnimations();
    // The final screen is expected to turn this back on.
    root->setIsCloseButtonEnabled(false);

    root->unwindToSdkAndPresentFinal(nullptr);
    // Repeated unwinds and a dismissal in the same turn must still end with one final screen.
    root->unwindToSdkAndPresentFinal(nullptr);
    root->dismissViewControllerAnimated(true);
    finishAnimations();
    // Three controllers are the first screen, the waiting screen and one final screen.
    EXPECT_EQ(navigation->viewControllers().size(), 3u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZMSDKFinalViewController>(topScreen()));
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_TRUE(root->isCloseButtonEnabled()) << "the final screen turns the close button on";
    EXPECT_TRUE(log().contains("waitToFinalSegue not performed"));
}

TEST_F(KitRootTest, ThePreviewFadesInOverASlotSlidesToTheNextAndFadesAgainAfterLeaving)
{
    auto preview = platform::video::videoView(*root->publisher());
    EXPECT_EQ(root->publisher()->name(), "myCamera");
    // The preview view is made on first use and is not in any window until it is moved.
    EXPECT_FALSE(preview->window()) << "made on first use, out of view";

    auto first = slot(Rect::make(40, 100, 120, 160));
    root->movePublisherOverSubview(first);
    EXPECT_EQ(preview->superview(), root->view());
    // The preview is the root view's last subview, so it lies in front of the screens.
    EXPECT_EQ(root->view()->subviews().back(), preview) << "in front";
    EXPECT_EQ(preview->frame(), Rect::make(40, 100, 120, 160));
    finishAnimations();
    EXPECT_EQ(preview->alpha(), 1);

    auto second = slot(Rect::make(200, 300, 100, 100));
    Animation::clearLog();
    root->movePublisherOverSubview(second);
    EXPECT_EQ(preview->frame(), Rect::make(200, 300, 100, 100));
    ASSERT_EQ(Animation::log().size(), 1u);
    // Moving between slots is one 400 ms animation.
    EXPECT_EQ(Animation::log().front().duration, 400ms);

    root->disablePublisherView();
    advance(250ms);
    // Disabling fades the preview out over 250 ms, then removes it from its superview.
    EXPECT_FALSE(preview->superview());
    EXPECT_TRUE(root->publisher()) << "the publisher stays";

    // Moving again after disabling puts the preview back in view.
    root->movePublisherOverSubview(first);
    EXPECT_EQ(preview->superview(), root->view());
    EXPECT_EQ(preview->frame(), Rect::make(40, 100, 120, 160));
}

TEST_F(KitRootTest, MovingThePreviewWhileItFadesOutKeepsItInView)
{
    auto place = slot(Rect::make(40, 100, 120, 160));
    root->movePublisherOverSubview(place);
    finishAnimations();
    root->disablePublisherView();
    advance(100ms);
    // A move 100 ms into the fade-out cancels the removal.
    root->movePublisherOverSubview(place);
    finishAnimations();
    EXPECT_EQ(platform::video::videoView(*root->publisher())->superview(), root->view());
    EXPECT_EQ(platform::video::videoView(*root->publisher())->alpha(), 1);
}

TEST_F(KitRootTest, APublisherFailureShowsTheErrorAndReturnsToTheLastInterstitial)
{
    // The alert text is taken from the error's "message".
    platform::foundation::Error error { "com.opentok", 1500, Json { { "message", "The camera could not start." } } };
    root->publisherDidFailWithError(*root->publisher(), error);
    EXPECT_EQ(alertMessage(), "The camera could not start.");
    // With only the first screen in the stack there is nothing to go back to.
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "no interstitial: the stack stays";
    ASSERT_TRUE(Driver::pressAlertButton("OK"));

    ASSERT_TRUE(Driver::tap("Get Started"));
    finishAnimations();
    push("ZMSDKWaitViewController");
    root->publisherDidFailWithError(*root->publisher(), error);
    finishAnimations();
    // From the waiting screen the kit returns to the interstitial, leaving two controllers.
    EXPECT_TRUE(std::dynamic_pointer_cast<ZMSDKConfirmViewController>(topScreen()));
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

TEST_F(KitRootTest, TheInterstitialMovesOnFourSecondsAfterItAppeared)
{
    ASSERT_TRUE(Driver::tap("Get Started"));
    finishAnimations();
    auto intro = std::dynamic_pointer_cast<ZMSDKConfirmViewController>(topScreen());
    ASSERT_TRUE(intro);
    EXPECT_TRUE(root->isCloseButtonEnabled()) << "the scene shows the close button";
    // At 3 s the interstitial is still shown with its segue scheduled.
    advance(3s);
    EXPECT_EQ(topScreen(), intro);
    EXPECT_TRUE(intro->isSegueScheduled());
    advance(1s);
    EXPECT_FALSE(intro->isSegueScheduled()) << "the segue ran at 4 s";
    finishAnimations();
    EXPECT_TRUE(std::dynamic_pointer_cast<ZMSDKSetupContainerViewController>(topScreen()));
}

TEST_F(KitRootTest, TheInterstitialMovesOnOnceWhenItAppearsAgainAndNotAtAllFromAClosedKit)
{
    ASSERT_TRUE(Driver::tap("Get Started"));
    finishAnimations();
    auto intro = topScreen();
    advance(1s);
    // Covering the interstitial for 1 s and uncovering it makes it appear again.
    navigation->pushViewController(std::make_shared<ViewController>(), false);
    settle();
    advance(1s);
    navigation->popViewControllerAnimated(false);
    settle();
    // Still shown 3 s after appearing again, so the timer restarted rather than continuing from
    // the first appearance.
    advance(3s);
    EXPECT_EQ(topScreen(), intro) << "appearing again starts the 4 s anew";
    advance(2s);
    finishAnimations();
    // Three controllers: the first screen, the interstitial and one setup screen, so only one
    // segue ran.
    EXPECT_EQ(navigation->viewControllers().size(), 3u) << "one segue";

    navigation->popViewControllerAnimated(false);
    finishAnimations();
    ASSERT_EQ(topScreen(), intro);
    ASSERT_TRUE(Driver::tap("closeButton"));
    // Closing the kit while the interstitial is shown must cancel its scheduled segue.
    advance(4s);
    finishAnimations();
    EXPECT_FALSE(kitRoot());
    EXPECT_EQ(navigation->viewControllers().size(), 2u) << "no segue from a closed kit";
}

TEST_F(KitRootTest, TheSpinnerAddsItsEndlessRotationOnce)
{
    auto spinner = std::make_shared<ZMSDKBigSpinnerView>();
    spinner->layoutIfNeeded();
    spinner->setNeedsLayout();
    // A second layout pass must not add the rotation again, so exactly one animation key remains.
    spinner->layoutIfNeeded();
    EXPECT_EQ(spinner->layer().animationKeys(), std::vector<std::string> { "rotationAnimation" });
    auto* rotation = spinner->layer().animationForKey("rotationAnimation");
    ASSERT_TRUE(rotation);
    EXPECT_EQ(rotation->keyPath, "transform.rotation.z");
    EXPECT_DOUBLE_EQ(rotation->toValue.get<double>(), 2 / 3.141592653589793);
    EXPECT_EQ(rotation->duration, 300ms);
    EXPECT_TRUE(rotation->cumulative);
    // A repeat count above 3e38 keeps the rotation running for the life of the view.
    EXPECT_GT(rotation->repeatCount, 3e38);
}

TEST_F(KitRootTest, TheIntroductionShowsTheCameraPreviewInItsSlotAndHandsItToTheWaitingScreen)
{
    // Every interstitial of the storyboard names its camera slot.
    std::ifstream file(resourceBundleFolder() / "ZumiSDK.storyboard");
    // The storyboard is JSON; each interstitial scene must declare a "cameraView" outlet.
    auto board = Json::parse(file);
    for (auto& scene : board["scenes"]) {
        if (scene["class"] == "ZMSDKConfirmViewController") {
            SCOPED_TRACE(scene["id"].get<std::string>());
            EXPECT_TRUE(scene.contains("outlets") && scene["outlets"].contains("cameraView"));
        }
    }

    ASSERT_TRUE(Driver::tap("Get Started"));
    auto intro = std::dynamic_pointer_cast<ZMSDKConfirmViewController>(topScreen());
    ASSERT_TRUE(intro);
    ASSERT_TRUE(intro->cameraView());
    auto preview = platform::video::videoView(*root->publisher());
    EXPECT_EQ(preview->superview(), root->view());
    // The preview sits over the interstitial's camera slot at once, before its fade-in ends.
    EXPECT_EQ(preview->frame(), Rect::make(20, 20, 64, 64)) << "over the slot";
    finishAnimations();
    EXPECT_EQ(preview->alpha(), 1);
    EXPECT_THAT(Driver::snapshot(), ::testing::HasSubstr("camera front"));

    // The waiting screen takes the preview over to its own slot as it is about to appear (later,
    // its call request may lead it on and take the preview away).
    advance(4s);
    finishAnimations();
    push("ZMSDKWaitViewController");
    EXPECT_EQ(preview->superview(), root->view());
    // The waiting screen moves the preview to its own slot as it is about to appear, before any
    // animation is finished.
    EXPECT_EQ(preview->frame(), Rect::make(67, 60, 240, 240));
}

}
}
