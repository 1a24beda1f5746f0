#pragma once

#include <memory>
#include <string>
#include <vector>

namespace platform::ui {

class Responder;
class Window;

// What the host application gives the platform: its main window.
class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual std::shared_ptr<Window> window() const = 0;
};

// The running application: its windows and key window, the first responder, the system URLs it
// opened and its registration for remote notifications. Main thread only.
class Application {
public:
    static Application& shared();

    std::shared_ptr<Window> keyWindow() const { return m_keyWindow.lock(); }
    std::vector<std::shared_ptr<Window>> windows() const;

    std::shared_ptr<ApplicationDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<ApplicationDelegate> delegate) { m_delegate = std::move(delegate); }

    std::shared_ptr<Responder> firstResponder() const { return m_firstResponder.lock(); }

    // Opening a URL: the Settings app for OpenSettingsURLString. The platform keeps the list.
    static constexpr const char* OpenSettingsURLString = "app-settings:";
    bool openURL(const std::string& url);
    const std::vector<std::string>& openedURLs() const { return m_openedURLs; }

    // Remote notifications. Registration succeeds when the simulated device allows notifications.
    enum UserNotificationType : unsigned {
        UserNotificationTypeNone = 0,
        UserNotificationTypeBadge = 1 << 0,
        UserNotificationTypeSound = 1 << 1,
        UserNotificationTypeAlert = 1 << 2,
    };
    bool isRegisteredForRemoteNotifications() const { return m_registeredForRemoteNotifications; }
    void registerUserNotificationSettings(unsigned types);
    unsigned userNotificationTypes() const { return m_userNotificationTypes; }
    void registerForRemoteNotifications();
    int remoteNotificationRegistrationCount() const { return m_remoteRegistrations; }
    // The device was registered in an earlier run (tests and the example host).
    void setRegisteredForRemoteNotifications(bool registered) { m_registeredForRemoteNotifications = registered; }

    // Forgets windows, focus, opened URLs and registrations (between tests).
    void resetForTesting();

    // Kept by the interface itself.
    void setFirstResponder(const std::shared_ptr<Responder>& responder) { m_firstResponder = responder; }
    void windowBecameKey(const std::shared_ptr<Window>& window);
    void addWindow(const std::shared_ptr<Window>& window);

private:
    Application() = default;

    std::vector<std::weak_ptr<Window>> m_windows;
    std::weak_ptr<Window> m_keyWindow;
    std::shared_ptr<ApplicationDelegate> m_delegate;
    std::weak_ptr<Responder> m_firstResponder;
    std::vector<std::string> m_openedURLs;
    bool m_registeredForRemoteNotifications { false };
    unsigned m_userNotificationTypes { 0 };
    int m_remoteRegistrations { 0 };
};

}
