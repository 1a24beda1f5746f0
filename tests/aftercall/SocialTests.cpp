/*
 * Drives the sharing screen shown after a visit. Each test loads its own app settings: a
 * production configuration, the store link, and an optional message. Share buttons open composer
 * sheets reached through `SharingDriver`. Finished sheets are recorded in the shared `Outbox`, and
 * the results are checked as "shared code" and "failed code" analytics values and log lines. Each
 * test shows the screen first and lets transitions finish before reading the front sheet. A cases
 * loop reuses one screen and clears analytics and the log before each case.
 */
#include "AfterCallTest.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Classes/UX/Controllers/ZMSocialViewController.h"
#include "Platform/device/Device.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/sharing/ComposeViewController.h"
#include "Platform/sharing/MailComposeViewController.h"
#include "Platform/sharing/MessageComposeViewController.h"
#include "Platform/sharing/Outbox.h"
#include "Platform/sharing/ShareDialog.h"
#include "Platform/sharing/SharingDriver.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Label.h"

#include <gmock/gmock.h>

namespace aftercall {
namespace {

using namespace platform;
using namespace platform::sharing;
using platform::ui::Driver;
using testing::ElementsAre;

// The link the settings carry; every channel appends it or, for the share dialog, passes it as the
// content URL.
const std::string appStoreUrl = "https://apps.example.com/acme";
// The default message used when the settings give none. Only the short-message channel uses
// `shortText` instead.
const std::string longText = "I just saw a doctor without having to go to the doctor using Acme Health. It was the smartest thing I\u2019ve done this "
                             "week. The next time you need to see a doctor, use the Champion Code ADA-2016 when signing up, and get $20 after your first visit.";
const std::string shortText = "See a doctor from your phone. Enter ADA-2016 when signing up and get $20 after your visit.";

class SocialTest : public AfterCallTest {
protected:
    void SetUp() override
    {
        AfterCallTest::SetUp();
        // Every test starts from settings with no extra keys; a test that needs a message calls
        // `useAppSettings` again.
        useAppSettings(Json::object());
    }

    // The settings with an App Store link and these further keys.
    void useAppSettings(const Json& extra)
    {
        Json settings { { "configurations", { { "production", configuration() } } }, { "appStoreUrl", appStoreUrl } };
        // JSON merge patch: keys in `extra` replace or add to the base, so a test changes only
        // what it names.
        settings.merge_patch(extra);
        // The shared settings are reset first so the following init installs the new values
        // instead of keeping earlier ones.
        ZMAppSettings::resetSharedForTesting();
        auto main = foundation::Bundle::main();
        ZMAppSettings::initSharedWithBundle(main, main, Json { { "App Settings", settings } });
    }

    std::shared_ptr<ZMSocialViewController> showSocial(bool fromFeedback = false)
    {
        auto screen = storyboard()->instantiateViewControllerWithIdentifier<ZMSocialViewController>("ZMSocialViewController");
        // Set before the screen is pushed, so its title and back button are decided with the flag
        // in place.
        screen->setFromFeedback(fromFeedback);
        pushScreen(screen);
        return screen;
    }

