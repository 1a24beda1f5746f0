/*
 * Tests the sharing sheets: the message and mail composers, the compose controller for a service
 * type, and ShareDialog. Each test presents a sheet over a root screen in a key window and drives
 * it as a user would, through finishAsUser or ui::Driver taps. It advances time so that animations
 * finish, then checks the delegate callbacks in the Recorder and what the Outbox recorded.
 * Teardown resets the UI and the Outbox, so no sheet or outbox entry carries into the next test.
 */
#include "KitTest.h"

#include "Platform/sharing/ComposeViewController.h"
#include "Platform/sharing/MailComposeViewController.h"
#include "Platform/sharing/MessageComposeViewController.h"
#include "Platform/sharing/Outbox.h"
#include "Platform/sharing/ShareDialog.h"
#include "Platform/sharing/SharingDriver.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Testing.h"
#include "Platform/ui/Window.h"

#include <gmock/gmock.h>

namespace {

using namespace platform;
using namespace platform::sharing;

// Implements all three delegate interfaces and records each callback as one string, in call order;
// result enums are written as their integer values.
class Recorder : public MessageComposeViewControllerDelegate
    , public MailComposeViewControllerDelegate
    , public SharingDelegate {
public:
    void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController&, MessageComposeResult result) override { events.push_back("message " + std::to_string(int(result))); }
    void mailComposeControllerDidFinishWithResultError(MailComposeViewController&, MailComposeResult result, const foundation::OptionalError& error) override
    {
        // The error's domain is appended only when an error is given.
        events.push_back("mail " + std::to_string(int(result)) + (error ? " " + error->domain : ""));
    }
    void sharerDidCompleteWithResults(ShareDialog&, const foundation::Json&) override { events.push_back("link completed"); }
    void sharerDidFailWithError(ShareDialog&, const foundation::Error& error) override { events.push_back("link failed " + error.localizedDescription()); }
    void sharerDidCancel(ShareDialog&) override { events.push_back("link cancelled"); }
    std::vector<std::string> events;
};

class SharingTest : public testsupport::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        window = std::make_shared<ui::Window>();
        screen = std::make_shared<ui::ViewController>();
        window->setRootViewController(screen);
        window->makeKeyAndVisible();
        // Advancing by zero runs the work already queued, so the window is on screen before the
        // test body starts.
        advance(dispatch::Duration::zero());
    }
    void TearDown() override
    {
        // The UI and the Outbox are reset before the base teardown runs.
        ui::resetForTesting();
        Outbox::shared().resetForTesting();
        KitTest::TearDown();
    }
    void present(const std::shared_ptr<ui::ViewController>& sheet)
    {
        screen->presentViewController(sheet, true);
        // One second lets the animated presentation finish, after which the sheet counts as on
        // screen.
        advanceSeconds(1);
    }

    std::shared_ptr<ui::Window> window;
    std::shared_ptr<ui::ViewController> screen;
    // Sheets take their delegate as a shared_ptr.
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST_F(SharingTest, ASheetIsFinishedOnlyOnceAndOnlyWhenOnScreen)
{
    auto sms = std::make_shared<MessageComposeViewController>();
    sms->setMessageComposeDelegate(recorder);
    sms->setBody("Hello");
    // Finishing is refused before presentation, and again while the presenting animation is still
    // running.
    EXPECT_FALSE(sms->finishAsUser(MessageComposeResult::Sent));
    screen->presentViewController(sms, true);
    EXPECT_FALSE(sms->finishAsUser(MessageComposeResult::Sent)) << "still coming on screen";
    advanceSeconds(1);
    EXPECT_EQ(SharingDriver::front<MessageComposeViewController>(), sms);
    EXPECT_THAT(ui::Driver::snapshot(), testing::HasSubstr("Hello"));
    // Tapping Send finishes the sheet as Sent, reported as "message 1"; the finishAsUser call
    // after it is refused, so the delegate hears only once.
    EXPECT_TRUE(ui::Driver::tap("Send"));
    EXPECT_FALSE(sms->finishAsUser(MessageComposeResult::Failed));
    EXPECT_THAT(recorder->events, testing::ElementsAre("message 1"));
    // The delegate dismisses a message composer; it is still there.
    EXPECT_EQ(SharingDriver::front<MessageComposeViewController>(), sms);
    ASSERT_EQ(Outbox::shared().sent().size(), 1u);
    EXPECT_EQ(Outbox::shared().sent()[0].text, "Hello");
}

