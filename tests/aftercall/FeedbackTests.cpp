/*
 * These tests cover the feedback screen shown after a call: what it shows, how the star rating
 * picks its answer text, what is sent to the simulator's back end and where the screen leads
 * afterwards. FeedbackTest adds a placeholder image to the host bundle and a stored transaction
 * for the signed-in customer. Each test builds the screen from the kit's storyboard and drives it
 * through Driver, the star view and the screen's own setters. A submission is observed as a PUT to
 * customer_transactions/:id and as what the store keeps. The way out is read from the top of the
 * navigation stack and the home screen's unwind count after transitions finish.
 */
#include "AfterCallTest.h"

#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMFeedbackVC.h"
#include "Classes/UX/Controllers/ZMSocialViewController.h"
#include "Platform/interface/RemoteImageView.h"
#include "Platform/interface/StarRatingView.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/ScrollView.h"
#include "Platform/ui/TextView.h"

#include <fstream>
#include <gmock/gmock.h>

namespace aftercall {
namespace {

using namespace platform;
using platform::ui::Driver;
using testing::ElementsAre;

const char* const photoUrl = "https://photos.example.com/hopper.jpg";

class FeedbackTest : public AfterCallTest {
protected:
    void SetUp() override
    {
        AfterCallTest::SetUp();
        // This writes a small file named Doctor.jpg into the host bundle. The placeholder test
        // expects an image of that name whenever the doctor has no usable photo.
        std::ofstream(hostBundleFolder() / "Doctor.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4) << "JFIF";
        long customerId = *customer->customerId();
        // The id is taken from the store's next id and the record is inserted within one withData
        // call. This makes showFeedback's transaction match the record that the back end updates
        // on a PUT.
        transactionId = simulator().store().withData([&](servicesim::StoreData& data) {
            servicesim::Transaction record;
            record.id = data.nextTransactionId++;
            record.customerId = customerId;
            data.transactions[record.id] = record;
            return record.id;
        });
        // Registered: no push prompt unless a test asks for one.
        ui::Application::shared().setRegisteredForRemoteNotifications(true);
    }

    // The screen's transaction uses the stored record's id. A null doctor leaves the "doctor" key
    // out altogether, which is the third case of the placeholder test.
    std::shared_ptr<ZMFeedbackVC> showFeedback(Json doctor = Json { { "name", "Dr. Grace Hopper" }, { "profile_photo", { { "url", photoUrl } } } })
    {
        Json dictionary { { "id", transactionId }, { "session_id", "1_MX4sim" } };
        if (!doctor.is_null())
            dictionary["doctor"] = doctor;
        transaction = ZMTransaction::newWithDictionary(dictionary);
        auto screen = storyboard()->instantiateViewControllerWithIdentifier<ZMFeedbackVC>("ZMFeedbackVC");
        // The transaction is set before the push, so the screen has it when it first appears.
        screen->setTransaction(transaction);
        pushScreen(screen);
        return screen;
    }

    // An ASSERT inside these helpers returns only from the helper; the calling test goes on after
    // a failed rating or tap.
    static void rate(const std::shared_ptr<ZMFeedbackVC>& screen, double rating) { ASSERT_TRUE(screen->starRating()->rateAsUser(rating)); }
    static void finish(const std::shared_ptr<ZMFeedbackVC>& screen) { ASSERT_TRUE(Driver::tap(screen->finishButton())) << Driver::snapshot(); }

    // What the back end keeps as the call's feedback.
    Json storedFeedback()
    {
        return simulator().store().withData([&](servicesim::StoreData& data) { return data.transactions[transactionId].feedback; });
    }
    // count is a total of matching requests since the simulator's requests were last cleared, not
    // a number of new ones, so loops pass a running total.
    bool waitForFeedback(size_t count) { return waitForRequests("PUT", "customer_transactions/:id", count); }

    long transactionId { 0 };
    std::shared_ptr<ZMTransaction> transaction;
};

TEST_F(FeedbackTest, ShowsTheDoctorAndHidesTheCommentsUntilARating)
{
    auto screen = showFeedback();
    // Showing a doctor with a photo URL loads that URL and gives it to the image view.
    EXPECT_THAT(photoLoads(), testing::Contains(photoUrl));
    EXPECT_EQ(screen->doctorImage()->imageURL(), photoUrl);
    EXPECT_EQ(screen->titleLabel()->text(), "Dr. Grace Hopper");
    EXPECT_EQ(screen->titleLabel()->frame(), ui::Rect::make(0, 40, 375, 40));
    EXPECT_FALSE(navigation->isNavigationBarHidden());
    EXPECT_TRUE(screen->navigationItem().hidesBackButton());
    // Until a rating is given, the comments area has alpha 0 and Finish is disabled.
    EXPECT_EQ(screen->scrollView()->alpha(), 0);
    EXPECT_FALSE(screen->finishButton()->isEnabled());
    // Showing the screen tracks "feedback screen" exactly once, and one such call carries this
    // transaction's id as a string.
    EXPECT_THAT(trackedValues("feedback screen"), testing::SizeIs(1));
    auto records = analytics().callsTo("product");
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](auto& call) {
        return call.operation == "track" && call.arguments.at(0) == "feedback screen" && call.arguments.at(1).value("customer_transaction_id", "") == std::to_string(transactionId);
    }));
}

