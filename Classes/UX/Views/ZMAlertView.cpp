/*
 * Builds, shows and answers alerts whose buttons run blocks. The factory creates the alert, makes
 * it its own delegate, stores both blocks and shows it. A later button press picks the cancel
 * block or the other block by button index. A mutex guards the two blocks, so they can be read and
 * replaced from different threads.
 */
#include "Classes/UX/Views/ZMAlertView.h"

ZMAlertView::ZMAlertView(std::optional<std::string> title, std::optional<std::string> message, std::optional<std::string> cancelButtonTitle,
    std::vector<std::string> otherButtonTitles)
    : Alert(std::move(title), std::move(message), std::move(cancelButtonTitle), std::move(otherButtonTitles))
{
}

std::shared_ptr<ZMAlertView> ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(
    std::optional<std::string> title, std::optional<std::string> message, std::optional<std::string> cancelButtonTitle,
    std::optional<std::string> buttonTitle, Block action, Block cancelAction)
{
    std::vector<std::string> others;
    // Without a button title the alert gets no further button, so only the cancel button can run a
    // block.
    if (buttonTitle)
        others.push_back(*buttonTitle);
    auto alert = std::make_shared<ZMAlertView>(std::move(title), std::move(message), std::move(cancelButtonTitle), std::move(others));
    alert->setDelegate(alert);
    alert->setAction(std::move(action));
    alert->setCancelAction(std::move(cancelAction));
    alert->show();
    return alert;
}

std::shared_ptr<ZMAlertView> ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(
    std::optional<std::string> title, std::optional<std::string> message, std::optional<std::string> cancelButtonTitle, Block action)
{
    // With a null cancel block, the cancel button only closes the alert.
    return presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::move(title), std::move(message),
        std::move(cancelButtonTitle), std::string("OK"), std::move(action), nullptr);
}

ZMAlertView::Block ZMAlertView::action() const
{
    std::lock_guard lock(m_blocksMutex);
    return m_action;
}

void ZMAlertView::setAction(Block action)
{
    std::lock_guard lock(m_blocksMutex);
    m_action = std::move(action);
}

ZMAlertView::Block ZMAlertView::cancelAction() const
{
    std::lock_guard lock(m_blocksMutex);
    return m_cancelAction;
}

void ZMAlertView::setCancelAction(Block cancelAction)
{
    std::lock_guard lock(m_blocksMutex);
    m_cancelAction = std::move(cancelAction);
}

void ZMAlertView::alertViewClickedButtonAtIndex(platform::ui::Alert&, long buttonIndex)
{
    // The block is copied out under the lock and run after the lock is released, so a block that
    // calls setAction or setCancelAction does not wait on the mutex.
    auto block = buttonIndex == cancelButtonIndex() ? cancelAction() : action();
    if (block)
        block();
}
