/*
 * Runs the feedback screen shown after a visit. viewDidLoad sets up the doctor photo and watches
 * the star control. Each rating change reaches setRating, which stores the rating, shows an answer
 * to it and fades in the comment area and the finish button. The finish button's rate builds a
 * JSON body from the rating and both comment fields and submits it through a new
 * ZMTransactionManager, then may offer push notifications. A successful answer, or the user's
 * choice after a failure, ends in segueAfterRating, which picks the sharing or home segue from the
 * stored rating.
 */
#include "Classes/UX/Controllers/ZMFeedbackVC.h"

#include "Classes/Managers/ZMEventTracker.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMDoctor.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMSocialViewController.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/interface/RemoteImageView.h"
#include "Platform/interface/StarRatingView.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/ScrollView.h"
#include "Platform/ui/Segue.h"

#include <algorithm>
#include <cmath>

ZUMI_UI_REGISTER(ZMFeedbackVC)

using platform::foundation::Json;
using platform::interface::StatusBarOverlay;
using namespace platform::ui;

// Binds the scene's outlet names to members, the "rate:" action to rate, and the
// "wontEnablePushNotifications" attribute to its setter, so a scene can switch off the push offer.
void ZMFeedbackVC::registerClass(ClassBuilder<ZMFeedbackVC>& c)
{
    c.outlet("doctorImage", &ZMFeedbackVC::m_doctorImage)
        .outlet("starRating", &ZMFeedbackVC::m_starRating)
        .outlet("messageLabel", &ZMFeedbackVC::m_messageLabel)
        .outlet("titleLabel", &ZMFeedbackVC::m_titleLabel)
        .outlet("feedbackResponse", &ZMFeedbackVC::m_feedbackResponse)
        .outlet("finishButton", &ZMFeedbackVC::m_finishButton)
        .outlet("reasonsField", &ZMFeedbackVC::m_reasonsField)
        .outlet("recommendationsField", &ZMFeedbackVC::m_recommendationsField)
        .outlet("scrollView", &ZMFeedbackVC::m_scrollView)
        .action("rate:", &ZMFeedbackVC::rate)
        .attribute("wontEnablePushNotifications", &ZMFeedbackVC::setWontEnablePushNotifications);
}

std::shared_ptr<ZMTransaction> ZMFeedbackVC::transaction() const
{
    // A transaction set through the setter wins; only without one is the associated value under
    // transactionKey read, and an absent value gives null.
    if (m_transaction)
        return m_transaction;
    auto* handed = associatedValueAs<std::shared_ptr<ZMTransaction>>(transactionKey);
    return handed ? *handed : nullptr;
}

std::string ZMFeedbackVC::responseForRating(double rating)
{
    // Only the whole stars count: 4.9 truncates to 4 and gets the middle answer, 1.5 truncates to
    // 1 and gets the apology, and only 5 gets the thanks.
    auto whole = static_cast<long>(std::trunc(rating));
    if (whole == 5)
        return "Thank you very much! We're glad to hear your visit went well! Any compliments we can pass on to the doc?";
    if (whole < 2)
        return "We're sorry to hear your visit didn't go as planned.  Please let us know what happened and what we can do to make it up to you.";
    return "Thank you! Please share more about your experience. We want to know how to make this a 5 star experience.";
}

void ZMFeedbackVC::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The comments and the finish button stay hidden and disabled until the first rating arrives
    // in setRating.
    if (m_scrollView)
        m_scrollView->setAlpha(0);
    if (m_finishButton)
        m_finishButton->setEnabled(false);

    // Copies a handed-over transaction into the member once, so later reads here and in
    // viewWillAppear and submit use the member.
    if (!m_transaction)
        m_transaction = transaction();
    if (m_doctorImage) {
        // The placeholder is looked up only when a main bundle exists; otherwise it is null.
        auto placeholder = platform::foundation::Bundle::main() ? Image::named("Doctor.jpg") : nullptr;
        auto doctor = m_transaction ? m_transaction->doctor() : nullptr;
        auto photo = doctor ? doctor->profilePhotoUrl() : std::nullopt;
        // A photo URL that is absent or empty shows the placeholder instead of loading anything.
        if (photo && !photo->empty())
            m_doctorImage->setImageWithURL(*photo, placeholder);
        else
            m_doctorImage->setImage(placeholder);
    }

    if (m_starRating) {
        // The screen holds the observation, so the closure takes the screen weakly; a change that
        // arrives after the screen has gone does nothing.
        std::weak_ptr<ZMFeedbackVC> weak = sharedAs<ZMFeedbackVC>();
        m_ratingObservation = m_starRating->observe("rating", [weak](const platform::foundation::KeyValueChange& change) {
            auto self = weak.lock();
            // A change whose new value is not a number, such as a cleared value, is ignored.
            if (!self || !change.newValue.is_number())
                return;
            self->setRating(change.newValue.get<double>());
        });
    }
}

void ZMFeedbackVC::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    setNeedsStatusBarAppearanceUpdate();
    // Without a transaction the screen is still tracked, with no session id.
    ZMEventTracker::trackScreenSessionId("feedback", m_transaction ? m_transaction->transactionId() : std::nullopt);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(false, false);
    navigationItem().setHidesBackButton(true);
    if (m_titleLabel) {
        // The title spans the full screen width in a 40-point band starting 40 points down; it is
        // blank when there is no doctor or no name.
        m_titleLabel->setFrame(Rect::make(0, 40, Screen::main().bounds().width(), 40));
        auto doctor = m_transaction ? m_transaction->doctor() : nullptr;
        m_titleLabel->setText(doctor ? doctor->name().value_or("") : "");
    }
}

