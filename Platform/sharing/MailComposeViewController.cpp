/*
 * Implements the mail composer's availability, which follows the device's mail flag, and its
 * ending. finishAsUser, which is also reached from the three sheet buttons, checks that the sheet
 * can finish and marks it finished. It then records the body, subject, recipients and format with
 * the result's name in the shared Outbox, and tells the delegate, if one is set.
 */
#include "Platform/sharing/MailComposeViewController.h"

#include "Platform/device/Device.h"
#include "Platform/sharing/Outbox.h"

namespace platform::sharing {

bool MailComposeViewController::canSendMail()
{
    return device::current().canSendMail;
}

ui::DriverResult MailComposeViewController::finishAsUser(MailComposeResult result, foundation::OptionalError error)
{
    if (auto check = checkCanFinish(); !check)
        return check;
    markFinished();
    // Starts as cancelled, so a result value outside the four cases is recorded and reported as
    // cancelled.
    const char* name = "cancelled";
    switch (result) {
    case MailComposeResult::Cancelled:
        break;
    case MailComposeResult::Saved:
        name = "saved";
        break;
    case MailComposeResult::Sent:
        name = "sent";
        break;
    case MailComposeResult::Failed:
        name = "failed";
        break;
    }
    Outbox::shared().record(SharedItem { .service = "mail", .result = name, .text = m_body, .subject = m_subject, .recipients = m_recipients, .isHTML = m_isHTML });
    if (auto delegate = mailComposeDelegate())
        delegate->mailComposeControllerDidFinishWithResultError(*this, result, error);
    return ui::DriverResult::done(std::string("mail ") + name);
}

std::vector<SharingSheet::SheetButton> MailComposeViewController::buttons()
{
    // The weak reference keeps the buttons from holding the composer alive; a tap after it is
    // destroyed does nothing.
    std::weak_ptr<MailComposeViewController> weak = sharedAs<MailComposeViewController>();
    return {
        { "Cancel", [weak] { if (auto self = weak.lock()) self->finishAsUser(MailComposeResult::Cancelled); } },
        { "Save Draft", [weak] { if (auto self = weak.lock()) self->finishAsUser(MailComposeResult::Saved); } },
        { "Send", [weak] { if (auto self = weak.lock()) self->finishAsUser(MailComposeResult::Sent); } },
    };
}

}
