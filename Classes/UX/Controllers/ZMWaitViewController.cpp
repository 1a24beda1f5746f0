#include "Classes/UX/Controllers/ZMWaitViewController.h"

#include "Classes/Managers/ZMConversionsManager.h"
#include "Classes/Managers/ZMEventTracker.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMConsent.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMCallViewController.h"
#include "Classes/UX/Controllers/ZMNoAnswerVC.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Classes/UX/Views/ZMRingPlayer.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/dispatch/BindWeak.h"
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

ZMWaitViewController::ZMWaitViewController()
    : m_attempt(ZMCallAttempt::create({
        .ringTimeout = ringTimeout,
        .failedRequestDelay = noDoctorDelay,
        .paymentRefusalDelay = paymentCloseDelay,
        .acceptanceFade = acceptanceFade,
        .callDelay = callDelay,
    }))
{
}

// The attempt, the timer and the observations are members: they end with the screen. A screen
// released without having left its flow (its navigation stack or its presenter released with it)
// has left all the same: the doctor's side hears the end of an attempt under way.
ZMWaitViewController::~ZMWaitViewController()
{
    m_attempt->ownerLeft();
}

std::weak_ptr<ZMWaitViewController> ZMWaitViewController::weakSelf()
{
    return sharedAs<ZMWaitViewController>();
}

std::optional<std::int64_t> ZMWaitViewController::trackingSessionId() const
{
    auto& transaction = m_attempt->transaction();
    return transaction ? transaction->transactionId() : std::nullopt;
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
    m_attempt->setDelegate(std::static_pointer_cast<ZMCallAttemptDelegate>(sharedAs<ZMWaitViewController>()));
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
    // Back from under a cover: a call that is still ringing rings again.
    m_attempt->ownerUncovered();
}

void ZMWaitViewController::openDueCallSoon()
{
    platform::dispatch::async([weak = weakSelf()] {
        if (auto self = weak.lock())
            self->m_attempt->openDueCall();
    });
}

void ZMWaitViewController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // The screen is back: a call that could not be shown while it was covered opens.
    openDueCallSoon();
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

// Covered is not gone: under a screen pushed or presented over this one the ring tone pauses and
// the call attempt goes on (its time-out, the call delay, an ending's delay), as does the
// observation of the call's end. The attempt ends when the screen leaves its flow.
void ZMWaitViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (isLeavingItsFlow(*this))
        leaveFlow();
    else
        m_attempt->ownerCovered();
}

void ZMWaitViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // The no-answer pop-up stays over a covered screen, to be found when it shows again.
    if (isLeavingItsFlow(*this))
        platform::interface::PopupPresenter::dismissPopupViewController(sharedAs<ZMWaitViewController>(), animated);
}

void ZMWaitViewController::didMoveToParentViewController(const std::shared_ptr<platform::ui::ViewController>& parent)
{
    ViewController::didMoveToParentViewController(parent);
    // Taken off its navigation stack, even unseen beneath another screen.
    if (!parent && isViewLoaded())
        leaveFlow();
}

void ZMWaitViewController::leaveFlow()
{
    m_callEndedObservation.cancel();
    // The ring stops, the doctor's side hears the end, and nothing that was waiting to show
    // itself over this screen (the no-answer screen, the call screen) does so.
    m_attempt->ownerLeft();
}

void ZMWaitViewController::prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender)
{
    ViewController::prepareForSegue(segue, sender);
    if (auto call = std::dynamic_pointer_cast<ZMCallViewController>(segue->destinationViewController()))
        call->setTransaction(transaction());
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
        // Not anew once an attempt has ended, and not out of view (covered or gone): a covered
        // screen fades its preview in again, and then starts, when it shows again.
        if (self->callEnded() || self->appearState() != platform::ui::AppearState::Appeared)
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
    if (startingUp())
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

    // One attempt per screen: once it has ended, the screen offers what follows or closes.
    if (m_attempt->state() != ZMCallAttempt::State::Idle)
        return;

    ZMEventTracker::trackScreen("wait");
    ZMEventTracker::trackEventFbEventName("added to cart", "fb_mobile_add_to_cart");
    m_attempt->start(m_ringPlayer);
    updateCTAAndMessageLabel();
    if (!m_attempt->requestCall()) {
        didFailToReceiveSessionId(std::nullopt);
        return;
    }
    updateCTAAndMessageLabel();
}

