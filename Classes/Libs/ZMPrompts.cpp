/*
 * Stores one authorize prompt behind a mutex. Presenting it copies the prompt out and calls it, or
 * logs the title and message when none is installed.
 */
#include "Classes/Libs/ZMPrompts.h"

#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Log.h"

#include <mutex>

namespace {

std::mutex promptsMutex;
ZMPrompts::AuthorizePrompt authorizePrompt;

}

void ZMPrompts::setAuthorizePrompt(AuthorizePrompt prompt)
{
    platform::dispatch::registerSharedStateReset("ZMPrompts", resetForTesting);
    std::lock_guard lock(promptsMutex);
    authorizePrompt = std::move(prompt);
}

void ZMPrompts::presentAuthorizePrompt(const std::string& title, const std::string& message)
{
    AuthorizePrompt prompt;
    {
        std::lock_guard lock(promptsMutex);
        // Copied under the lock and called after release, so a prompt that installs another prompt
        // does not deadlock.
        prompt = authorizePrompt;
    }
    if (!prompt) {
        platform::foundation::log("No prompt is installed to show \"" + title + "\": " + message);
        return;
    }
    prompt(title, message);
}

void ZMPrompts::resetForTesting()
{
    setAuthorizePrompt(nullptr);
}
