#pragma once

#include "Platform/cloud/Container.h"
#include "Platform/foundation/Error.h"

#include <optional>
#include <string>

// One lasting identifier for the person on this device: the record name of the user's cloud
// identity when the cloud answers with one, otherwise a random UUID kept in the keychain (service
// "com.radazevudozede", account "uid") and reused on every later run.
class PersistentUID {
public:
    static constexpr const char* keychainService = "com.radazevudozede";
    static constexpr const char* keychainAccount = "uid";

    // Finds the identifier and calls the completion once, on the cloud queue.
    static void UID(platform::dispatch::OnceCallback<void(std::string)> completion);
    // The cloud container's answer for the user's record id, passed on unchanged on the cloud queue.
    static void iCloudUserIDAsync(platform::cloud::Container::RecordIDCompletion completion);
};
