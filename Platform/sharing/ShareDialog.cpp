/*
 * Shows the link-share dialog and ends it as the user would. The static constructor checks the
 * content and the presenting screen first and, on failure, reports the error without presenting
 * anything. Each of the three endings passes the shared finish checks, records its result in the
 * Outbox under "link", dismisses the dialog and then tells the delegate.
 */
#include "Platform/sharing/ShareDialog.h"

#include "Platform/sharing/Outbox.h"
#include "Platform/ui/View.h"

namespace platform::sharing {

std::shared_ptr<ShareDialog> ShareDialog::showFromViewController(const std::shared_ptr<ui::ViewController>& from, ShareLinkContent content,
    const std::shared_ptr<SharingDelegate>& delegate)
{
    auto dialog = std::make_shared<ShareDialog>(std::move(content), delegate);
    std::string problem;
    // An empty URL string fails the same way as no URL at all.
    if (!dialog->m_content.contentURL || dialog->m_content.contentURL->empty())
        problem = "The link to share has no URL.";
    else if (!from || !from->isViewLoaded() || !from->view()->window())
        problem = "The dialog has no screen to show on.";
    if (!problem.empty()) {
        // The rejected dialog is marked finished, so no later call can finish it a second time.
        dialog->markFinished();
        if (delegate)
            delegate->sharerDidFailWithError(*dialog, foundation::Error { ShareErrorDomain, ShareInvalidArgumentError, { { foundation::LocalizedDescriptionKey, problem } } });
        // Callers get null on failure and must rely on the delegate call for the reason.
        return nullptr;
    }
    from->presentViewController(dialog, true);
    return dialog;
}

std::vector<std::string> ShareDialog::lines() const
{
    // A missing URL or description is shown as an empty line, so the sheet always has exactly two
    // lines.
    return { m_content.contentURL.value_or(""), m_content.contentDescription.value_or("") };
}

void ShareDialog::record(const char* result)
{
    Outbox::shared().record(SharedItem { .service = "link", .result = result, .text = m_content.contentDescription.value_or(""), .url = m_content.contentURL });
}

ui::DriverResult ShareDialog::completeAsUser(foundation::Json results)
{
    if (auto check = checkCanFinish(); !check)
        return check;
    markFinished();
    // The Outbox already holds the result and the dialog is on its way out before the delegate
    // hears of it.
    record("sent");
    dismissSheet();
    if (auto target = delegate())
        target->sharerDidCompleteWithResults(*this, results);
    return ui::DriverResult::done("link posted");
}

ui::DriverResult ShareDialog::failAsUser(foundation::Error error)
{
    if (auto check = checkCanFinish(); !check)
        return check;
    markFinished();
    record("failed");
    dismissSheet();
    if (auto target = delegate())
        target->sharerDidFailWithError(*this, error);
    return ui::DriverResult::done("link post failed");
}

ui::DriverResult ShareDialog::cancelAsUser()
{
    if (auto check = checkCanFinish(); !check)
        return check;
    markFinished();
    record("cancelled");
    dismissSheet();
    if (auto target = delegate())
        target->sharerDidCancel(*this);
    return ui::DriverResult::done("link post cancelled");
}

std::vector<SharingSheet::SheetButton> ShareDialog::buttons()
{
    std::weak_ptr<ShareDialog> weak = sharedAs<ShareDialog>();
    return {
        { "Cancel", [weak] { if (auto self = weak.lock()) self->cancelAsUser(); } },
        { "Post", [weak] { if (auto self = weak.lock()) self->completeAsUser(); } },
    };
}

}
