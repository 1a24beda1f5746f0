/*
 * Keeps a customer's onboarding consents. The terms are read from and written to the owning
 * customer. The camera-and-microphone and location answers are asked of the platform on every read
 * and cached in optionals only to spot a change. settle is the shared step: it stores the fresh
 * answer and calls didChangeValueForKey when the answer differs, so observers of a key hear of a
 * permission change whenever something reads it. Setting a permission to true starts platform
 * requests whose answers hop to the main queue, re-read the value and, on refusal, schedule the
 * authorize prompt. valueForKey and setValueForKey route the three keys to these accessors and
 * pass every other key to ZMModel.
 */
#include "Classes/Models/ZMConsent.h"

#include "Classes/Libs/ZMPrompts.h"
#include "Classes/Models/ZMCustomer.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"
#include "Platform/location/LocationManager.h"
#include "Platform/media/AudioSession.h"

using platform::foundation::Json;
namespace media = platform::media;

// Declares the three keys as numbers for ZMModel, but the overrides of valueForKey and
// setValueForKey below handle all three before the generic storage is reached.
ZM_MODEL_CLASS(ZMConsent, ZMModel,
    .properties = {
        { "agreedToTerms", ZMValueKind::Number },
        { "allowsCameraAndMic", ZMValueKind::Number },
        { "allowsLocation", ZMValueKind::Number },
    })

ZMConsent::ZMConsent(std::shared_ptr<ZMLocationPermission> location)
    : m_location(std::move(location))
{
    // With no location permission there is no observation. With one, each status change re-reads
    // allowsLocation, whose settle step announces the new value. The lambda holds this without
    // ownership.
    if (m_location)
        m_locationObservation = m_location->observeAuthorizationStatus([this] { allowsLocation(); });
}

ZMConsent::~ZMConsent() = default;

// Makes the consent lazily on the first call and returns the same object on later calls.
std::shared_ptr<ZMConsent> ZMCustomer::consent()
{
    if (!m_consent) {
        // Built with the constructor's default location permission,
        // ZMLocationPermission::current().
        m_consent = std::make_shared<ZMConsent>();
        // The consent holds its customer only weakly, so this pair makes no ownership cycle. If
        // the customer is not owned by a shared_ptr, lock() yields null, the consent has no
        // customer and agreedToTerms reads nothing.
        m_consent->setCustomer(std::static_pointer_cast<ZMCustomer>(weak_from_this().lock()));
    }
    return m_consent;
}

std::optional<bool> ZMConsent::agreedToTerms() const
{
    auto owner = customer();
    // With no live customer the terms read as nothing, not as false.
    return owner ? owner->agreedToTerms() : std::nullopt;
}

void ZMConsent::setAgreedToTerms(std::optional<bool> agreed)
{
    // With no customer the write is dropped without notice.
    if (auto owner = customer())
        owner->setAgreedToTerms(agreed);
}

// An unset stored value counts as different, so the first read always announces, with null as the
// old value. Example: stored holds true and value is false; old becomes Json(true), stored becomes
// false, observers get true to false, and false is returned.
bool ZMConsent::settle(const char* key, std::optional<bool>& stored, bool value)
{
    if (stored != value) {
        Json old = stored ? Json(*stored) : Json();
        stored = value;
        didChangeValueForKey(key, old, value);
    }
    return *stored;
}

bool ZMConsent::allowsMic()
{
    // Only Granted counts; every other record permission reads as false.
    return media::AudioSession::recordPermission() == media::RecordPermission::Granted;
}

bool ZMConsent::allowsCamera()
{
    return isAuthorized(MediaType::Video);
}

bool ZMConsent::isAuthorized(MediaType type)
{
    return media::CaptureDevice::authorizationStatusForMediaType(type) == media::AuthorizationStatus::Authorized;
}

// Each call asks the platform afresh and goes through settle, so a plain read can notify
// observers.
bool ZMConsent::allowsCameraAndMic()
{
    // The camera is not asked when the microphone is not granted.
    return settle("allowsCameraAndMic", m_allowsCameraAndMic, allowsMic() && allowsCamera());
}

bool ZMConsent::allowsLocation()
{
    // Reads the location manager's current status on every call and settles it under its key.
    return settle("allowsLocation", m_allowsLocation, platform::location::isAuthorized(platform::location::LocationManager::authorizationStatus()));
}

void ZMConsent::presentAuthorizeAlert(const char* message)
{
    ZMPrompts::presentAuthorizePrompt(authorizeTitle, message);
}

void ZMConsent::requestAccessForMediaType(MediaType type, platform::dispatch::OnceCallback<void()> completion)
{
    // The weak reference keeps a pending platform request from keeping the consent alive. If the
    // consent is gone when the answer comes, the re-read is skipped, but the alert and the
    // completion still run.
    std::weak_ptr<ZMModel> weakSelf = weak_from_this();
    media::CaptureDevice::requestAccessForMediaType(type, [weakSelf, completion = std::move(completion)](bool granted) mutable {
        // The answer comes on the platform queue; the consent and its observers live on the main
        // queue, and so does the completion, moved there whole.
        platform::dispatch::async([weakSelf, completion = std::move(completion), granted]() mutable {
            if (auto self = std::static_pointer_cast<ZMConsent>(weakSelf.lock()))
                self->allowsCameraAndMic();
            // The alert is posted as a further main-queue task, so it runs after the completion
            // below.
            if (!granted)
                platform::dispatch::async([] { presentAuthorizeAlert(cameraAndMicMessage); });
            // The check lets callers pass an empty completion.
            if (completion)
                std::move(completion)();
        });
    });
}

