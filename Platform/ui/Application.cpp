/*
 * Holds the process-wide application state: windows kept as weak pointers and pruned whenever one
 * is added, the key window, the delegate, the first responder, the URLs given to openURL, and the
 * remote-notification registration, which is gated by the simulated device's
 * allowsPushNotifications. The first call to shared registers ui::resetForTesting under "ui" with
 * the dispatch shared-state resets.
 */
#include "Platform/ui/Application.h"

#include "Platform/device/Device.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/ui/Testing.h"
#include "Platform/ui/Window.h"

#include <algorithm>

namespace platform::ui {

Application& Application::shared()
{
    // Created once and never deleted, so it outlives static destructors; the lambda runs only on
    // the first call, so the reset is registered once.
    static Application* application = [] {
        dispatch::registerSharedStateReset("ui", ui::resetForTesting);
        return new Application;
    }();
    return *application;
}

std::vector<std::shared_ptr<Window>> Application::windows() const
{
    std::vector<std::shared_ptr<Window>> result;
    // Destroyed windows are skipped, so the result holds only live windows, in the order they were
    // added.
    for (auto& weak : m_windows) {
        if (auto window = weak.lock())
            result.push_back(window);
    }
    return result;
}

bool Application::openURL(const std::string& url)
{
    dispatch::assertMainThread();
    // An empty URL is refused and not recorded; any other text is appended, and duplicates are
    // kept.
    if (url.empty())
        return false;
    m_openedURLs.push_back(url);
    return true;
}

void Application::registerUserNotificationSettings(unsigned types)
{
    // A device that refuses notifications stores 0 whatever was asked, so Badge|Alert (5) becomes
    // 0.
    m_userNotificationTypes = device::current().allowsPushNotifications ? types : 0;
}

void Application::registerForRemoteNotifications()
{
    // Every call is counted, even a refused one; a refusal also leaves an earlier registration in
    // place instead of clearing it.
    ++m_remoteRegistrations;
    if (device::current().allowsPushNotifications)
        m_registeredForRemoteNotifications = true;
}

void Application::windowBecameKey(const std::shared_ptr<Window>& window)
{
    addWindow(window);
    m_keyWindow = window;
}

void Application::addWindow(const std::shared_ptr<Window>& window)
{
    // Expired entries are pruned before the duplicate check, so each live window is listed once.
    std::erase_if(m_windows, [](auto& weak) { return weak.expired(); });
    for (auto& weak : m_windows) {
        if (weak.lock() == window)
            return;
    }
    m_windows.push_back(window);
}

void Application::resetForTesting()
{
    // The live windows are taken before clearing so they stay alive through the reset, and
    // tearDown runs only after all state is cleared.
    auto windows = this->windows();
    m_windows.clear();
    m_keyWindow.reset();
    m_delegate.reset();
    m_firstResponder.reset();
    m_openedURLs.clear();
    m_registeredForRemoteNotifications = false;
    m_userNotificationTypes = 0;
    m_remoteRegistrations = 0;
    for (auto& window : windows)
        window->tearDown();
}

}
