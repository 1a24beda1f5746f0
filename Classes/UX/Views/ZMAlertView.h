#pragma once

#include "Platform/ui/Alert.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// An alert whose buttons run blocks: the cancel button runs `cancelAction`, any other button
// runs `action`. The alert is its own delegate and reads the blocks when a button is pressed, so
// a caller may set or replace them after the alert is shown. The platform keeps a shown alert
// (and what its blocks capture) alive until a button closes it.
class ZMAlertView : public platform::ui::Alert
    , public platform::ui::AlertDelegate {
    ZUMI_UI_OBJECT(ZMAlertView, platform::ui::Alert)
public:
    using Block = std::function<void()>;

    ZMAlertView(std::optional<std::string> title, std::optional<std::string> message, std::optional<std::string> cancelButtonTitle,
        std::vector<std::string> otherButtonTitles);

    // Shows an alert with the title, the message, the cancel button (none when its title is
    // nothing) and one further button (none when its title is nothing), and returns it, already
    // on screen. Showing does not wait for the user.
    static std::shared_ptr<ZMAlertView> presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(
        std::optional<std::string> title, std::optional<std::string> message, std::optional<std::string> cancelButtonTitle,
        std::optional<std::string> buttonTitle, Block action, Block cancelAction);
    // The same with the further button titled "OK", the action, and no cancel block.
    static std::shared_ptr<ZMAlertView> presentAlertWithTitleMessageCancelButtonTitleAction(
        std::optional<std::string> title, std::optional<std::string> message, std::optional<std::string> cancelButtonTitle, Block action);

    Block action() const;
    void setAction(Block action);
    Block cancelAction() const;
    void setCancelAction(Block cancelAction);

    void alertViewClickedButtonAtIndex(platform::ui::Alert&, long buttonIndex) override;

private:
    mutable std::mutex m_blocksMutex;
    Block m_action;
    Block m_cancelAction;
};
