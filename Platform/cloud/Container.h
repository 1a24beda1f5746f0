#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/foundation/Error.h"

#include <functional>
#include <optional>
#include <string>

namespace platform::cloud {

// The id of a cloud record; the user's record id names the signed-in cloud account.
struct RecordID {
    std::string recordName;
};

inline constexpr const char* CloudErrorDomain = "CKErrorDomain";
// The device is not signed in to a cloud account.
inline constexpr long CloudErrorNotAuthenticated = 9;

// The app's cloud container. The simulated device says whether a cloud account is signed in
// (platform::device's cloudRecordName).
class Container {
public:
    static Container& defaultContainer();

    // Answers on the cloud queue (dispatch::Queue::cloud()), never on the caller's thread: the
    // user's record id, or an error when no account is signed in.
    using RecordIDCompletion = dispatch::OnceCallback<void(std::optional<RecordID>, foundation::OptionalError)>;
    void fetchUserRecordID(RecordIDCompletion completion);
};

}
