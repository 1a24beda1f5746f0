#pragma once

#include "Platform/sharing/SharingSheet.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::sharing {

enum class MessageComposeResult {
    Cancelled = 0,
    Sent = 1,
    Failed = 2,
};

class MessageComposeViewController;

class MessageComposeViewControllerDelegate {
public:
    virtual ~MessageComposeViewControllerDelegate() = default;
    // The composer stays on screen: the delegate dismisses it.
    virtual void messageComposeViewControllerDidFinishWithResult(MessageComposeViewController&, MessageComposeResult) = 0;
};

// The text-message composer: a body and recipients. Available when the device can send texts.
class MessageComposeViewController : public SharingSheet {
    ZUMI_UI_OBJECT(MessageComposeViewController, SharingSheet)
public:
    static bool canSendText();

    const std::string& body() const { return m_body; }
    void setBody(std::string body) { m_body = std::move(body); }
    const std::vector<std::string>& recipients() const { return m_recipients; }
    void setRecipients(std::vector<std::string> recipients) { m_recipients = std::move(recipients); }

    std::shared_ptr<MessageComposeViewControllerDelegate> messageComposeDelegate() const { return m_delegate.lock(); }
    void setMessageComposeDelegate(const std::shared_ptr<MessageComposeViewControllerDelegate>& delegate) { m_delegate = delegate; }

    // The message is sent, fails to go out, or the user cancels; the delegate hears of it.
    ui::DriverResult finishAsUser(MessageComposeResult result);

protected:
    std::string heading() const override { return "New Message"; }
    std::vector<std::string> lines() const override { return { m_body }; }
    std::vector<SheetButton> buttons() override;

private:
    std::string m_body;
    std::vector<std::string> m_recipients;
    std::weak_ptr<MessageComposeViewControllerDelegate> m_delegate;
};

}
