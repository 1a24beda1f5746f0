/*
 * Drives one whole visit through the kit against the simulated back end. The road runs from
 * onboarding to the ringing wait screen, through an accepted call and a 65-second visit, to the
 * doctor's end. The feedback screen is then filled in, the push question is declined, and the kit
 * is closed from the final screen. Afterwards the test reads the simulator's store for the
 * customer, the single card, the single transaction and the feedback written onto it.
 */
#include "RoadTest.h"

#include "Classes/Models/ZMDoctor.h"
#include "Platform/interface/StarRatingView.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/LayoutConstraint.h"
#include "Platform/ui/Driver.h"
#include "ZumiSDK/ZMSDKFeedbackViewController.h"

#include <gmock/gmock.h>

namespace roadtest {
namespace {

using platform::ui::Alert;
using platform::ui::Driver;
using ::testing::HasSubstr;

class CallRoad : public RoadTest { };

TEST_F(CallRoad, FromStartUpThroughAVisitAndFeedbackToTheKitClosing)
{
    auto wait = onboardToWaiting();
    ASSERT_TRUE(wait);
    // The close button stays disabled while the wait screen rings. It is checked enabled again
    // once the final screen is reached, just before the kit is closed.
    EXPECT_FALSE(kitRoot()->isCloseButtonEnabled()) << "no closing the kit while it rings";
    EXPECT_TRUE(wait->ringPlayer()) << "the ring player";

    auto call = acceptedCall(wait);
    ASSERT_TRUE(call);
    auto transaction = call->transaction();
    ASSERT_TRUE(transaction);
    // EXPECT_EQ on the shared pointers compares identity, so the call screen must hold the very
    // transaction object the wait screen got, not an equal copy.
    EXPECT_EQ(transaction, wait->transaction()) << "one transaction travels by reference";
    EXPECT_THAT(screenText(), HasSubstr(*transaction->doctor()->name()));

    // The visit lasts over a minute. In the Endings test a 10-second visit ends with no feedback
    // screen, while here the feedback screen must follow the doctor's end.
    visit(*call, 65);
    EXPECT_TRUE(Alert::visibleAlerts().empty()) << screenText();

    // The doctor ends the visit.
    doctorOf(*transaction)->endCall();
    waitUntil([&] { return alertMessage() == "Thank you for your call."; }, "the end of the visit");
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    finishAnimations();
    auto feedback = std::dynamic_pointer_cast<ZMSDKFeedbackViewController>(frontScreen());
    ASSERT_TRUE(feedback) << screenText();
    EXPECT_EQ(feedback->transaction(), transaction);
    EXPECT_THAT(screenText(), HasSubstr(*transaction->doctor()->name()));

    // The rating goes through the star view as a user would set it, which is what the next
    // button's alpha check below depends on.
    ASSERT_TRUE(feedback->starRating()->rateAsUser(5));
    finishAnimations();
    EXPECT_EQ(feedback->nextButton()->alpha(), 1.0) << "the first rating reveals the next button";
    ASSERT_TRUE(Driver::tap("reasonsCheckbox"));
    finishAnimations();
    // Ticking the reasons checkbox animates the reasons field open, so its height constraint is
    // read only after the animations finish, and must then be 90.
    EXPECT_EQ(feedback->reasonsFieldHeight()->constant(), 90);
    ASSERT_TRUE(Driver::type("reasonsField", "Quick and kind."));
    ASSERT_TRUE(Driver::pressReturn());
    ASSERT_TRUE(Driver::tap("recommendationsCheckbox"));
    finishAnimations();
    ASSERT_TRUE(Driver::type("recommendationsField", "Nothing, thank you."));
    ASSERT_TRUE(Driver::pressReturn());
    finishAnimations();
    // The tap result is kept so that a failed tap prints both the driver's result and the screen
    // text.
    auto tapped = Driver::tap("nextButton");
    ASSERT_TRUE(tapped) << tapped << "\n" << screenText();
    waitForAlert("We want you to get better and stay better - to do that, we'd like to keep you connected with push notifications.");
    ASSERT_TRUE(Driver::pressAlertButton("Not Now"));
    waitUntil([&] { return topSceneId() == "final"; }, "the final screen");
    finishAnimations();
    EXPECT_FALSE(callScreen()) << "the call screen is dismissed with the feedback screen above it";
    EXPECT_THAT(screenText(), HasSubstr("Your visit is complete"));
    EXPECT_TRUE(kitRoot()->isCloseButtonEnabled());
    ASSERT_TRUE(Driver::tap("closeButton"));
    finishAnimations();
    EXPECT_FALSE(kitRoot()) << "the kit is gone";

    // The back end holds the customer, one card, the visit ended with its rating and comments.
    auto customer = simulator().store().customerWithEmail(deviceEmail);
    ASSERT_TRUE(customer);
    EXPECT_EQ(customer->attributes.value("first_name", ""), "Ada");
    EXPECT_EQ(customer->attributes["agreed_to_terms"], true);
    ASSERT_EQ(customer->cards.size(), 1u);
    EXPECT_EQ(customer->cards[0].value("last4", ""), "4242");
    auto transactions = simulator().store().transactions();
    ASSERT_EQ(transactions.size(), 1u);
    EXPECT_EQ(transactions[0].customerId, customer->id);
    // The stored transaction may still have null feedback when the kit closes. The test waits
    // until the feedback is set before reading the rating, experience and explanation from it.
    waitUntil([&] { return !simulator().store().transactions()[0].feedback.is_null(); }, "the rating on the back end");
    auto stored = simulator().store().transactions()[0];
    EXPECT_EQ(stored.feedback["rating"], 5);
    EXPECT_EQ(stored.feedback["experience"], "Quick and kind.");
    EXPECT_EQ(stored.feedback["explanation"], "Nothing, thank you.");
}

}
}
