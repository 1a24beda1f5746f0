/*
 * Routes the models' authorize prompt to an alert whose action opens the platform's settings
 * address through the shared application.
 */
#include "Classes/UX/ZMUXPrompts.h"

#include "Classes/Libs/ZMPrompts.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Platform/ui/Application.h"

void ZMInstallUXPrompts()
{
    ZMPrompts::setAuthorizePrompt([](const std::string& title, const std::string& message) {
        ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(title, message, "Cancel", [] {
            platform::ui::Application::shared().openURL(platform::ui::Application::OpenSettingsURLString);
        });
    });
}
