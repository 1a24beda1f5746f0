/*
 * Shares the current customer's champion code through Twitter, a text message, e-mail or a
 * link-share dialog. Each share action starts a full-view spinner before its composer or dialog
 * opens. The spinner stops once the composer is on screen, or when a composer or dialog callback
 * reports the result, which is tracked as "shared code" or "failed code". message() builds the
 * text and reads m_twitter and m_facebook, which the Twitter and link-post actions set only around
 * their own call to it. With the fromFeedback attribute the screen hides its back button and
 * thanks the customer; otherwise it is titled "Share".
 */
#include "Classes/UX/Controllers/ZMSocialViewController.h"

#include "Classes/Managers/ZMEventTracker.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Platform/analytics/Clients.h"
#include "Platform/foundation/Log.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/sharing/ComposeViewController.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"

ZUMI_UI_REGISTER(ZMSocialViewController)

using namespace platform::sharing;
using namespace platform::ui;

namespace {

// Empty when no customer is signed in or the customer has no champion code, so the label and the
// message still build.
std::string championCode()
{
    auto customer = ZMCustomer::currentCustomer();
    return customer ? customer->championCode().value_or("") : "";
}

// The capitalized white-labeling value, or the capitalized empty string when the settings or the
// value are absent.
std::string serviceName()
{
    auto settings = ZMAppSettings::shared();
    return ZMEventTracker::capitalized(settings ? settings->whiteLabeling().value_or("") : "");
}

}

// The "back" action takes no sender, unlike the other actions; fromFeedback is a run-time
// attribute of the scene, set before the view appears.
void ZMSocialViewController::registerClass(ClassBuilder<ZMSocialViewController>& c)
{
    c.outlet("champCodeLabel", &ZMSocialViewController::m_champCodeLabel)
        .outlet("titleLabel", &ZMSocialViewController::m_titleLabel)
        .outlet("messageView", &ZMSocialViewController::m_messageView)
        .outlet("backLinkView", &ZMSocialViewController::m_backLinkView)
        .outlet("backLinkLabel", &ZMSocialViewController::m_backLinkLabel)
        .action("shareOnTwitter:", &ZMSocialViewController::shareOnTwitter)
        .action("shareBySMS:", &ZMSocialViewController::shareBySMS)
        .action("shareByEmail:", &ZMSocialViewController::shareByEmail)
        .action("shareOnFacebook:", &ZMSocialViewController::shareOnFacebook)
        .action("finish:", &ZMSocialViewController::finish)
        .action("back", &ZMSocialViewController::back)
        .attribute("fromFeedback", &ZMSocialViewController::setFromFeedback);
}

void ZMSocialViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    if (m_champCodeLabel)
        m_champCodeLabel->setText(championCode());
    // A translucent black overlay over the whole view that hides while stopped; added last, it
    // lies above the storyboard's subviews.
    m_spinner = std::make_shared<ActivityIndicatorView>(ActivityIndicatorStyle::WhiteLarge);
    m_spinner->setBackgroundColor(platform::graphics::Color::fromRgba(0, 0, 0, 0.1));
    m_spinner->setFrame(view()->bounds());
    m_spinner->setHidesWhenStopped(true);
    m_spinner->stopAnimating();
    view()->addSubview(m_spinner);
    // Both flags start false, so message() gives the long text with the link.
    m_facebook = false;
    m_twitter = false;
}

void ZMSocialViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    // The status bar overlay is taken off each time this screen is about to show.
    if (auto bar = platform::interface::StatusBarOverlay::view())
        bar->removeFromSuperview();
    ZMEventTracker::trackScreen("social");
    // On returning from a composer or dialog, a spinner still running stops here.
    stopSpinner();
    // The plain screen returns early, so the back button stays visible.
    if (!m_fromFeedback) {
        navigationItem().setTitleView(nullptr);
        navigationItem().setRightBarButtonItem(nullptr);
        setTitle("Share");
        return;
    }
    navigationItem().setHidesBackButton(true);
    if (auto label = titleLabel()) {
        // The label is placed at y 40, 40 points high and as wide as the screen; with no customer
        // or first name it reads "Thanks, !".
        label->setFrame(Rect::make(0, 40, Screen::main().bounds().width(), 40));
        auto customer = ZMCustomer::currentCustomer();
        label->setText("Thanks, " + (customer ? customer->firstName().value_or("") : std::string()) + "!");
    }
}

void ZMSocialViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // Shows the navigation bar without animation each time the screen appears.
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false, false);
}

std::string ZMSocialViewController::message() const
{
    auto settings = ZMAppSettings::shared();
    std::string text;
    // The settings' "socialMessage" wins over both built-in texts, even for Twitter.
    if (auto alternate = settings ? settings->alternateStringForKey("socialMessage") : std::nullopt)
        text = *alternate;
    else if (m_twitter)
        text = "See a doctor from your phone. Enter " + championCode() + " when signing up and get $20 after your visit.";
    else
        text = "I just saw a doctor without having to go to the doctor using " + (settings ? settings->appName().value_or("") : std::string())
            + ". It was the smartest thing I\u2019ve done this week. The next time you need to see a doctor, use the Champion Code " + championCode()
            + " when signing up, and get $20 after your first visit.";
    // Without an App Store URL in the settings there is no link to add.
    auto link = settings ? settings->appStoreUrl() : std::nullopt;
    // The link post passes the URL in its own content field, so the text leaves it out there.
    if (!m_facebook && link)
        text += "\n" + link->absoluteString();
    return text;
}

void ZMSocialViewController::presentComposer(const std::shared_ptr<ViewController>& composer)
{
    std::weak_ptr<ZMSocialViewController> weak = sharedAs<ZMSocialViewController>();
    // The completion holds the screen weakly: a screen released before presentation ends is not
    // kept alive and its spinner is not touched.
    presentViewController(composer, true, [weak] {
        if (auto self = weak.lock())
            self->stopSpinner();
    });
}

void ZMSocialViewController::stopSpinner()
{
    if (m_spinner)
        m_spinner->stopAnimating();
}

void ZMSocialViewController::shareOnTwitter(std::shared_ptr<Object>)
{
    // Set only for the length of this call, so message() gives the short text; it is reset on both
    // branches.
    m_twitter = true;
    // When Twitter is not available, no spinner starts and an alert is shown instead.
    if (ComposeViewController::isAvailableForServiceType(ServiceTypeTwitter)) {
        if (m_spinner)
            m_spinner->startAnimating();
        auto composer = ComposeViewController::composeViewControllerForServiceType(ServiceTypeTwitter);
        composer->setInitialText(message());
        presentComposer(composer);
        // Tracked as soon as the composer is presented, before the user sends anything.
        ZMEventTracker::trackEventWithValue("shared code", std::string(ServiceTypeTwitter));
    } else {
        ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(std::string("Oops"),
            "Your phone isn't linked to your Twitter account. Please log in to share " + serviceName() + " on Twitter.", std::nullopt, nullptr);
    }
    m_twitter = false;
}

void ZMSocialViewController::shareBySMS(std::shared_ptr<Object>)
{
    // On a device that cannot send text the action does nothing, with no alert.
    if (!MessageComposeViewController::canSendText())
        return;
    if (m_spinner)
        m_spinner->startAnimating();
    auto composer = std::make_shared<MessageComposeViewController>();
    // The composer's result comes back to messageComposeViewControllerDidFinishWithResult, which
    // stops the spinner, tracks the result and dismisses the composer.
    composer->setMessageComposeDelegate(sharedAs<ZMSocialViewController>());
    composer->setBody(message());
    presentComposer(composer);
}

