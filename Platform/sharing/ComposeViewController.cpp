/*
 * Implements the Twitter composer on top of SharingSheet. Only the Twitter service type is
 * accepted, its availability follows the current device's account flag, and the initial text can
 * change only while the sheet is disappeared and not presented. Both buttons end through
 * finishAsUser: once checkCanFinish passes, the sheet is marked finished, the result is recorded
 * in the shared Outbox, the sheet is dismissed and then the completion handler runs.
 */
#include "Platform/sharing/ComposeViewController.h"

#include "Platform/device/Device.h"
#include "Platform/sharing/Outbox.h"

namespace platform::sharing {

bool ComposeViewController::isAvailableForServiceType(const std::string& serviceType)
{
    return serviceType == ServiceTypeTwitter && device::current().hasTwitterAccount;
}

std::shared_ptr<ComposeViewController> ComposeViewController::composeViewControllerForServiceType(const std::string& serviceType)
{
    if (serviceType != ServiceTypeTwitter)
        return nullptr;
    return std::make_shared<ComposeViewController>(serviceType);
}

bool ComposeViewController::setInitialText(std::string text)
{
    if (appearState() != ui::AppearState::Disappeared || presentingViewController())
        return false;
    m_initialText = std::move(text);
    return true;
}

ui::DriverResult ComposeViewController::finishAsUser(ComposeViewControllerResult result)
{
    if (auto check = checkCanFinish(); !check)
        return check;
    markFinished();
    bool posted = result == ComposeViewControllerResult::Done;
    Outbox::shared().record(SharedItem { .service = "twitter", .result = posted ? "sent" : "cancelled", .text = m_initialText });
    dismissSheet();
    // The handler is copied first, so it still runs to the end even if it reassigns
    // completionHandler during the call.
    if (auto handler = completionHandler)
        handler(result);
    return ui::DriverResult::done(posted ? "tweet posted" : "tweet cancelled");
}

std::vector<SharingSheet::SheetButton> ComposeViewController::buttons()
{
    // The buttons hold only a weak reference, so they do not keep the composer alive, and a tap
    // after it is destroyed does nothing.
    std::weak_ptr<ComposeViewController> weak = sharedAs<ComposeViewController>();
    return {
        { "Cancel", [weak] { if (auto self = weak.lock()) self->finishAsUser(ComposeViewControllerResult::Cancelled); } },
        { "Post", [weak] { if (auto self = weak.lock()) self->finishAsUser(ComposeViewControllerResult::Done); } },
    };
}

}
