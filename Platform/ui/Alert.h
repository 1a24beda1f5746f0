#pragma once

#include "Platform/ui/Object.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {

class Alert;

class AlertDelegate {
public:
    virtual ~AlertDelegate() = default;
    // A button was pressed; the alert is still on screen.
    virtual void alertViewClickedButtonAtIndex(Alert&, long /*buttonIndex*/) { }
    // The alert has left the screen.
    virtual void alertViewDidDismissWithButtonIndex(Alert&, long /*buttonIndex*/) { }
};

// An alert with a title, a message and buttons: the cancel button first (index 0) when there is
// one, then the other buttons in order. show() puts it on screen and returns at once; the
// platform keeps a shown alert alive until a button closes it. The newest alert is in front.
class Alert : public Object {
    ZUMI_UI_OBJECT(Alert, Object)
public:
    Alert(std::optional<std::string> title, std::optional<std::string> message, std::optional<std::string> cancelButtonTitle,
        std::vector<std::string> otherButtonTitles = {});

    const std::optional<std::string>& title() const { return m_title; }
    void setTitle(std::optional<std::string> title) { m_title = std::move(title); }
    const std::optional<std::string>& message() const { return m_message; }
    void setMessage(std::optional<std::string> message) { m_message = std::move(message); }

    long addButtonWithTitle(std::string title);
    long numberOfButtons() const { return static_cast<long>(m_buttons.size()); }
    std::optional<std::string> buttonTitleAtIndex(long index) const;
    // -1 when the alert has no cancel button.
    long cancelButtonIndex() const { return m_cancelButtonIndex; }
    const std::vector<std::string>& buttonTitles() const { return m_buttons; }

    std::shared_ptr<AlertDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<AlertDelegate>& delegate) { m_delegate = delegate; }

    void show();
    bool isVisible() const;
    // Closes the alert as if the button had been pressed, without telling the delegate of a press.
    void dismissWithClickedButtonIndex(long index, bool animated);

    // The user presses a button: the delegate hears of the press, then the alert closes.
    // False for an alert that is not shown or an index or title it does not have.
    bool pressButtonAtIndex(long index);
    bool pressButtonWithTitle(const std::string& title);

    // The alerts on screen, the oldest first.
    static std::vector<std::shared_ptr<Alert>> visibleAlerts();
    static std::shared_ptr<Alert> frontAlert();
    static void resetForTesting();

    std::string snapshotText() const;

private:
    void close(long index);

    std::optional<std::string> m_title;
    std::optional<std::string> m_message;
    std::vector<std::string> m_buttons;
    long m_cancelButtonIndex { -1 };
    std::weak_ptr<AlertDelegate> m_delegate;
};

}
