#include "Classes/UX/Controllers/ZMWaitViewController.h"

#include "Classes/Managers/ZMConversionsManager.h"
#include "Classes/Managers/ZMEventTracker.h"
#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMConsent.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMCallViewController.h"
#include "Classes/UX/Controllers/ZMNoAnswerVC.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Classes/UX/Views/ZMRingPlayer.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/interface/PopupPresenter.h"
#include "Platform/media/CaptureDevice.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Segue.h"
#include "Platform/video/Publisher.h"
#include "Platform/videoview/VideoView.h"

using platform::foundation::NotificationCenter;
using platform::media::AuthorizationStatus;
using platform::media::CaptureDevice;
using platform::media::MediaType;
using platform::ui::Animation;
using platform::ui::Application;

namespace {

constexpr const char* pleaseAuthorize = "Please authorize.";
constexpr const char* cameraAndMicrophoneNeeded = "We need your camera and microphone to let your doctor see and hear you.";
constexpr const char* pushNotificationsUsed = "We use push notifications to provide the best healthcare possible.";
constexpr const char* connecting = "Connecting...";
constexpr const char* visitPromise = "You\u2019re about to have the most respectful, solution-oriented visit with a doctor that you\u2019ve ever had.";
constexpr const char* cameraRefused = "We need your camera and microphone for our doctors to see and hear you.";
constexpr const char* microphoneRefused = "We need your microphone for our doctors to hear you.";

std::string doctorText(const std::string& name)
{
    return "Dr. " + name + " will be your physician today. Feel free to prepare for your visit while we connect you.";
}

}

void ZMWaitViewController::registerClass(platform::ui::ClassBuilder<ZMWaitViewController>& c)
{
    c.outlet("callToActionLabel", &ZMWaitViewController::m_callToActionLabel)
        .outlet("activityMessageLabel", &ZMWaitViewController::m_activityMessageLabel)
        .outlet("lblDoctorName", &ZMWaitViewController::m_lblDoctorName)
        .outlet("lblHospitalName", &ZMWaitViewController::m_lblHospitalName)
        .outlet("lblInfo", &ZMWaitViewController::m_lblInfo)
        .outlet("lblStatus", &ZMWaitViewController::m_lblStatus)
        .outlet("imagePreviewHolder", &ZMWaitViewController::m_imagePreviewHolder)
        .outlet("imagePreview", &ZMWaitViewController::m_imagePreview)
        .action("cancelCall:", &ZMWaitViewController::cancelCall)
        .unwindAction("unwindToWaitAndPresentMissedCall:", &ZMWaitViewController::unwindToWaitAndPresentMissedCall)
        .attribute("permissionsGranted", &ZMWaitViewController::setPermissionsGranted)
        .attribute("wontEnablePushNotifications", &ZMWaitViewController::setWontEnablePushNotifications);
}

ZMWaitViewController::ZMWaitViewController() = default;

// Timers and observations are members: they end with the screen.
ZMWaitViewController::~ZMWaitViewController() = default;

ZMWaitViewController::Timer ZMWaitViewController::startTimer(platform::dispatch::Duration delay, void (ZMWaitViewController::*action)())
{
    // The screen owns the timer, so the callback never runs once the screen has gone; while it
    // runs it holds the screen, which the action may take off its navigation stack.
    auto weak = weakSelf();
    return platform::dispatch::Timer::create_single_shot(delay, [weak, action] {
        if (auto self = weak.lock())
            ((*self).*action)();
    });
}

std::weak_ptr<ZMWaitViewController> ZMWaitViewController::weakSelf()
{
    return sharedAs<ZMWaitViewController>();
}

std::optional<std::int64_t> ZMWaitViewController::trackingSessionId() const
{
    return m_transaction ? m_transaction->transactionId() : std::nullopt;
}

void ZMWaitViewController::setLabels(const std::string& callToAction, const std::string& message)
{
    if (m_callToActionLabel)
        m_callToActionLabel->setText(callToAction);
    if (m_activityMessageLabel)
        m_activityMessageLabel->setText(message);
}

// MARK: View lifecycle

void ZMWaitViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_ringPlayer = std::make_shared<ZMRingPlayer>();
    auto customer = ZMCustomer::currentCustomer();
    if (customer && customer->consent()->allowsCameraAndMic())
        prepareCamera();
    else
        setLabels(pleaseAuthorize, cameraAndMicrophoneNeeded);
}

void ZMWaitViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
}

void ZMWaitViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    if (CaptureDevice::authorizationStatusForMediaType(MediaType::Video) == AuthorizationStatus::Authorized
        && CaptureDevice::authorizationStatusForMediaType(MediaType::Audio) == AuthorizationStatus::Authorized) {
        presentCamera();
        return;
    }
    // The answers come on a platform queue; the screen takes them on the main queue.
    auto weak = weakSelf();
    CaptureDevice::requestAccessForMediaType(MediaType::Video, [weak](bool granted) {
        platform::dispatch::async([weak, granted] {
            if (auto self = weak.lock())
                self->videoAccessAnswered(granted);
        });
    });
}

void ZMWaitViewController::videoAccessAnswered(bool granted)
{
    if (!granted) {
        showPermissionRefusal(cameraRefused);
        return;
    }
    m_authorizing = true;
    auto weak = weakSelf();
    CaptureDevice::requestAccessForMediaType(MediaType::Audio, [weak](bool granted) {
        platform::dispatch::async([weak, granted] {
            if (auto self = weak.lock())
                self->audioAccessAnswered(granted);
        });
    });
}

void ZMWaitViewController::audioAccessAnswered(bool granted)
{
    if (!granted) {
        showPermissionRefusal(microphoneRefused);
        return;
    }
    if (m_permissionsGranted)
        setLabels(connecting, visitPromise);
    prepareCamera();
}

void ZMWaitViewController::showPermissionRefusal(const std::string& message)
{
    auto weak = weakSelf();
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction("Please Authorize", message, std::nullopt, [weak] {
        Application::shared().openURL(Application::OpenSettingsURLString);
        auto self = weak.lock();
        if (auto navigation = self ? self->navigationController() : nullptr)
            navigation->popViewControllerAnimated(true);
    });
}

void ZMWaitViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    stopRinging();
    m_callEndedObservation.cancel();
    // Nothing that was waiting to show itself over this screen may do so once it has left.
    m_noDoctorTimer.reset();
    m_callDelayTimer.reset();
}

void ZMWaitViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    platform::interface::PopupPresenter::dismissPopupViewController(sharedAs<ZMWaitViewController>(), animated);
}

void ZMWaitViewController::prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender)
{
    ViewController::prepareForSegue(segue, sender);
    if (auto call = std::dynamic_pointer_cast<ZMCallViewController>(segue->destinationViewController()))
        call->setTransaction(m_transaction);
}

// MARK: Camera preview

void ZMWaitViewController::prepareCamera()
{
    removePublisher();
    m_publisher = platform::video::Publisher::create(std::static_pointer_cast<PublisherDelegate>(sharedAs<ZMWaitViewController>()), "myCamera");
    platform::foundation::log("OpenTok: publishing myCamera");
    if (m_authorizing)
        presentCamera();
}

void ZMWaitViewController::presentCamera()
{
    auto preview = imagePreview();
    if (m_publisher && preview) {
        platform::video::videoView(*m_publisher)->setFrame(preview->bounds());
        preview->addSubview(platform::video::videoView(*m_publisher));
    }
    auto holder = imagePreviewHolder();
    if (holder)
        holder->setAlpha(0);
    auto weak = weakSelf();
    Animation::animate(previewFade, [holder] {
        if (holder)
            holder->setAlpha(1);
    }, [weak](bool) {
        auto self = weak.lock();
        if (!self)
            return;
        if (self->m_authorizing)
            self->m_authorizing = false;
        // Not on a screen that has left, nor anew once an attempt has ended.
        auto state = self->appearState();
        if (self->m_callEnded || state == platform::ui::AppearState::Disappearing || state == platform::ui::AppearState::Disappeared)
            return;
        self->startUp();
    });
}

void ZMWaitViewController::removePublisher()
{
    if (!m_publisher)
        return;
    platform::video::videoView(*m_publisher)->removeFromSuperview();
    m_publisher.reset();
}

void ZMWaitViewController::publisherDidFailWithError(platform::video::Publisher&, const platform::foundation::Error& error)
{
    removePublisher();
    ZMEventTracker::trackEventWithValueSessionId("call status", "publisher:didFailWithError:[" + error.localizedDescription() + "]", trackingSessionId());
}