TEST_F(SharingTest, MailResultsCarryTheirErrorAndOnlySentMailCountsAsSent)
{
    // Saved, Failed and Sent appear as 1, 3 and 2 in the events, and only Failed carries an error.
    // The Outbox lists all three items, though only one counts as sent.
    for (auto result : { MailComposeResult::Saved, MailComposeResult::Failed, MailComposeResult::Sent }) {
        auto mail = std::make_shared<MailComposeViewController>();
        mail->setMailComposeDelegate(recorder);
        mail->setSubject("Subject");
        mail->setMessageBody("Body", false);
        present(mail);
        foundation::OptionalError error;
        if (result == MailComposeResult::Failed)
            error = foundation::Error { "MFMailComposeErrorDomain", 1 };
        EXPECT_TRUE(mail->finishAsUser(result, error));
        // The test dismisses each mail sheet itself and waits for the animation before presenting
        // the next one.
        mail->dismissViewControllerAnimated(false);
        advanceSeconds(1);
    }
    EXPECT_THAT(recorder->events, testing::ElementsAre("mail 1", "mail 3 MFMailComposeErrorDomain", "mail 2"));
    auto items = Outbox::shared().items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].result, "saved");
    EXPECT_EQ(items[1].result, "failed");
    EXPECT_EQ(Outbox::shared().sent().size(), 1u);
}

TEST_F(SharingTest, TheTweetTextIsFixedOnceOnScreenAndTheComposerClosesItself)
{
    EXPECT_FALSE(ComposeViewController::composeViewControllerForServiceType("com.example.other"));
    auto tweet = ComposeViewController::composeViewControllerForServiceType(ServiceTypeTwitter);
    ASSERT_TRUE(tweet);
    // The initial text can be set before presentation; once the sheet is on screen the change is
    // refused, and the Outbox keeps "first".
    EXPECT_TRUE(tweet->setInitialText("first"));
    std::vector<ComposeViewControllerResult> results;
    tweet->completionHandler = [&](ComposeViewControllerResult result) { results.push_back(result); };
    present(tweet);
    EXPECT_FALSE(tweet->setInitialText("second"));
    EXPECT_TRUE(tweet->finishAsUser(ComposeViewControllerResult::Done));
    // No dismiss call is made here: the composer closes itself after finishing.
    advanceSeconds(1);
    EXPECT_FALSE(SharingDriver::frontPresentedViewController());
    EXPECT_THAT(results, testing::ElementsAre(ComposeViewControllerResult::Done));
    EXPECT_EQ(Outbox::shared().sent().at(0).text, "first");
}

TEST_F(SharingTest, ALinkWithoutURLFailsAtOnce)
{
    // Without a URL nothing is presented, the call returns nothing, and the failure reaches the
    // delegate at once.
    EXPECT_FALSE(ShareDialog::showFromViewController(screen, ShareLinkContent { std::nullopt, "About" }, recorder));
    EXPECT_THAT(recorder->events, testing::ElementsAre("link failed The link to share has no URL."));
    EXPECT_FALSE(SharingDriver::frontPresentedViewController());

    auto dialog = ShareDialog::showFromViewController(screen, ShareLinkContent { "https://example.com", "About" }, recorder);
    advanceSeconds(1);
    ASSERT_EQ(SharingDriver::front<ShareDialog>(), dialog);
    // Tapping Cancel reports a cancel to the delegate and closes the dialog.
    EXPECT_TRUE(ui::Driver::tap("Cancel"));
    advanceSeconds(1);
    EXPECT_FALSE(SharingDriver::frontPresentedViewController());
    EXPECT_EQ(recorder->events.back(), "link cancelled");
}

}