TEST_F(FeedbackTest, ATransactionHandedOverAsAnAssociatedValueIsTheVisit)
{
    auto visit = ZMTransaction::newWithDictionary(Json { { "id", transactionId }, { "doctor", { { "name", "Dr. Ada Yonath" } } } });
    auto screen = storyboard()->instantiateViewControllerWithIdentifier<ZMFeedbackVC>("ZMFeedbackVC");
    screen->setAssociatedValue(ZMFeedbackVC::transactionKey, visit);
    pushScreen(screen);
    EXPECT_EQ(screen->transaction(), visit);
    EXPECT_EQ(screen->titleLabel()->text(), "Dr. Ada Yonath");
    rate(screen, 1);
    finish(screen);
    ASSERT_TRUE(waitForFeedback(1));
    EXPECT_EQ(storedFeedback()["rating"], 1.0);
}

TEST_F(FeedbackTest, WithoutAPhotoTheDoctorPlaceholderShows)
{
    // There are three doctors without a usable photo: no photo, an empty photo URL, and no doctor
    // at all. Each shows the bundle's placeholder, and none of them loads a photo.
    for (const Json& doctor : { Json { { "name", "Dr. Grace Hopper" } }, Json { { "name", "Dr. Grace Hopper" }, { "profile_photo", { { "url", "" } } } }, Json(nullptr) }) {
        SCOPED_TRACE(doctor.dump());
        auto screen = showFeedback(doctor);
        ASSERT_TRUE(screen->doctorImage()->image());
        EXPECT_EQ(screen->doctorImage()->image()->name(), "Doctor.jpg");
        // Popping between cases leaves the home screen alone under each new push.
        navigation->popToRootViewControllerAnimated(false);
        settle();
    }
    EXPECT_TRUE(photoLoads().empty());
}

TEST_F(FeedbackTest, EachRatingGetsItsAnswerOnce)
{
    const std::string compliments = "Thank you very much! We're glad to hear your visit went well! Any compliments we can pass on to the doc?";
    const std::string more = "Thank you! Please share more about your experience. We want to know how to make this a 5 star experience.";
    const std::string regret = "We're sorry to hear your visit didn't go as planned.  Please let us know what happened and what we can do to make it up to you.";
    auto screen = showFeedback();
    // The cases trace the bounds: 5 gets compliments, 2 up to 4.5 get the request for more, and
    // 1.5 down to 0.5 get regret.
    const std::pair<double, std::string> cases[] = { { 5, compliments }, { 4.5, more }, { 4, more }, { 3, more }, { 2, more }, { 1.5, regret }, { 1, regret }, { 0.5, regret } };
    for (auto& [rating, answer] : cases) {
        SCOPED_TRACE(rating);
        rate(screen, rating);
        EXPECT_EQ(screen->rating(), rating);
        EXPECT_EQ(screen->feedbackResponse()->text(), answer);
    }
    EXPECT_EQ(screen->scrollView()->alpha(), 1);
    EXPECT_TRUE(screen->finishButton()->isEnabled());

    // With the log cleared, a rating set directly on the screen and then cleared leaves the answer
    // text as it was and starts no animation.
    ui::Animation::clearLog();
    screen->feedbackResponse()->setText("unchanged");
    screen->setRating(0.5);
    screen->setRating(std::nullopt);
    EXPECT_EQ(screen->feedbackResponse()->text(), "unchanged");
    EXPECT_TRUE(ui::Animation::log().empty());
}