void ZMFeedbackVC::setRating(std::optional<double> rating)
{
    if (rating)
        rating = std::clamp(*rating, 0.0, platform::interface::StarRatingView::maximumRating);
    // Once a rating is stored, an empty rating is ignored, so a rating can be changed but never
    // cleared here; the same clamped value again stops before any UI work.
    if (m_rating && (!rating || *rating == *m_rating))
        return;
    m_rating = rating;
    if (!rating)
        return;
    // The stored rating is the screen's one rating: what it answers, sends and leads on by. A
    // rating set here shows on the stars too (their change comes back here and changes nothing).
    if (m_starRating && m_starRating->rating() != *rating)
        m_starRating->setRating(*rating);
    if (auto response = feedbackResponse())
        response->setText(responseForRating(*rating));
    auto scroll = m_scrollView;
    auto finish = m_finishButton;
    // Shows the comment area and enables the finish button over 0.25 s; views that were never
    // connected are skipped.
    Animation::animate(platform::dispatch::seconds(0.25), [scroll, finish] {
        if (scroll)
            scroll->setAlpha(1.0);
        if (finish)
            finish->setEnabled(true);
    });
}

Json ZMFeedbackVC::feedbackBody() const
{
    auto comment = [](const std::shared_ptr<TextView>& field) {
        // An empty or missing comment field is sent as emptyComment, never as an empty string.
        return field && !field->text().empty() ? field->text() : std::string(emptyComment);
    };
    return Json {
        { "rating", m_rating.value_or(0) },
        { "experience", comment(m_reasonsField) },
        { "explanation", comment(m_recommendationsField) },
    };
}

void ZMFeedbackVC::rate(std::shared_ptr<Object>)
{
    // The push offer is shown right after the submission starts, so it can appear while the
    // feedback is still being sent.
    submit(feedbackBody());
    offerPushNotifications();
}

void ZMFeedbackVC::submit(Json feedback)
{
    StatusBarOverlay::showWithStatus("Submitting your feedback...");
    auto manager = std::make_shared<ZMTransactionManager>();
    // The way out needs the screen: it lives until the answer has come.
    auto self = sharedAs<ZMFeedbackVC>();
    // The manager is captured only to keep it alive until its answer comes; each retry builds a
    // new one. The body is captured so that "Try Again" resends exactly the same words.
    manager->submitFeedback(feedback, m_transaction, [self, feedback, manager](platform::foundation::OptionalError error) {
        StatusBarOverlay::dismiss();
        if (!error) {
            self->segueAfterRating();
            return;
        }
        // The patient's rating and words did not arrive: say so, and send them again or go on.
        ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::string("Feedback not sent"),
            std::string("We couldn't send your feedback. Would you like to try again?"), std::string("Not Now"), std::string("Try Again"),
            [self, feedback] { self->submit(feedback); }, [self] { self->segueAfterRating(); });
    });
}

void ZMFeedbackVC::offerPushNotifications()
{
    if (wontEnablePushNotifications() || Application::shared().isRegisteredForRemoteNotifications())
        return;
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::string("Push Notifications"),
        std::string("We want you to get better and stay better - to do that, we'd like to keep you connected with push notifications."),
        std::string("Not Now"), std::string("Yes"),
        [] {
            auto& application = Application::shared();
            application.registerUserNotificationSettings(Application::UserNotificationTypeBadge | Application::UserNotificationTypeSound
                | Application::UserNotificationTypeAlert);
            application.registerForRemoteNotifications();
        },
        nullptr);
}

void ZMFeedbackVC::segueAfterRating()
{
    auto self = sharedAs<ZMFeedbackVC>();
    // The rating must be strictly above the threshold: 3 leads to the sharing screen, while 2.9,
    // or no rating at all, unwinds to home.
    if (m_rating.value_or(0) > sharingThreshold)
        performSegueWithIdentifier(feedbackToSocialSegue, self);
    else
        performSegueWithIdentifier(unwindFromFeedbackToHomeSegue, self);
}

void ZMFeedbackVC::prepareForSegue(const std::shared_ptr<Segue>& segue, const std::shared_ptr<Object>& sender)
{
    ViewController::prepareForSegue(segue, sender);
    // Only the sharing segue is marked as coming from feedback, and only when its destination
    // really is a ZMSocialViewController.
    if (segue->identifier() != feedbackToSocialSegue)
        return;
    if (auto social = std::dynamic_pointer_cast<ZMSocialViewController>(segue->destinationViewController()))
        social->setFromFeedback(true);
}

bool ZMFeedbackVC::textViewShouldEndEditing(TextView& textView)
{
    // Editing may always end; the field gives up the keyboard first.
    textView.resignFirstResponder();
    return true;
}

bool ZMFeedbackVC::textViewShouldChangeTextInRangeReplacementText(TextView& textView, TextRange, const std::string& text)
{
    // Only a lone newline, which is the return key, is intercepted; any other edit goes through.
    if (text != "\n")
        return true;
    textView.resignFirstResponder();
    // Return in the reasons field moves on to the recommendations field only when its return key
    // reads Next; otherwise it just closes the keyboard.
    if (&textView == m_reasonsField.get() && textView.returnKeyType() == ReturnKeyType::Next) {
        if (m_recommendationsField)
            m_recommendationsField->becomeFirstResponder();
    } else if (&textView == m_recommendationsField.get()) {
        textView.resignFirstResponder();
    }
    // The newline is never inserted, so return never adds a line to either field.
    return false;
}