// MARK: Starting

void ZMWaitViewController::startUp()
{
    if (m_startingUp)
        return;

    if (!m_permissionsGranted && !m_wontEnablePushNotifications) {
        auto& application = Application::shared();
        if (application.isRegisteredForRemoteNotifications()) {
            shutdownCall();
            return;
        }
        setLabels(pleaseAuthorize, pushNotificationsUsed);
        application.registerUserNotificationSettings(Application::UserNotificationTypeBadge | Application::UserNotificationTypeSound | Application::UserNotificationTypeAlert);
        application.registerForRemoteNotifications();
        if (!m_remoteNotificationObservation.isActive())
            m_remoteNotificationObservation = NotificationCenter::shared().observe(remoteNotificationName, nullptr, [weak = weakSelf()](const auto&) {
                if (auto self = weak.lock())
                    self->remoteNotification();
            });
        return;
    }

    if (m_transaction)
        return;

    m_startingUp = true;
    ZMEventTracker::trackScreen("wait");
    ZMEventTracker::trackEventFbEventName("added to cart", "fb_mobile_add_to_cart");
    if (m_ringPlayer)
        m_ringPlayer->start();
    m_ringingTimer = startTimer(ringTimeout, &ZMWaitViewController::callEndedOrDenied);
    updateCTAAndMessageLabel();

    if (!ZMLocationManager::sharedInstance()->currentState()) {
        didFailToReceiveSessionId(std::nullopt);
        return;
    }
    auto weak = weakSelf();
    ZMTransactionManager::shared()->initiateCallWithCompletion(
        [weak](std::shared_ptr<ZMTransaction> transaction, std::optional<std::string> paymentMessage, platform::foundation::OptionalError error) {
            auto self = weak.lock();
            if (!self)
                return;
            bool attemptOver = self->m_callEnded;
            self->m_transaction = std::move(transaction);
            if (attemptOver) {
                // The attempt ended (the user left, or the wait timed out) before the back end answered:
                // an accepted request is tracked as any other, and the doctor's side hears the end at once.
                if (!paymentMessage && !error)
                    ZMEventTracker::trackEventWithValueSessionId("call status", "initiateCallWithCompletion:", self->trackingSessionId());
                ZMTransactionManager::shared()->endTransaction(self->m_transaction);
                return;
            }
            if (paymentMessage)
                self->didFailToAuthorizePayment(*paymentMessage);
            else if (error)
                self->didFailToReceiveSessionId(error);
            else
                ZMEventTracker::trackEventWithValueSessionId("call status", "initiateCallWithCompletion:", self->trackingSessionId());
        },
        [weak](const std::shared_ptr<ZMTransaction>& transaction) {
            auto self = weak.lock();
            if (!self)
                return;
            self->callAcceptedWithTransaction(transaction);
            self->updateCTAAndMessageLabel();
        });
    updateCTAAndMessageLabel();
}

void ZMWaitViewController::remoteNotification()
{
    shutdownCall();
    m_remoteNotificationObservation.cancel();
    m_callEndedObservation.cancel();
}

void ZMWaitViewController::updateCTAAndMessageLabel()
{
    auto doctor = m_transaction ? m_transaction->doctor() : nullptr;
    auto name = doctor ? doctor->name() : std::nullopt;
    // A doctor whose name the back end left out gets the general text rather than an empty name.
    if (name && !name->empty())
        setLabels(connecting, doctorText(*name));
    else
        setLabels(connecting, visitPromise);
}

// MARK: Roads out of call mode

void ZMWaitViewController::didFailToReceiveSessionId(const platform::foundation::OptionalError& error)
{
    ZMEventTracker::trackEventWithValueSessionId("call status", "didFailToReceiveSessionId:", trackingSessionId());
    m_callEnded = true;
    m_startingUp = false;
    m_noDoctorTimer = startTimer(error ? noDoctorDelay : platform::dispatch::Duration::zero(), &ZMWaitViewController::offerNoAnswer);
}

void ZMWaitViewController::offerNoAnswer()
{
    m_noDoctorTimer.reset();
    stopRinging();
    if (auto holder = imagePreviewHolder())
        holder->setHidden(true);
    setLabels("", "");
    presentNoAnswer();
}