TEST_F(FeedbackTest, ARatingAboveTwoPointNineLeadsToSharingWithTheWordsAsTyped)
{
    auto screen = showFeedback();
    rate(screen, 3);
    // The leading spaces are kept: the stored experience below is the text exactly as typed.
    ASSERT_TRUE(Driver::type(screen->reasonsField(), "  The doctor listened."));
    // Return in the reasons field moves focus to recommendations; return there ends editing.
    ASSERT_TRUE(Driver::pressReturn());
    EXPECT_TRUE(screen->recommendationsField()->isFirstResponder());
    ASSERT_TRUE(Driver::pressReturn());
    EXPECT_FALSE(screen->recommendationsField()->isFirstResponder());
    EXPECT_EQ(screen->reasonsField()->text(), "  The doctor listened.");
    EXPECT_EQ(screen->recommendationsField()->text(), "");

    finish(screen);
    // While the PUT is on its way, the status bar overlay shows the submitting text; it is gone
    // once the answer has come.
    EXPECT_EQ(interface::StatusBarOverlay::status(), "Submitting your feedback...");
    ASSERT_TRUE(waitForFeedback(1));
    // The rating is stored as a floating value. An empty recommendations field is sent as "###" in
    // explanation.
    EXPECT_EQ(storedFeedback(), (Json { { "rating", 3.0 }, { "experience", "  The doctor listened." }, { "explanation", "###" } }));
    EXPECT_FALSE(interface::StatusBarOverlay::isVisible());
    finishTransitions();
    auto social = std::dynamic_pointer_cast<ZMSocialViewController>(navigation->topViewController());
    ASSERT_TRUE(social);
    EXPECT_TRUE(social->fromFeedback());
    EXPECT_EQ(social->titleLabel()->text(), "Thanks, Ada!");
    // Leading to the sharing screen does not unwind to home.
    EXPECT_EQ(home->unwinds, 0);
}

TEST_F(FeedbackTest, ARatingOfTwoAndAHalfGoesBackHome)
{
    auto screen = showFeedback();
    rate(screen, 2.5);
    finish(screen);
    ASSERT_TRUE(waitForFeedback(1));
    // Here a rating of 2.5 leads home; the sharing cases in these tests use 3 or more.
    EXPECT_EQ(storedFeedback()["rating"], 2.5);
    finishTransitions();
    EXPECT_EQ(home->unwinds, 1);
    EXPECT_EQ(navigation->topViewController(), home);
}

// The rating sent and the rating that picks the way out are one: a rating set on the screen itself
// (not through the stars) shows on the stars, is sent and leads on, whatever the stars said before.
TEST_F(FeedbackTest, TheRatingSentIsTheRatingThatLeadsOn)
{
    // For each case, starsSaid is the user's star rating, and screenSet is then set on the screen.
    // sent is what the stars, the screen and the request must all show, and toSharing is where
    // Finish must lead.
    struct Case {
        double starsSaid;
        double screenSet;
        double sent;
        bool toSharing;
    };
    // The numbers trace the rule: 2.5 over 4 goes home, 3 over 2 goes to sharing, and 9 reads back
    // as 5 everywhere and goes to sharing.
    const Case cases[] = {
        { 4, 2.5, 2.5, false },
        { 2, 3, 3, true },
        { 1, 9, 5, true },
    };
    // Requests are not cleared between cases, so the expected PUT count grows by one per case.
    size_t sent = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.screenSet);
        auto screen = showFeedback();
        rate(screen, c.starsSaid);
        screen->setRating(c.screenSet);
        EXPECT_EQ(screen->starRating()->rating(), c.sent);
        EXPECT_EQ(screen->rating(), c.sent);
        int unwindsBefore = home->unwinds;
        finish(screen);
        ASSERT_TRUE(waitForFeedback(++sent));
        EXPECT_EQ(storedFeedback()["rating"], c.sent);
        finishTransitions();
        EXPECT_EQ(std::dynamic_pointer_cast<ZMSocialViewController>(navigation->topViewController()) != nullptr, c.toSharing);
        EXPECT_EQ(home->unwinds - unwindsBefore, c.toSharing ? 0 : 1);
        navigation->popToRootViewControllerAnimated(false);
        settle();
    }
}