void ZMConsent::setAllowsCameraAndMic(bool allows)
{
    // False changes nothing, and neither does true once a read has settled on true. An unset or
    // false cached value goes on to the requests.
    if (!allows || m_allowsCameraAndMic == true)
        return;
    std::weak_ptr<ZMModel> weakSelf = weak_from_this();
    // Video first, then audio from its completion, so the audio request starts only after the
    // video answer. Each answer already re-reads the value; the final read here settles it after
    // both.
    requestAccessForMediaType(MediaType::Video, [weakSelf] {
        auto self = std::static_pointer_cast<ZMConsent>(weakSelf.lock());
        // A consent released in between ends the chain before the audio request.
        if (!self)
            return;
        self->requestAccessForMediaType(MediaType::Audio, [weakSelf] {
            if (auto self = std::static_pointer_cast<ZMConsent>(weakSelf.lock()))
                self->allowsCameraAndMic();
        });
    });
}

// The argument is ignored, so true and false both start the set-up.
void ZMConsent::setAllowsLocation(bool)
{
    if (!m_location) {
        platform::foundation::log("ZMConsent: no location permission is installed; the location set-up does not run.");
        return;
    }
    std::weak_ptr<ZMModel> weakSelf = weak_from_this();
    // The set-up's bool result is ignored; the callback reads the manager's status and acts on it.
    m_location->setUpLocation([weakSelf](bool) {
        switch (platform::location::LocationManager::authorizationStatus()) {
        case platform::location::AuthorizationStatus::AuthorizedAlways:
        case platform::location::AuthorizationStatus::AuthorizedWhenInUse:
            // An authorised status re-reads allowsLocation so observers get the change; a released
            // consent skips this step.
            if (auto self = std::static_pointer_cast<ZMConsent>(weakSelf.lock()))
                self->allowsLocation();
            break;
        case platform::location::AuthorizationStatus::Denied:
            // The prompt is static, so Denied shows it even when the consent is already gone.
            presentAuthorizeAlert(locationMessage);
            break;
        // Undetermined and restricted statuses cause neither a re-read nor a prompt.
        case platform::location::AuthorizationStatus::NotDetermined:
        case platform::location::AuthorizationStatus::Restricted:
            break;
        }
    });
}

ZMStringList ZMConsent::validates() const
{
    return { "agreedToTerms", "allowsCameraAndMic", "allowsLocation" };
}

ZMStringList ZMConsent::validatesYes() const
{
    // Reuses the validated list, so validationMessageForKey looks up the "yes" message for any of
    // the three keys that does not read as yes.
    return validates();
}

Json ZMConsent::valueForKey(const std::string& key) const
{
    // Reading by key asks the platform, as the getters do.
    auto& self = const_cast<ZMConsent&>(*this);
    // The terms come from the customer: null when there is no customer or the value was never set.
    if (key == "agreedToTerms") {
        auto agreed = agreedToTerms();
        return agreed ? Json(*agreed) : Json();
    }
    // The permission keys always give a boolean, never null. The const_cast is needed because a
    // read may settle and notify.
    if (key == "allowsCameraAndMic")
        return self.allowsCameraAndMic();
    if (key == "allowsLocation")
        return self.allowsLocation();
    return ZMModel::valueForKey(key);
}

void ZMConsent::setValueForKey(const std::string& key, const Json& value)
{
    // Converts lazily, so a null value for the terms is never converted.
    auto truth = [&] { return platform::foundation::jsonBool(value); };
    if (key == "agreedToTerms") {
        auto old = agreedToTerms();
        setAgreedToTerms(value.is_null() ? std::nullopt : std::optional<bool>(truth()));
        auto now = agreedToTerms();
        // Old and new values are read around the setter so the announcement carries the customer's
        // actual values. With no customer both are null.
        didChangeValueForKey(key, old ? Json(*old) : Json(), now ? Json(*now) : Json());
    } else if (key == "allowsCameraAndMic") {
        Json old = m_allowsCameraAndMic ? Json(*m_allowsCameraAndMic) : Json();
        // The requests answer later, so the new value announced here is the cached one at this
        // moment. Later answers are announced by settle when they arrive.
        setAllowsCameraAndMic(truth());
        didChangeValueForKey(key, old, m_allowsCameraAndMic ? Json(*m_allowsCameraAndMic) : Json());
    } else if (key == "allowsLocation") {
        Json old = m_allowsLocation ? Json(*m_allowsLocation) : Json();
        // In the same way, the location set-up reports later through its callback.
        setAllowsLocation(truth());
        didChangeValueForKey(key, old, m_allowsLocation ? Json(*m_allowsLocation) : Json());
    } else {
        ZMModel::setValueForKey(key, value);
    }
}
