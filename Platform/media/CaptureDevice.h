#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/foundation/Error.h"

#include <memory>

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

// The torch's modes, with the platform's numbering.
enum class TorchMode {
    Off = 0,
    On = 1,
};

// The error domain of a capture device that cannot be configured.
inline constexpr const char* CaptureDeviceErrorDomain = "AVFoundationErrorDomain";
inline constexpr long CaptureDeviceNotAvailableError = -11814;

// Permission to use the camera (video) and the microphone (audio), and the simulated device's
// camera with its torch.
class CaptureDevice {
public:
    static AuthorizationStatus authorizationStatusForMediaType(MediaType type);
    // Asks the user when the permission is not determined yet; otherwise answers with what
    // stands. The answer (granted or not) comes on the platform queue
    // (dispatch::Queue::platform()), never on the main queue.
    static void requestAccessForMediaType(MediaType type, dispatch::OnceCallback<void(bool granted)> completion);

    // The device's camera (video) or microphone (audio).
    static std::shared_ptr<CaptureDevice> defaultDeviceWithMediaType(MediaType type);

    MediaType mediaType() const { return m_type; }
    bool hasTorch() const;
    bool isTorchAvailable() const;
    // The torch may be set only between a successful lock and the unlock. A lock fails, with
    // the error, when the simulated device says so.
    bool lockForConfiguration(foundation::OptionalError& error);
    void unlockForConfiguration();
    bool isLockedForConfiguration() const { return m_locked; }
    TorchMode torchMode() const;
    // Sets the torch of a locked camera that has one; otherwise nothing changes.
    void setTorchMode(TorchMode mode);

    explicit CaptureDevice(MediaType type) : m_type(type) { }

private:
    MediaType m_type;
    bool m_locked { false };
};

}
