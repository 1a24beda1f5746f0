#pragma once

#include "Platform/foundation/Error.h"
#include "Platform/sharing/SharingSheet.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::sharing {

enum class MailComposeResult {
    Cancelled = 0,
    Saved = 1,
    Sent = 2,
    Failed = 3,
};

class MailComposeViewController;

class MailComposeViewControllerDelegate {
public:
    virtual ~MailComposeViewControllerDelegate() = default;
    // The composer stays on screen: the delegate dismisses it.
    virtual void mailComposeControllerDidFinishWithResultError(MailComposeViewController&, MailComposeResult, const foundation::OptionalError&) = 0;
};

// The mail composer: subject, body (plain text or HTML) and recipients. Available when the device
// can send mail.
class MailComposeViewController : public SharingSheet {
    ZUMI_UI_OBJECT(MailComposeViewController, SharingSheet)
public:
    static bool canSendMail();

    const std::string& subject() const { return m_subject; }
    void setSubject(std::string subject) { m_subject = std::move(subject); }
    const std::string& messageBody() const { return m_body; }
    bool isHTML() const { return m_isHTML; }
    void setMessageBody(std::string body, bool isHTML)
    {
        m_body = std::move(body);
        m_isHTML = isHTML;
    }
    const std::vector<std::string>& toRecipients() const { return m_recipients; }
    void setToRecipients(std::vector<std::string> recipients) { m_recipients = std::move(recipients); }

    std::shared_ptr<MailComposeViewControllerDelegate> mailComposeDelegate() const { return m_delegate.lock(); }
    void setMailComposeDelegate(const std::shared_ptr<MailComposeViewControllerDelegate>& delegate) { m_delegate = delegate; }

    // The mail is sent, saved as a draft, fails (with the error) or the user cancels; the
    // delegate hears of it.
    ui::DriverResult finishAsUser(MailComposeResult result, foundation::OptionalError error = std::nullopt);

protected:
    std::string heading() const override { return "Mail: " + m_subject; }
    std::vector<std::string> lines() const override { return { m_body }; }
    std::vector<SheetButton> buttons() override;

private:
    std::string m_subject;
    std::string m_body;
    bool m_isHTML { false };
    std::vector<std::string> m_recipients;
    std::weak_ptr<MailComposeViewControllerDelegate> m_delegate;
};

}