void ZMWaitViewController::callAttemptRequestAnswered(const std::optional<std::string>& paymentMessage, const platform::foundation::OptionalError& error)
{
    // An attempt that has ended takes no second ending: its accepted request is only tracked.
    if (paymentMessage)
        didFailToAuthorizePayment(*paymentMessage);
    else if (error)
        didFailToReceiveSessionId(error);
    else
        ZMEventTracker::trackEventWithValueSessionId("call status", "initiateCallWithCompletion:", trackingSessionId());
}

void ZMWaitViewController::callAttemptDoctorStartedCall(const std::shared_ptr<ZMTransaction>& transaction)
{
    callAcceptedWithTransaction(transaction);
    updateCTAAndMessageLabel();
}

void ZMWaitViewController::callAttemptRingTimedOut()
{
    callEndedOrDenied();
}

void ZMWaitViewController::remoteNotification()
{
    shutdownCall();
    m_remoteNotificationObservation.cancel();
    m_callEndedObservation.cancel();
}

void ZMWaitViewController::updateCTAAndMessageLabel()
{
    auto& transaction = m_attempt->transaction();
    auto doctor = transaction ? transaction->doctor() : nullptr;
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
    if (!m_attempt->endWithoutDoctor(error))
        return;
    ZMEventTracker::trackEventWithValueSessionId("call status", "didFailToReceiveSessionId:", trackingSessionId());
}

void ZMWaitViewController::didFailToAuthorizePayment(const std::string& message)
{
    // The ring goes on until the screen shuts down.
    if (!m_attempt->endWithPaymentRefusal())
        return;
    if (m_activityMessageLabel)
        m_activityMessageLabel->setText(message);
}

void ZMWaitViewController::callAttemptEnded(ZMCallAttempt::Ending ending)
{
    switch (ending) {
    case ZMCallAttempt::Ending::NoDoctor:
        offerNoAnswer();
        break;
    case ZMCallAttempt::Ending::PaymentRefused:
        shutdownCall();
        break;
    }
}

void ZMWaitViewController::offerNoAnswer()
{
    if (auto holder = imagePreviewHolder())
        holder->setHidden(true);
    setLabels("", "");
    presentNoAnswer();
}

void ZMWaitViewController::callAcceptedWithTransaction(const std::shared_ptr<ZMTransaction>&)
{
    // The attempt is over (the user left, or no doctor was found), or a doctor has already
    // accepted it: a late or repeated start of the call opens nothing.
    auto holder = imagePreviewHolder();
    if (!m_attempt->accept([holder] {
            if (holder)
                holder->setAlpha(1);
        }))
        return;
    ZMEventTracker::trackEventWithValueSessionId("call status", "callAcceptedWithTransaction:", trackingSessionId());
    ZMConversionsManager::shared()->registerConversions();
    m_callEndedObservation = NotificationCenter::shared().observe(ZMCallEndedNotification, nullptr, [weak = weakSelf()](const auto&) {
        if (auto self = weak.lock())
            self->callEndedOrDenied();
    });
    updateCTAAndMessageLabel();
}

void ZMWaitViewController::callAttemptOpenCall()
{
    // The call screen follows the call's end from now on.
    m_callEndedObservation.cancel();
    removePublisher();
    presentCall(transaction());
}

void ZMWaitViewController::callEndedOrDenied()
{
    didFailToReceiveSessionId(std::nullopt);
}

void ZMWaitViewController::callWasNotAccepted(const std::shared_ptr<ZMTransaction>&)
{
    stopRinging();
    m_notAcceptedTimer.start(notAcceptedCloseDelay, platform::dispatch::bindWeak(weakSelf(), &ZMWaitViewController::shutdownCall));
}

void ZMWaitViewController::stopRinging()
{
    m_attempt->stopRinging();
}

void ZMWaitViewController::shutdownCall()
{
    // Once: the ring and the attempt's delays stop, and the doctor's side hears the end.
    if (!m_attempt->shutDown())
        return;
    closeItsPresentation(*this);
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
