/*
 * Keeps the alerts on screen in one shared list, oldest first, which owns them. show() adds an
 * alert once, and a press or a dismissal takes it off through close(), which then tells the
 * delegate. A press tells the delegate of the click first, while the alert is still listed, and
 * only then closes it. The list is created on first use, and that first use also registers the ui
 * reset with the shared-state reset.
 */
#include "Platform/ui/Alert.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/ui/Testing.h"

#include <algorithm>

namespace platform::ui {

namespace {
std::vector<std::shared_ptr<Alert>>& shown()
{
    static auto* alerts = [] {
        dispatch::registerSharedStateReset("ui", ui::resetForTesting);
        return new std::vector<std::shared_ptr<Alert>>;
    }();
    return *alerts;
}
}

Alert::Alert(std::optional<std::string> title, std::optional<std::string> message, std::optional<std::string> cancelButtonTitle,
    std::vector<std::string> otherButtonTitles)
    : m_title(std::move(title))
    , m_message(std::move(message))
{
    // The cancel button takes index 0 only when it is given; otherwise the cancel index stays -1
    // and the other buttons start at 0.
    if (cancelButtonTitle) {
        m_buttons.push_back(*cancelButtonTitle);
        m_cancelButtonIndex = 0;
    }
    for (auto& button : otherButtonTitles)
        m_buttons.push_back(std::move(button));
}

long Alert::addButtonWithTitle(std::string title)
{
    m_buttons.push_back(std::move(title));
    // Returns the new button's index: with a cancel button and one other button, the next one
    // added gets 2.
    return static_cast<long>(m_buttons.size()) - 1;
}

std::optional<std::string> Alert::buttonTitleAtIndex(long index) const
{
    if (index < 0 || index >= numberOfButtons())
        return std::nullopt;
    return m_buttons[static_cast<size_t>(index)];
}

void Alert::show()
{
    dispatch::assertMainThread();
    auto self = sharedAs<Alert>();
    auto& alerts = shown();
    // Showing an alert that is already on screen does nothing, so it is never listed twice.
    if (std::find(alerts.begin(), alerts.end(), self) == alerts.end())
        alerts.push_back(self);
}

bool Alert::isVisible() const
{
    auto& alerts = shown();
    return std::any_of(alerts.begin(), alerts.end(), [this](auto& alert) { return alert.get() == this; });
}

void Alert::close(long index)
{
    auto self = sharedAs<Alert>();
    auto& alerts = shown();
    // The alert is removed before the delegate is told, so isVisible() is already false inside the
    // dismiss callback.
    alerts.erase(std::remove(alerts.begin(), alerts.end(), self), alerts.end());
    if (auto delegate = m_delegate.lock())
        delegate->alertViewDidDismissWithButtonIndex(*this, index);
}

void Alert::dismissWithClickedButtonIndex(long index, bool)
{
    dispatch::assertMainThread();
    // Dismissing an alert that is not shown does nothing and does not reach the delegate.
    if (isVisible())
        close(index);
}

bool Alert::pressButtonAtIndex(long index)
{
    if (!isVisible() || index < 0 || index >= numberOfButtons())
        return false;
    // Holds a reference so the alert survives the delegate call and close(), even if the delegate
    // drops the last other owner.
    auto self = sharedAs<Alert>();
    if (auto delegate = m_delegate.lock())
        delegate->alertViewClickedButtonAtIndex(*this, index);
    close(index);
    return true;
}

bool Alert::pressButtonWithTitle(const std::string& title)
{
    // With duplicate titles, the first matching button is pressed.
    auto it = std::find(m_buttons.begin(), m_buttons.end(), title);
    if (it == m_buttons.end())
        return false;
    return pressButtonAtIndex(static_cast<long>(it - m_buttons.begin()));
}

std::vector<std::shared_ptr<Alert>> Alert::visibleAlerts()
{
    return shown();
}

std::shared_ptr<Alert> Alert::frontAlert()
{
    auto& alerts = shown();
    return alerts.empty() ? nullptr : alerts.back();
}

void Alert::resetForTesting()
{
    // The alerts are moved out first and released only when this returns, after the shared list is
    // already empty; clear() is still needed, because a moved-from vector is left in an
    // unspecified state.
    auto alerts = std::move(shown());
    shown().clear();
}

std::string Alert::snapshotText() const
{
    std::string line = "alert";
    if (m_title)
        line += " \"" + *m_title + "\"";
    if (m_message)
        line += ": \"" + *m_message + "\"";
    for (auto& button : m_buttons)
        line += " [" + button + "]";
    return line;
}

}
