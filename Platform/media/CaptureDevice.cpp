/*
 * Answers permission and torch questions from the simulated device's configuration. Reads take a
 * snapshot from device::current(), and changes go through device::configure. The permission
 * answers and the torch state therefore live in that shared configuration, and each capture device
 * holds only its media type and its lock flag.
 */
#include "Platform/media/CaptureDevice.h"

#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/media/AudioSession.h"

namespace platform::media {

namespace {

// Returns a reference, so that a caller inside configure can change the camera's or the
// microphone's field.
device::Authorization& permissionOf(device::Configuration& c, MediaType type)
{
    return type == MediaType::Video ? c.cameraAuthorization : c.microphoneAuthorization;
}

}

AuthorizationStatus CaptureDevice::authorizationStatusForMediaType(MediaType type)
{
    auto c = device::current();
    return device::authorizationStatus<AuthorizationStatus>(permissionOf(c, type));
}

void CaptureDevice::requestAccessForMediaType(MediaType type, dispatch::OnceCallback<void(bool granted)> completion)
{
    bool granted = false;
    device::configure([&](device::Configuration& c) {
        auto& permission = permissionOf(c, type);
        // Only an undetermined permission is answered, from what the configuration says the user
        // would grant; an earlier answer stands.
        if (permission == device::Authorization::NotDetermined) {
            bool answer = type == MediaType::Video ? c.grantsCamera : c.grantsMicrophone;
            permission = answer ? device::Authorization::Authorized : device::Authorization::Denied;
        }
        granted = permission == device::Authorization::Authorized;
    });
    // The completion runs asynchronously on the platform queue even when nothing was asked. A null
    // completion is skipped.
    dispatch::Queue::platform().async([granted, completion = std::move(completion)]() mutable {
        if (completion)
            std::move(completion)(granted);
    });
}

RecordPermission AudioSession::recordPermission()
{
    switch (device::current().microphoneAuthorization) {
    case device::Authorization::NotDetermined:
        return RecordPermission::Undetermined;
    case device::Authorization::Authorized:
        return RecordPermission::Granted;
    // Restricted, and any other state, count as denied.
    default:
        return RecordPermission::Denied;
    }
}

}

namespace platform::media {

std::shared_ptr<CaptureDevice> CaptureDevice::defaultDeviceWithMediaType(MediaType type)
{
    return std::make_shared<CaptureDevice>(type);
}

bool CaptureDevice::hasTorch() const
{
    return m_type == MediaType::Video && device::current().hasTorch;
}

bool CaptureDevice::isTorchAvailable() const
{
    auto c = device::current();
    return m_type == MediaType::Video && c.hasTorch && c.torchAvailable;
}

bool CaptureDevice::lockForConfiguration(foundation::OptionalError& error)
{
    error.reset();
    // The lock fails for either media type when the configuration says so, and the device then
    // stays unlocked.
    if (device::current().cameraLockFails) {
        error = foundation::Error { CaptureDeviceErrorDomain, CaptureDeviceNotAvailableError,
            foundation::Json { { foundation::LocalizedDescriptionKey, "Cannot Complete Action" } } };
        return false;
    }
    m_locked = true;
    return true;
}

void CaptureDevice::unlockForConfiguration()
{
    m_locked = false;
}

TorchMode CaptureDevice::torchMode() const
{
    if (!hasTorch())
        return TorchMode::Off;
    return device::current().torchOn ? TorchMode::On : TorchMode::Off;
}

void CaptureDevice::setTorchMode(TorchMode mode)
{
    if (!m_locked || !isTorchAvailable())
        return;
    device::configure([mode](device::Configuration& c) {
        c.torchOn = mode == TorchMode::On;
        // The counter grows on every accepted call, even when the mode stays the same.
        ++c.torchModeChanges;
    });
}

}