    // Taps the share button and lets the sheet come on screen.
    template<typename Sheet>
    std::shared_ptr<Sheet> openSheet(const std::string& button)
    {
        // Streamed output is shown only if the expectation fails. A null sheet is returned rather
        // than ending the test.
        EXPECT_TRUE(Driver::tap(button)) << Driver::snapshot();
        finishTransitions();
        // `front<Sheet>()` yields the presented sheet only when it is of that type; the check
        // below reports anything else.
        auto sheet = SharingDriver::front<Sheet>();
        EXPECT_TRUE(sheet) << Driver::snapshot();
        return sheet;
    }
};

TEST_F(SocialTest, FromFeedbackTheScreenThanksTheUserByName)
{
    auto screen = showSocial(true);
    EXPECT_EQ(screen->titleLabel()->text(), "Thanks, Ada!");
    // The title label takes the full width at a fixed height when the screen comes from feedback.
    EXPECT_EQ(screen->titleLabel()->frame(), ui::Rect::make(0, 40, 375, 40));
    EXPECT_TRUE(screen->navigationItem().hidesBackButton());
    EXPECT_EQ(screen->champCodeLabel()->text(), "ADA-2016");
    EXPECT_THAT(trackedValues("social screen"), testing::SizeIs(1));
    finishTransitions();
    // The navigation bar is showing once the push has finished.
    EXPECT_FALSE(navigation->isNavigationBarHidden());
}

TEST_F(SocialTest, OtherwiseItIsAPlainShareScreen)
{
    auto screen = storyboard()->instantiateViewControllerWithIdentifier<ZMSocialViewController>("ZMSocialViewController");
    // A bar item set before the push must be cleared when the screen appears.
    screen->navigationItem().setRightBarButtonItem(std::make_shared<ui::Label>());
    pushScreen(screen);
    EXPECT_EQ(screen->title(), "Share");
    EXPECT_FALSE(screen->navigationItem().rightBarButtonItem());
    EXPECT_FALSE(screen->navigationItem().titleView());
    EXPECT_FALSE(screen->navigationItem().hidesBackButton());
    EXPECT_EQ(screen->titleLabel()->text(), "");
}

TEST_F(SocialTest, EachChannelSharesItsTextWithTheLinkWhereItBelongs)
{
    auto screen = showSocial();
    // `message()` holds the long text and the link, separated by one newline.
    EXPECT_EQ(screen->message(), longText + "\n" + appStoreUrl);

    auto tweet = openSheet<ComposeViewController>("Twitter");
    // The Twitter sheet gets the short text; every other channel gets the long one.
    EXPECT_EQ(tweet->initialText(), shortText + "\n" + appStoreUrl);
    EXPECT_TRUE(tweet->finishAsUser(ComposeViewControllerResult::Done));
    finishTransitions();

    auto sms = openSheet<MessageComposeViewController>("Text Message");
    EXPECT_EQ(sms->body(), longText + "\n" + appStoreUrl);
    EXPECT_TRUE(sms->finishAsUser(MessageComposeResult::Sent));
    finishTransitions();

    auto mail = openSheet<MailComposeViewController>("Email");
    EXPECT_EQ(mail->subject(), "Acme Champion Code");
    EXPECT_EQ(mail->messageBody(), longText + "\n" + appStoreUrl);
    EXPECT_FALSE(mail->isHTML());
    EXPECT_TRUE(mail->finishAsUser(MailComposeResult::Sent));
    finishTransitions();

    auto link = openSheet<ShareDialog>("Facebook");
    // The share dialog takes the link as its content URL and the text alone as its description.
    EXPECT_EQ(link->shareContent().contentURL, appStoreUrl);
    EXPECT_EQ(link->shareContent().contentDescription, longText);
    EXPECT_TRUE(link->completeAsUser());
    finishTransitions();

    EXPECT_FALSE(SharingDriver::frontPresentedViewController());
    auto sent = Outbox::shared().sent();
    // The outbox keeps the order the sheets were sent in: Twitter, text, mail, then the share
    // dialog.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].service, "twitter");
    EXPECT_EQ(sent[1].text, longText + "\n" + appStoreUrl);
    EXPECT_EQ(sent[2].subject, "Acme Champion Code");
    EXPECT_EQ(sent[3].url, appStoreUrl);
    // Nothing is shared but while a share is prepared: the message is the long text again.
    EXPECT_FALSE(screen->twitter());
    EXPECT_FALSE(screen->facebook());
}

TEST_F(SocialTest, ASettingsMessageIsSharedUnchanged)
{
    useAppSettings(Json { { "strings", { { "socialMessage", "Try Acme: code FRIEND" } } } });
    showSocial();
    auto tweet = openSheet<ComposeViewController>("Twitter");
    // A message from settings replaces both the long and the short text, with the link still
    // appended on its own line.
    EXPECT_EQ(tweet->initialText(), "Try Acme: code FRIEND\n" + appStoreUrl);
    tweet->finishAsUser(ComposeViewControllerResult::Cancelled);
    finishTransitions();
    auto sms = openSheet<MessageComposeViewController>("Text Message");
    EXPECT_EQ(sms->body(), "Try Acme: code FRIEND\n" + appStoreUrl);
    sms->finishAsUser(MessageComposeResult::Cancelled);
    finishTransitions();
    auto link = openSheet<ShareDialog>("Facebook");
    EXPECT_EQ(link->shareContent().contentDescription, "Try Acme: code FRIEND");
}

TEST_F(SocialTest, EachResultIsTracked)
{
    struct Case {
        const char* name;
        // `finish` ends the front sheet with one result. `logLine`, when set, must appear in the
        // log; `nullptr` skips that check.
        std::function<void()> finish;
        std::vector<std::string> shared;
        std::vector<std::string> failed;
        const char* logLine;
    };
    // Each builder returns a closure that finds the front sheet when the case runs, not when the
    // table is built.
    auto message = [](MessageComposeResult result) { return [result] { SharingDriver::front<MessageComposeViewController>()->finishAsUser(result); }; };
    auto mail = [](MailComposeResult result) { return [result] { SharingDriver::front<MailComposeViewController>()->finishAsUser(result); }; };
    const Case cases[] = {
        { "sms sent", message(MessageComposeResult::Sent), { "sms" }, {}, nullptr },
        { "sms failed", message(MessageComposeResult::Failed), {}, { "sms" }, nullptr },
        { "sms cancelled", message(MessageComposeResult::Cancelled), {}, {}, "Cancelled" },
        { "mail sent", mail(MailComposeResult::Sent), { "email" }, {}, nullptr },
        { "mail failed", mail(MailComposeResult::Failed), {}, { "email" }, "Failed" },
        { "mail cancelled", mail(MailComposeResult::Cancelled), {}, {}, "Cancelled" },
        { "mail saved", mail(MailComposeResult::Saved), {}, {}, nullptr },
        { "link posted", [] { SharingDriver::front<ShareDialog>()->completeAsUser(); }, { "facebook" }, {}, nullptr },
        { "link failed", [] { SharingDriver::front<ShareDialog>()->failAsUser(foundation::Error { ShareErrorDomain, 3, { { foundation::LocalizedDescriptionKey, "The post was refused." } } }); },
            {}, { "facebook" }, nullptr },
        { "link cancelled", [] { SharingDriver::front<ShareDialog>()->cancelAsUser(); }, {}, {}, nullptr },
    };
    auto screen = showSocial();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Analytics and the log are cleared so each case sees only its own values.
        analytics().clear();
        log().clear();
        std::string name = c.name;
        // The button is chosen from the case name's prefix.
        std::string button = name.starts_with("sms") ? "Text Message" : name.starts_with("mail") ? "Email" : "Facebook";
        ASSERT_TRUE(Driver::tap(button));
        // The spinner starts at the tap, before any sheet is shown.
        EXPECT_TRUE(screen->spinner()->isAnimating());
        finishTransitions();
        if (!name.starts_with("link")) {
            // The spinner stops once the composer is on screen.
            EXPECT_FALSE(screen->spinner()->isAnimating());
        }
        // For the share dialog, the spinner keeps running until the result arrives; this stops it.
        c.finish();
        EXPECT_FALSE(screen->spinner()->isAnimating());
        finishTransitions();
        EXPECT_FALSE(SharingDriver::frontPresentedViewController()) << "the sheet is still on screen";
        // Only "Sent" and a completed post count as shared. "Saved" mail, and any cancel, count as
        // neither shared nor failed.
        EXPECT_EQ(trackedValues("shared code"), c.shared);
        EXPECT_EQ(trackedValues("failed code"), c.failed);
        if (c.logLine) {
            auto entries = log().entries();
            EXPECT_THAT(entries, testing::Contains(c.logLine));
        }
        // A failed post is also an exception hit of the web analytics, not fatal.
        const analytics::Call exception { "web", "exception", Json { { "description", "The post was refused." }, { "fatal", false } } };
        if (name == "link failed")
            EXPECT_THAT(analytics().callsTo("web"), testing::Contains(exception));
        else
            EXPECT_THAT(analytics().callsTo("web"), testing::Not(testing::Contains(exception)));
    }
}

TEST_F(SocialTest, OpeningTheTwitterComposerIsTrackedWhateverTheUserDoes)
{
    showSocial();
    auto tweet = openSheet<ComposeViewController>("Twitter");
    // Opening the composer is enough to record it as shared, so the cancel below changes nothing
    // and the outbox stays empty.
    EXPECT_THAT(trackedValues("shared code"), ElementsAre(ServiceTypeTwitter));
    tweet->finishAsUser(ComposeViewControllerResult::Cancelled);
    finishTransitions();
    EXPECT_FALSE(SharingDriver::frontPresentedViewController());
    EXPECT_THAT(trackedValues("shared code"), ElementsAre(ServiceTypeTwitter));
    EXPECT_TRUE(Outbox::shared().sent().empty());
}

TEST_F(SocialTest, WithoutATwitterAccountTheUserIsToldAndNothingIsTracked)
{
    // Without an account, the screen shows an alert, presents no sheet, and tracks nothing.
    device::configure([](device::Configuration& c) { c.hasTwitterAccount = false; });
    auto screen = showSocial();
    ASSERT_TRUE(Driver::tap("Twitter"));
    EXPECT_EQ(frontAlertText(), "Oops | Your phone isn't linked to your Twitter account. Please log in to share Acme on Twitter.");
    EXPECT_THAT(frontAlertButtons(), ElementsAre("OK"));
    EXPECT_FALSE(SharingDriver::frontPresentedViewController());
    EXPECT_TRUE(trackedValues("shared code").empty());
    EXPECT_FALSE(screen->twitter());
}

TEST_F(SocialTest, WithoutTextOrMailTheirButtonsDoNothing)
{
    // With text and mail unavailable, the taps present no sheet, show no alert, track nothing, and
    // never start the spinner.
    device::configure([](device::Configuration& c) {
        c.canSendText = false;
        c.canSendMail = false;
    });
    auto screen = showSocial();
    ASSERT_TRUE(Driver::tap("Text Message"));
    ASSERT_TRUE(Driver::tap("Email"));
    finishTransitions();
    EXPECT_FALSE(SharingDriver::frontPresentedViewController());
    EXPECT_FALSE(ui::Alert::frontAlert());
    EXPECT_FALSE(screen->spinner()->isAnimating());
    EXPECT_TRUE(trackedValues("shared code").empty());
    EXPECT_TRUE(trackedValues("failed code").empty());
}

TEST_F(SocialTest, FinishGoesBackToTheFirstScreen)
{
    showSocial();
    // "Done" pops back to `home`, the root screen.
    ASSERT_TRUE(Driver::tap("Done"));
    finishTransitions();
    EXPECT_EQ(navigation->topViewController(), home);
}

}
}
