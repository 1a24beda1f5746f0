#pragma once

#include "Platform/foundation/Json.h"
#include "Platform/foundation/Observation.h"
#include "Platform/ui/TextView.h"
#include "Platform/ui/ViewController.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

class ZMTransaction;

namespace platform::interface {
class RemoteImageView;
class StarRatingView;
}
namespace platform::ui {
class Button;
class Label;
class ScrollView;
}

// The screen after a visit: the doctor's photo and name, a five-star rating with an answer to it,
// two comment fields and a finish button that sends rating and comments to the back end. It
// offers push notifications when the app is not registered for them, then leads on by the rating:
// above 2.9 to the sharing screen, otherwise back to the start of the call flow. The kit's
// feedback screen extends the rating, the submission and the way out.
class ZMFeedbackVC : public platform::ui::ViewController
    , public platform::ui::TextViewDelegate {
    ZUMI_UI_OBJECT(ZMFeedbackVC, platform::ui::ViewController)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMFeedbackVC>& c);

    static constexpr const char* feedbackToSocialSegue = "feedbackToSocialSegue";
    static constexpr const char* unwindFromFeedbackToHomeSegue = "unwindFromFeedbackToHomeSegue";
    // A rating above this leads to the sharing screen.
    static constexpr double sharingThreshold = 2.9;
    // What an empty comment field is sent as.
    static constexpr const char* emptyComment = "###";
    static constexpr const char* transactionKey = "transaction";

    // The visit, set by the screen that leads here (or handed over as the associated value
    // "transaction" of this screen).
    std::shared_ptr<ZMTransaction> transaction() const;
    void setTransaction(std::shared_ptr<ZMTransaction> transaction) { m_transaction = std::move(transaction); }

    // The rating taken from the stars: the one the screen answers, sends and leads on by.
    const std::optional<double>& rating() const { return m_rating; }
    // Stores the rating (within 0...5) and answers it; the stars show it too. The same rating again
    // changes nothing. The kit's screen extends it.
    virtual void setRating(std::optional<double> rating);

    bool wontEnablePushNotifications() const { return m_wontEnablePushNotifications.load(); }
    void setWontEnablePushNotifications(bool wont) { m_wontEnablePushNotifications.store(wont); }

    std::shared_ptr<platform::interface::RemoteImageView> doctorImage() const { return m_doctorImage; }
    std::shared_ptr<platform::interface::StarRatingView> starRating() const { return m_starRating; }
    std::shared_ptr<platform::ui::Label> messageLabel() const { return m_messageLabel; }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return m_titleLabel; }
    std::shared_ptr<platform::ui::Label> feedbackResponse() const { return m_feedbackResponse.lock(); }
    std::shared_ptr<platform::ui::Button> finishButton() const { return m_finishButton; }
    std::shared_ptr<platform::ui::TextView> reasonsField() const { return m_reasonsField; }
    std::shared_ptr<platform::ui::TextView> recommendationsField() const { return m_recommendationsField; }
    std::shared_ptr<platform::ui::ScrollView> scrollView() const { return m_scrollView; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender) override;

    // The finish button's action: sends the feedback and, unless the app is registered for
    // remote notifications, offers them. The kit's screen extends it.
    virtual void rate(std::shared_ptr<platform::ui::Object> sender);
    // The way out after the submission. The kit's screen replaces it.
    virtual void segueAfterRating();

    // The answer shown for a rating.
    static std::string responseForRating(double rating);

    // Text views.
    bool textViewShouldEndEditing(platform::ui::TextView& textView) override;
    bool textViewShouldChangeTextInRangeReplacementText(platform::ui::TextView& textView, platform::foundation::TextRange range, const std::string& text) override;

private:
    platform::foundation::Json feedbackBody() const;
    // Sends the feedback; a failed submission says so and offers to send the same words again.
    void submit(platform::foundation::Json feedback);
    void offerPushNotifications();

    std::shared_ptr<ZMTransaction> m_transaction;
    std::optional<double> m_rating;
    std::atomic<bool> m_wontEnablePushNotifications { false };

    std::shared_ptr<platform::interface::RemoteImageView> m_doctorImage;
    std::shared_ptr<platform::interface::StarRatingView> m_starRating;
    std::shared_ptr<platform::ui::Label> m_messageLabel;
    std::shared_ptr<platform::ui::Label> m_titleLabel;
    std::weak_ptr<platform::ui::Label> m_feedbackResponse;
    std::shared_ptr<platform::ui::Button> m_finishButton;
    std::shared_ptr<platform::ui::TextView> m_reasonsField;
    std::shared_ptr<platform::ui::TextView> m_recommendationsField;
    std::shared_ptr<platform::ui::ScrollView> m_scrollView;

    // The rating control's "rating", observed for the screen's whole life.
    platform::foundation::Observation m_ratingObservation;
};
