#include "Classes/Libs/PersistentUID.h"

#include "Platform/foundation/Uuid.h"
#include "Platform/security/Keychain.h"

using platform::security::Keychain;

void PersistentUID::UID(std::function<void(std::string)> completion)
{
    iCloudUserIDAsync([completion = std::move(completion)](std::optional<platform::cloud::RecordID> recordId, platform::foundation::OptionalError error) {
        if (!error && recordId) {
            completion(recordId->recordName);
            return;
        }
        Keychain::setAccessibilityType(platform::security::Accessibility::Always);
        if (auto stored = Keychain::passwordForService(keychainService, keychainAccount)) {
            completion(*stored);
            return;
        }
        auto generated = platform::foundation::makeUuidString();
        // A failed write only means that the next run generates another identifier.
        Keychain::setPassword(generated, keychainService, keychainAccount);
        completion(generated);
    });
}

void PersistentUID::iCloudUserIDAsync(std::function<void(std::optional<platform::cloud::RecordID>, platform::foundation::OptionalError)> completion)
{
    platform::cloud::Container::defaultContainer().fetchUserRecordID(std::move(completion));
}
