#pragma once

#include "Platform/foundation/Json.h"
#include "Platform/sharing/MailComposeViewController.h"
#include "Platform/sharing/MessageComposeViewController.h"
#include "Platform/sharing/ShareDialog.h"
#include "Platform/ui/ViewController.h"

#include <memory>
#include <string>

namespace platform::ui {
class ActivityIndicatorView;
class Label;
class View;
}

// Shares the user's referral code (the Champion Code) by Twitter, text message, e-mail or a link
// post, and tracks whether each share went out. Coming from the feedback screen it thanks the
// user by name; otherwise it is a plain "Share" screen.
class ZMSocialViewController : public platform::ui::ViewController
    , public platform::sharing::MessageComposeViewControllerDelegate
    , public platform::sharing::MailComposeViewControllerDelegate
    , public platform::sharing::SharingDelegate {
    ZUMI_UI_OBJECT(ZMSocialViewController, platform::ui::ViewController)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMSocialViewController>& c);

    std::shared_ptr<platform::ui::Label> champCodeLabel() const { return m_champCodeLabel; }
    std::shared_ptr<platform::ui::Label> titleLabel() const { return m_titleLabel.lock(); }
    std::shared_ptr<platform::ui::Label> messageView() const { return m_messageView.lock(); }
    std::shared_ptr<platform::ui::View> backLinkView() const { return m_backLinkView.lock(); }
    std::shared_ptr<platform::ui::Label> backLinkLabel() const { return m_backLinkLabel.lock(); }
    const platform::foundation::Json& backLinkInfo() const { return m_backLinkInfo; }
    void setBackLinkInfo(platform::foundation::Json info) { m_backLinkInfo = std::move(info); }

    bool fromFeedback() const { return m_fromFeedback; }
    void setFromFeedback(bool fromFeedback) { m_fromFeedback = fromFeedback; }
    bool twitter() const { return m_twitter; }
    bool facebook() const { return m_facebook; }
    // The full-view busy overlay while a composer or the dialog opens.
    std::shared_ptr<platform::ui::ActivityIndicatorView> spinner() const { return m_spinner; }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

    // The text to share: the settings' "socialMessage", else the short text for Twitter or the
    // long one; with the App Store link on a line of its own, except for the link post.
    std::string message() const;

    // Storyboard actions.
    void shareOnTwitter(std::shared_ptr<platform::ui::Object> sender);
    void shareBySMS(std::shared_ptr<platform::ui::Object> sender);
    void shareByEmail(std::shared_ptr<platform::ui::Object> sender);
    void shareOnFacebook(std::shared_ptr<platform::ui::Object> sender);
    void finish(std::shared_ptr<platform::ui::Object> sender);
    void back() { }

    // Composer and dialog answers.
    void messageComposeViewControllerDidFinishWithResult(platform::sharing::MessageComposeViewController&, platform::sharing::MessageComposeResult) override;
    void mailComposeControllerDidFinishWithResultError(platform::sharing::MailComposeViewController&, platform::sharing::MailComposeResult,
        const platform::foundation::OptionalError&) override;
    void sharerDidCompleteWithResults(platform::sharing::ShareDialog&, const platform::foundation::Json& results) override;
    void sharerDidFailWithError(platform::sharing::ShareDialog&, const platform::foundation::Error& error) override;
    void sharerDidCancel(platform::sharing::ShareDialog&) override;

private:
    // Presents a composer animated; the spinner stops once it is on screen.
    void presentComposer(const std::shared_ptr<platform::ui::ViewController>& composer);
    void stopSpinner();

    std::shared_ptr<platform::ui::Label> m_champCodeLabel;
    std::weak_ptr<platform::ui::Label> m_titleLabel;
    std::weak_ptr<platform::ui::Label> m_messageView;
    std::weak_ptr<platform::ui::View> m_backLinkView;
    std::weak_ptr<platform::ui::Label> m_backLinkLabel;
    platform::foundation::Json m_backLinkInfo = platform::foundation::Json::object();
    bool m_fromFeedback { false };
    bool m_twitter { false };
    bool m_facebook { false };
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_spinner;
};