void ZMSocialViewController::shareByEmail(std::shared_ptr<Object>)
{
    if (!MailComposeViewController::canSendMail())
        return;
    if (m_spinner)
        m_spinner->startAnimating();
    auto composer = std::make_shared<MailComposeViewController>();
    composer->setMailComposeDelegate(sharedAs<ZMSocialViewController>());
    composer->setSubject(serviceName() + " Champion Code");
    // false: the body is plain text, not HTML.
    composer->setMessageBody(message(), false);
    presentComposer(composer);
}

void ZMSocialViewController::shareOnFacebook(std::shared_ptr<Object>)
{
    if (m_spinner)
        m_spinner->startAnimating();
    // Kept true only while the content is built, so message() leaves the App Store link out of the
    // text; the link goes in the content instead, or none when the settings hold no App Store URL.
    m_facebook = true;
    auto settings = ZMAppSettings::shared();
    auto link = settings ? settings->appStoreUrl() : std::nullopt;
    ShareLinkContent content { link ? std::optional<std::string>(link->absoluteString()) : std::nullopt, message() };
    // This screen is both the presenter and the sharing delegate, so the sharer callbacks below
    // stop the spinner.
    ShareDialog::showFromViewController(sharedAs<ZMSocialViewController>(), std::move(content), sharedAs<ZMSocialViewController>());
    m_facebook = false;
}

void ZMSocialViewController::finish(std::shared_ptr<Object>)
{
    // Returns to the root of the navigation stack; outside a navigation controller nothing
    // happens.
    if (auto navigation = navigationController())
        navigation->popToRootViewControllerAnimated(true);
}

void ZMSocialViewController::messageComposeViewControllerDidFinishWithResult(MessageComposeViewController& composer, MessageComposeResult result)
{
    stopSpinner();
    // Sent and failed messages are tracked with the value "sms"; a cancellation is only logged.
    switch (result) {
    case MessageComposeResult::Sent:
        ZMEventTracker::trackEventWithValue("shared code", std::string("sms"));
        break;
    case MessageComposeResult::Failed:
        ZMEventTracker::trackEventWithValue("failed code", std::string("sms"));
        break;
    case MessageComposeResult::Cancelled:
        platform::foundation::log("Cancelled");
        break;
    }
    // The screen dismisses the composer itself after every result.
    composer.dismissViewControllerAnimated(true);
}

void ZMSocialViewController::mailComposeControllerDidFinishWithResultError(MailComposeViewController& composer, MailComposeResult result,
    const platform::foundation::OptionalError&)
{
    stopSpinner();
    switch (result) {
    case MailComposeResult::Sent:
        ZMEventTracker::trackEventWithValue("shared code", std::string("email"));
        break;
    case MailComposeResult::Failed:
        ZMEventTracker::trackEventWithValue("failed code", std::string("email"));
        platform::foundation::log("Failed");
        break;
    case MailComposeResult::Cancelled:
        platform::foundation::log("Cancelled");
        break;
    // A saved draft is neither tracked nor logged.
    case MailComposeResult::Saved:
        break;
    }
    composer.dismissViewControllerAnimated(true);
}

void ZMSocialViewController::sharerDidCompleteWithResults(ShareDialog&, const platform::foundation::Json&)
{
    stopSpinner();
    ZMEventTracker::trackEventWithValue("shared code", std::string("facebook"));
}

void ZMSocialViewController::sharerDidFailWithError(ShareDialog&, const platform::foundation::Error& error)
{
    stopSpinner();
    // A failure is also sent to web analytics as a non-fatal exception when that client exists.
    ZMEventTracker::trackEventWithValue("failed code", std::string("facebook"));
    if (auto tracker = platform::analytics::webAnalytics())
        tracker->sendException(error.localizedDescription(), false);
}

void ZMSocialViewController::sharerDidCancel(ShareDialog&)
{
    // A cancelled post only stops the spinner; nothing is tracked.
    stopSpinner();
}
