/*
 * Finishes the text-message composer and reports it: the shared checks guard the finish, the
 * outcome goes to the Outbox under the "sms" service, and the delegate is told. The sheet stays
 * presented, so dismissing it is left to the delegate.
 */
#include "Platform/sharing/MessageComposeViewController.h"

#include "Platform/device/Device.h"
#include "Platform/sharing/Outbox.h"

namespace platform::sharing {

bool MessageComposeViewController::canSendText()
{
    return device::current().canSendText;
}

ui::DriverResult MessageComposeViewController::finishAsUser(MessageComposeResult result)
{
    if (auto check = checkCanFinish(); !check)
        return check;
    markFinished();
    // Cancelled and any value other than Sent or Failed are recorded as "cancelled".
    const char* name = result == MessageComposeResult::Sent ? "sent" : result == MessageComposeResult::Failed ? "failed" : "cancelled";
    Outbox::shared().record(SharedItem { .service = "sms", .result = name, .text = m_body, .recipients = m_recipients });
    if (auto delegate = messageComposeDelegate())
        delegate->messageComposeViewControllerDidFinishWithResult(*this, result);
    return ui::DriverResult::done(std::string("message ") + name);
}

// Only Cancel and Send get buttons, so a Failed finish comes only from a direct finishAsUser call.
std::vector<SharingSheet::SheetButton> MessageComposeViewController::buttons()
{
    // The taps hold a weak pointer so the closures inside the sheet's own view do not keep the
    // sheet alive.
    std::weak_ptr<MessageComposeViewController> weak = sharedAs<MessageComposeViewController>();
    return {
        { "Cancel", [weak] { if (auto self = weak.lock()) self->finishAsUser(MessageComposeResult::Cancelled); } },
        { "Send", [weak] { if (auto self = weak.lock()) self->finishAsUser(MessageComposeResult::Sent); } },
    };
}

}
