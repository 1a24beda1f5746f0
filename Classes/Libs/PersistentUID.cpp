/*
 * Resolves a stable user identifier. It first asks the default cloud container for the user's
 * record id. When that fails or gives nothing, it falls back to a keychain entry, creating and
 * storing a fresh UUID the first time.
 */
#include "Classes/Libs/PersistentUID.h"

#include "Platform/foundation/Uuid.h"
#include "Platform/security/Keychain.h"

using platform::security::Keychain;

void PersistentUID::UID(platform::dispatch::OnceCallback<void(std::string)> completion)
{
    iCloudUserIDAsync([completion = std::move(completion)](std::optional<platform::cloud::RecordID> recordId, platform::foundation::OptionalError error) mutable {
        // A cloud error wins even when a record id came back; either failure sends the flow to the
        // keychain.
        if (!error && recordId) {
            std::move(completion)(recordId->recordName);
            return;
        }
        // Set ahead of both keychain calls below, on every fallback path.
        Keychain::setAccessibilityType(platform::security::Accessibility::Always);
        if (auto stored = Keychain::passwordForService(keychainService, keychainAccount)) {
            std::move(completion)(*stored);
            return;
        }
        auto generated = platform::foundation::makeUuidString();
        // A failed write only means that the next run generates another identifier.
        Keychain::setPassword(generated, keychainService, keychainAccount);
        std::move(completion)(generated);
    });
}

void PersistentUID::iCloudUserIDAsync(platform::cloud::Container::RecordIDCompletion completion)
{
    platform::cloud::Container::defaultContainer().fetchUserRecordID(std::move(completion));
}