// A failed submission keeps the patient's words: the patient is told and may send them again.
TEST_F(FeedbackTest, AFailedSubmissionIsToldAndCanBeSentAgain)
{
    // Both replies to the failure alert are tried. Try Again must resend the same body and have it
    // stored; Not Now must send nothing more. Both replies still end on the sharing screen.
    for (bool again : { true, false }) {
        SCOPED_TRACE(again ? "Try Again" : "Not Now");
        simulator().clearRequests();
        // Requests are cleared first, so this case's counts start at zero. The retry is expected
        // to be stored, so only the first PUT may meet this 500.
        simulator().setFault("PUT", "customer_transactions/:id", servicesim::Fault::withStatus(500).limitedTo(1));
        auto screen = showFeedback();
        rate(screen, 4);
        ASSERT_TRUE(Driver::type(screen->reasonsField(), "Quick and kind"));
        screen->reasonsField()->resignFirstResponder();
        finish(screen);
        ASSERT_TRUE(waitForFeedback(1));
        ASSERT_TRUE(waitForAlert());
        EXPECT_EQ(frontAlertText(), "Feedback not sent | We couldn't send your feedback. Would you like to try again?");
        EXPECT_THAT(frontAlertButtons(), ElementsAre("Not Now", "Try Again"));
        EXPECT_EQ(navigation->topViewController(), screen);
        // The failed request's body is kept so the retry can be compared with it byte for byte as
        // JSON.
        auto sent = simulator().lastRequest("PUT", "customer_transactions/:id")->json();

        press(again ? "Try Again" : "Not Now");
        if (again) {
            ASSERT_TRUE(waitForFeedback(2));
            EXPECT_EQ(simulator().lastRequest("PUT", "customer_transactions/:id")->json(), sent);
            EXPECT_EQ(storedFeedback()["experience"], "Quick and kind");
        } else {
            // Settling first means that a late extra PUT would already be counted when the single
            // request is checked.
            settleRequests();
            EXPECT_EQ(simulator().requests("PUT", "customer_transactions/:id").size(), 1u);
        }
        finishTransitions();
        EXPECT_TRUE(std::dynamic_pointer_cast<ZMSocialViewController>(navigation->topViewController()));
        navigation->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(FeedbackTest, PushIsOfferedOnlyWhenNotRegistered)
{
    ui::Application::shared().setRegisteredForRemoteNotifications(false);
    auto screen = showFeedback();
    rate(screen, 5);
    finish(screen);
    // The prompt comes while the submission is under way.
    EXPECT_EQ(frontAlertText(), "Push Notifications | We want you to get better and stay better - to do that, we'd like to keep you connected with push notifications.");
    EXPECT_THAT(frontAlertButtons(), ElementsAre("Not Now", "Yes"));
    // The way out follows the reply even while the prompt is open.
    ASSERT_TRUE(waitForFeedback(1));
    finishTransitions();
    EXPECT_TRUE(std::dynamic_pointer_cast<ZMSocialViewController>(navigation->topViewController()));
    press("Yes");
    EXPECT_EQ(ui::Application::shared().userNotificationTypes(), 7u);
    EXPECT_EQ(ui::Application::shared().remoteNotificationRegistrationCount(), 1);
}

TEST_F(FeedbackTest, NoPushPromptWhenRegisteredOrNotWanted)
{
    for (bool registered : { true, false }) {
        SCOPED_TRACE(registered ? "registered" : "not wanted");
        ui::Application::shared().setRegisteredForRemoteNotifications(registered);
        auto screen = showFeedback();
        // In the second round the screen is told the user won't enable push, so no prompt appears
        // even though the app is not registered.
        screen->setWontEnablePushNotifications(!registered);
        rate(screen, 1);
        finish(screen);
        // Requests are not cleared between the rounds, so the second round waits for a total of
        // two.
        ASSERT_TRUE(waitForFeedback(registered ? 1 : 2));
        finishTransitions();
        EXPECT_FALSE(ui::Alert::frontAlert());
        // A rating of 1 unwinds to the home screen.
        EXPECT_EQ(navigation->topViewController(), home);
    }
}

TEST_F(FeedbackTest, TheReturnKeyMovesOnOnlyFromANextKeyAndNeverTypesALineBreak)
{
    auto screen = showFeedback();
    rate(screen, 4);
    // With a Done return key, return ends editing without moving on and adds no line break to the
    // text.
    screen->reasonsField()->setReturnKeyType(ui::ReturnKeyType::Done);
    ASSERT_TRUE(Driver::type(screen->reasonsField(), "Fine"));
    ASSERT_TRUE(Driver::pressReturn());
    EXPECT_FALSE(screen->reasonsField()->isFirstResponder());
    EXPECT_FALSE(screen->recommendationsField()->isFirstResponder());
    EXPECT_EQ(screen->reasonsField()->text(), "Fine");
}

}
}