void ZMWaitViewController::didFailToAuthorizePayment(const std::string& message)
{
    if (m_activityMessageLabel)
        m_activityMessageLabel->setText(message);
    m_callEnded = true;
    m_paymentCloseTimer = startTimer(paymentCloseDelay, &ZMWaitViewController::shutdownCall);
}

void ZMWaitViewController::callAcceptedWithTransaction(const std::shared_ptr<ZMTransaction>&)
{
    // The attempt is over (the user left, or no doctor was found), or a doctor has already
    // accepted it: a late or repeated start of the call opens nothing.
    if (m_callEnded || m_accepted)
        return;
    m_accepted = true;
    stopRinging();
    ZMEventTracker::trackEventWithValueSessionId("call status", "callAcceptedWithTransaction:", trackingSessionId());
    ZMConversionsManager::shared()->registerConversions();
    m_callEndedObservation = NotificationCenter::shared().observe(ZMCallEndedNotification, nullptr, [weak = weakSelf()](const auto&) {
        if (auto self = weak.lock())
            self->callEndedOrDenied();
    });
    updateCTAAndMessageLabel();
    auto holder = imagePreviewHolder();
    auto weak = weakSelf();
    Animation::animate(acceptanceFade, [holder] {
        if (holder)
            holder->setAlpha(1);
    }, [weak](bool) {
        if (auto self = weak.lock())
            self->startCallDelay();
    });
}

void ZMWaitViewController::startCallDelay()
{
    // Not once the attempt has ended, nor for a screen that has left or is covered meanwhile.
    auto state = appearState();
    if (m_callEnded || state == platform::ui::AppearState::Disappearing || state == platform::ui::AppearState::Disappeared)
        return;
    m_callDelayTimer = startTimer(callDelay, &ZMWaitViewController::callDelayExpired);
}

void ZMWaitViewController::callDelayExpired()
{
    m_callDelayTimer.reset();
    if (m_callEnded)
        return;
    removePublisher();
    presentCall(m_transaction);
}

void ZMWaitViewController::callEndedOrDenied()
{
    didFailToReceiveSessionId(std::nullopt);
}

void ZMWaitViewController::callWasNotAccepted(const std::shared_ptr<ZMTransaction>&)
{
    stopRinging();
    m_notAcceptedTimer = startTimer(notAcceptedCloseDelay, &ZMWaitViewController::shutdownCall);
}

void ZMWaitViewController::stopRinging()
{
    if (m_ringPlayer)
        m_ringPlayer->stop();
    m_ringingTimer.reset();
}

void ZMWaitViewController::shutdownCall()
{
    m_callEnded = true;
    stopRinging();
    m_noDoctorTimer.reset();
    m_callDelayTimer.reset();
    ZMTransactionManager::shared()->endTransaction(m_transaction);
    popViewController(*this, false);
    dismissViewControllerAnimated(true);
}

// MARK: Actions and override points

void ZMWaitViewController::cancelCall(const std::shared_ptr<platform::ui::Object>&)
{
    ZMEventTracker::trackEventSessionId("call cancelled", trackingSessionId());
    if (m_noDoctors)
        ZMTransactionManager::shared()->callMissedForReason("None Available", std::nullopt, false, nullptr);
    shutdownCall();
}

void ZMWaitViewController::unwindToWaitAndPresentMissedCall(const std::shared_ptr<platform::ui::Segue>&)
{
    presentNoAnswer();
}

void ZMWaitViewController::presentCall(const std::shared_ptr<ZMTransaction>&)
{
    performSegueWithIdentifier(callSegueIdentifier, nullptr);
}

void ZMWaitViewController::presentNoAnswer()
{
    auto self = sharedAs<ZMWaitViewController>();
    auto noAnswer = std::make_shared<ZMNoAnswerVC>();
    noAnswer->setDelegate(std::static_pointer_cast<ZMNoAnswerDelegate>(self));
    platform::interface::PopupPresenter::presentPopupViewController(self, noAnswer, true);
    m_noDoctors = true;
}

void ZMWaitViewController::noAnswerViewDismissed(const std::shared_ptr<platform::ui::ViewController>&)
{
    shutdownCall();
}

ZUMI_UI_REGISTER(ZMWaitViewController)
