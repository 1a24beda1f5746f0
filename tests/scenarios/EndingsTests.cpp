/*
 * Checks one race on a short visit: the doctor ends the call and the patient taps End Call
 * straight after. Any alert that appears is answered with its last button until the final screen
 * is on top. The test then checks that the navigation stack holds exactly one final screen and
 * that no feedback screen came up. It also checks that the log shows no refused or overlapping
 * presentation.
 */
#include "RoadTest.h"

#include "Platform/ui/Alert.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/NavigationController.h"
#include "ZumiSDK/ZMSDKFeedbackViewController.h"
#include "ZumiSDK/ZMSDKFinalViewController.h"

#include <gmock/gmock.h>

namespace roadtest {
namespace {

using platform::ui::Alert;
using platform::ui::Driver;

class Endings : public RoadTest { };

// A short visit that the doctor and the patient end at the same moment: the kit moves on to its
// final screen once and dismisses the call screen once.
TEST_F(Endings, BothEndsOfAShortVisitTogetherLeadToTheFinalScreenOnce)
{
    auto wait = onboardToWaiting();
    ASSERT_TRUE(wait);
    auto call = acceptedCall(wait);
    ASSERT_TRUE(call);
    auto transaction = call->transaction();
    visit(*call, 10);

    doctorOf(*transaction)->endCall();
    auto tapped = Driver::tap("End Call");
    ASSERT_TRUE(tapped) << tapped;
    if (Alert::frontAlert()) {
        ASSERT_TRUE(Driver::pressAlertButton(Alert::frontAlert()->buttonTitles().back()));
    }
    waitUntil([&] { return topSceneId() == "final"; }, "the final screen");
    // Three rounds of finishing animations and clearing alerts give a late second ending time to
    // show itself before the stack is counted.
    for (int round = 0; round < 3; ++round) {
        finishAnimations();
        while (Alert::frontAlert()) {
            ASSERT_TRUE(Driver::pressAlertButton(Alert::frontAlert()->buttonTitles().back()));
        }
    }

    EXPECT_FALSE(callScreen());
    EXPECT_FALSE(std::dynamic_pointer_cast<ZMSDKFeedbackViewController>(frontScreen())) << "no feedback after a short visit";
    auto stack = kitRoot()->childNavigationController()->viewControllers();
    // The kit root's navigation stack is scanned for final screens, because a duplicated ending
    // would push a second one.
    auto finals = std::count_if(stack.begin(), stack.end(), [](auto& screen) { return std::dynamic_pointer_cast<ZMSDKFinalViewController>(screen) != nullptr; });
    EXPECT_EQ(finals, 1);
    EXPECT_FALSE(log().contains("not performed")) << "the kit root was asked for the final screen once";
    EXPECT_FALSE(log().contains("while a presentation or dismiss is in progress"));
    EXPECT_TRUE(kitRoot()->isCloseButtonEnabled());
}

}
}
