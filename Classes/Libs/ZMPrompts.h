#pragma once

#include <functional>
#include <string>

// How the models and managers ask something of the user without knowing any screen. The user
// experience layer installs the prompts (ZMInstallUXPrompts(), at the kit's start); a prompt asked
// for before that is logged and nothing is shown. Safe from any thread; a prompt runs on the
// thread that asks for it (the main queue, where the kit's state lives).
class ZMPrompts {
public:
    // Asks the user to grant a permission in the system settings: the title, the message, a
    // cancel button and a button that opens the settings.
    using AuthorizePrompt = std::function<void(const std::string& title, const std::string& message)>;

    static void setAuthorizePrompt(AuthorizePrompt prompt);
    static void presentAuthorizePrompt(const std::string& title, const std::string& message);

    // Removes the installed prompts (between tests).
    static void resetForTesting();
};
