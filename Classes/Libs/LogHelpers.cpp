/*
 * Forwards optional text or body bytes to the platform log and skips empty optionals; the debug
 * variants check the build first.
 */
#include "Classes/Libs/LogHelpers.h"

#include "Classes/Libs/StringHelpers.h"
#include "Platform/foundation/Log.h"

void log(const std::optional<std::string>& textForm)
{
    if (textForm)
        platform::foundation::log(*textForm);
}

void log(const std::optional<std::vector<std::uint8_t>>& bodyBytes)
{
    // Bytes pass through stringUsingUTF8, so malformed sequences show as replacement characters
    // within the entry.
    if (bodyBytes)
        platform::foundation::log(stringUsingUTF8(*bodyBytes));
}

void logIfDebug(const std::optional<std::string>& textForm)
{
    if (platform::foundation::isDebugBuild())
        log(textForm);
}

void logIfDebug(const std::optional<std::vector<std::uint8_t>>& bodyBytes)
{
    if (platform::foundation::isDebugBuild())
        log(bodyBytes);
}
