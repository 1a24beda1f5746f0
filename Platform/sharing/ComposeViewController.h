#pragma once

#include "Platform/sharing/SharingSheet.h"

#include <functional>
#include <memory>
#include <string>

namespace platform::sharing {

// The social service of the Twitter composer, as the platform names it.
inline constexpr const char* ServiceTypeTwitter = "com.apple.social.twitter";

enum class ComposeViewControllerResult {
    Cancelled = 0,
    Done = 1,
};

// The social composer (a tweet with an initial text). It is available when the device has an
// account of the service. Ending it takes it off the screen and then runs the completion handler.
class ComposeViewController : public SharingSheet {
    ZUMI_UI_OBJECT(ComposeViewController, SharingSheet)
public:
    using CompletionHandler = std::function<void(ComposeViewControllerResult)>;

    static bool isAvailableForServiceType(const std::string& serviceType);
    // Nothing for a service this device does not know.
    static std::shared_ptr<ComposeViewController> composeViewControllerForServiceType(const std::string& serviceType);

    const std::string& serviceType() const { return m_serviceType; }
    const std::string& initialText() const { return m_initialText; }
    // False (and the text unchanged) once the composer is on screen.
    bool setInitialText(std::string text);

    CompletionHandler completionHandler;

    // The user posts (Done) or cancels.
    ui::DriverResult finishAsUser(ComposeViewControllerResult result);

    explicit ComposeViewController(std::string serviceType)
        : m_serviceType(std::move(serviceType))
    {
    }

protected:
    std::string heading() const override { return "Tweet"; }
    std::vector<std::string> lines() const override { return { m_initialText }; }
    std::vector<SheetButton> buttons() override;

private:
    std::string m_serviceType;
    std::string m_initialText;
};

}
