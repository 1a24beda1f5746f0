#pragma once

#include "Platform/dispatch/Callback.h"

namespace platform::media {

enum class MediaType {
    Video,
    Audio,
};

// The capture authorisation of a media type, with the platform's numbering.
enum class AuthorizationStatus {
    NotDetermined = 0,
    Restricted = 1,
    Denied = 2,
    Authorized = 3,
};

// Permission to use the camera (video) and the microphone (audio).
class CaptureDevice {
public:
    static AuthorizationStatus authorizationStatusForMediaType(MediaType type);
    // Asks the user when the permission is not determined yet; otherwise answers with what
    // stands. The answer (granted or not) comes on the platform queue
    // (dispatch::Queue::platform()), never on the main queue.
    static void requestAccessForMediaType(MediaType type, dispatch::OnceCallback<void(bool granted)> completion);
};

}
