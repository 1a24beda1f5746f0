#pragma once

#include "Classes/Libs/ZMLocationPermission.h"
#include "Classes/Models/ZMModel.h"
#include "Platform/foundation/KeyValueObserving.h"
#include "Platform/media/CaptureDevice.h"

#include <functional>
#include <memory>
#include <optional>

class ZMCustomer;

// The three consents of the onboarding: the terms (kept by the customer), camera and
// microphone, and location. The two permissions are not stored: reading one asks the platform
// and announces a change to the key's observers when the answer differs from the last one;
// setting one to true starts the platform's request. Bound check boxes read and write the keys
// "agreedToTerms", "allowsCameraAndMic" and "allowsLocation". Main thread: the platform's
// camera and microphone answers are brought to the main queue before they are read.
class ZMConsent : public ZMModel {
    ZM_MODEL(ZMConsent)

public:
    using MediaType = platform::media::MediaType;

    // Observes the location permission's authorisation status until released, and runs the
    // location set-up through it: the installed one (the shared location manager in the kit), or
    // the one given. Without any it observes nothing and the set-up is logged.
    explicit ZMConsent(std::shared_ptr<ZMLocationPermission> location = ZMLocationPermission::current());
    ~ZMConsent() override;

    std::shared_ptr<ZMCustomer> customer() const { return m_customer.lock(); }
    void setCustomer(const std::shared_ptr<ZMCustomer>& customer) { m_customer = customer; }

    // The customer's `agreedToTerms`; nothing without a customer.
    std::optional<bool> agreedToTerms() const;
    void setAgreedToTerms(std::optional<bool> agreed);

    // Microphone granted and then camera authorised.
    bool allowsCameraAndMic();
    // True starts the video request, then the audio request, then reads the value afresh; only
    // while the value is not already known to be true.
    void setAllowsCameraAndMic(bool allows);
    // Location authorised (always or when in use).
    bool allowsLocation();
    // Starts the location set-up, whatever the value.
    void setAllowsLocation(bool allows);

    // One platform request. On the main queue, when the answer has come: the camera and
    // microphone value is read afresh, a refusal schedules the "Please Authorize" alert (the
    // authorize prompt of ZMPrompts, which the user experience layer installs), and the
    // completion runs.
    void requestAccessForMediaType(MediaType type, platform::dispatch::OnceCallback<void()> completion);
    static bool isAuthorized(MediaType type);
    static bool allowsMic();
    static bool allowsCamera();

    // agreedToTerms, allowsCameraAndMic, allowsLocation; all three must be true.
    ZMStringList validates() const override;
    ZMStringList validatesYes() const override;

    // The three keys go to the accessors above; writing one announces it after the setter ran.
    Json valueForKey(const std::string& key) const override;
    void setValueForKey(const std::string& key, const Json& value) override;

    static constexpr const char* authorizeTitle = "Please Authorize";
    static constexpr const char* cameraAndMicMessage = "We need your camera and microphone for our doctors to see and hear you.";
    static constexpr const char* locationMessage = "Our doctors need to know your location.";

private:
    // Stores the value and announces it when it differs from the stored one (or none is stored).
    bool settle(const char* key, std::optional<bool>& stored, bool value);
    static void presentAuthorizeAlert(const char* message);

    std::weak_ptr<ZMCustomer> m_customer;
    std::optional<bool> m_allowsCameraAndMic;
    std::optional<bool> m_allowsLocation;
    std::shared_ptr<ZMLocationPermission> m_location;
    platform::foundation::Observation m_locationObservation;
};
