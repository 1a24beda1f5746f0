/*
 * Runs the live video visit. A session publishes the patient's camera and subscribes to the
 * doctor's stream, and a watchdog and a backoff reconnect after failures. Session, publisher and
 * subscriber callbacks set m_errors and feed scheduleReconnect, while any media from the doctor
 * resets the silence clock and the backoff. An ending passes beginEnding once and shows an alert
 * whose action runs the stored ending, and finishVisit then tears down. leaveVisit handles the
 * screen leaving its flow, and m_left, m_tornDown and m_over keep each of these steps to one run.
 */
#include "Classes/UX/Controllers/ZMCallViewController.h"

#include "Classes/Managers/ZMEventTracker.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMFeedbackVC.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/dispatch/BindWeak.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/media/CaptureDevice.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Segue.h"
#include "Platform/video/Connection.h"
#include "Platform/video/Errors.h"
#include "Platform/video/Publisher.h"
#include "Platform/video/Session.h"
#include "Platform/video/Stream.h"
#include "Platform/video/Subscriber.h"
#include "Platform/videoview/VideoView.h"

#include <algorithm>
#include <utility>

using platform::foundation::log;
using platform::foundation::NotificationCenter;
using platform::interface::StatusBarOverlay;
using platform::video::ConnectionStatus;

namespace {

constexpr const char* endingTitle = "Messages";

platform::dispatch::TimePoint clockNow()
{
    // All time differences here, silence and visit length alike, are measured on this one clock.
    return platform::dispatch::mainQueue().clock().now();
}

bool sameStream(const std::shared_ptr<platform::video::Stream>& a, const std::shared_ptr<platform::video::Stream>& b)
{
    // A null on either side never matches.
    return a && b && a->streamId() == b->streamId();
}

// A token is a credential: the log says only that one is there.
std::string maskedToken(const std::optional<std::string>& token)
{
    if (!token || token->empty())
        return "(none)";
    // For example, a 300-character token logs as "(300 characters)".
    return "(" + std::to_string(token->size()) + " characters)";
}

}

void ZMCallViewController::registerClass(platform::ui::ClassBuilder<ZMCallViewController>& c)
{
    // The strings must match the names the interface file connects. Renaming a member is harmless,
    // but changing a string here breaks its binding.
    c.outlet("doctorCameraView", &ZMCallViewController::m_doctorCameraView)
        .outlet("customerCameraView", &ZMCallViewController::m_customerCameraView)
        .outlet("doctorNameLabel", &ZMCallViewController::m_doctorNameLabel)
        .outlet("timeLabel", &ZMCallViewController::m_timeLabel)
        .outlet("bottomBar", &ZMCallViewController::m_bottomBar)
        .outlet("muteButton", &ZMCallViewController::m_muteButton)
        .action("endCall:", &ZMCallViewController::endCall)
        .action("toggleMute:", &ZMCallViewController::toggleMute)
        .action("btnMute_click:", &ZMCallViewController::btnMute_click)
        .action("switchCameraTapped:", &ZMCallViewController::switchCameraTapped);
}

ZMCallViewController::ZMCallViewController() = default;

// The timers and the observation are members: they end with the screen. A screen that goes
// without having left the call flow (its navigation stack or its presenter released with it)
// still ends the visit on both sides.
ZMCallViewController::~ZMCallViewController()
{
    // Only a screen that never ran leaveVisit, and whose transaction has a channel, ends the
    // transaction here.
    if (m_left || !m_transaction || !m_transaction->channel())
        return;
    ZMTransactionManager::shared()->endTransaction(m_transaction);
    if (m_session && m_session->connectionStatus() != ConnectionStatus::NotConnected)
        m_session->disconnect();
}

std::weak_ptr<ZMCallViewController> ZMCallViewController::weakSelf()
{
    // The weak copy is what every timer, observer and alert captures, so none of them keeps the
    // screen alive.
    return sharedAs<ZMCallViewController>();
}

std::optional<std::int64_t> ZMCallViewController::trackingSessionId() const
{
    return m_transaction ? m_transaction->transactionId() : std::nullopt;
}

void ZMCallViewController::trackStatus(const std::string& value) const
{
    ZMEventTracker::trackEventWithValueSessionId("call status", value, trackingSessionId());
}

std::string ZMCallViewController::doctorName() const
{
    auto doctor = m_transaction ? m_transaction->doctor() : nullptr;
    // A missing transaction, doctor or name all show as an empty name.
    return doctor ? doctor->name().value_or("") : "";
}

void ZMCallViewController::noteDoctorMedia()
{
    // Any sign of the doctor's media restarts the silence clock, resets the backoff to its first,
    // zero wait, and cancels the exact deadline that updateTimer may have set.
    m_lastActivity = clockNow();
    m_reconnectAttempts = 0;
    m_reconnecting = false;
    m_silenceDeadline.reset();
}

// MARK: View lifecycle

void ZMCallViewController::viewDidLoad()
{
    platform::dispatch::assertMainThread();
    ViewController::viewDidLoad();
    if (m_doctorNameLabel)
        m_doctorNameLabel->setText("");
    if (m_timeLabel)
        m_timeLabel->setText("00:00:00");
    // Both flags start clear on each load, so reconnections are allowed and the watchdog stays
    // idle until an error.
    m_disconnectedExplictly = false;
    m_errors = false;
    startTimer();
    // The observation is a member, and leaveVisit cancels it so late notifications stop. The weak
    // capture keeps it from holding the screen.
    m_callEndedObservation = NotificationCenter::shared().observe(ZMCallEndedNotification, nullptr, [weak = weakSelf()](const auto&) {
        if (auto self = weak.lock())
            self->callEnded();
    });
    // false marks the first connect, which is tracked as the start of the call.
    doConnect(false);
}

void ZMCallViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    ZMEventTracker::trackScreenSessionId("call", trackingSessionId());
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(m_transaction);
}

// Covered is not gone: a screen pushed or presented over this one leaves the visit running
// beneath it. The visit ends when the screen leaves the call flow, or when it disappears after
// the visit is over (feedback over it).
void ZMCallViewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (m_over || isLeavingItsFlow(*this))
        leaveVisit();
}

void ZMCallViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    // The second step: leaveVisit returned early while the screen was disappearing, and now that
    // the transition is done the teardown runs.
    if (m_left)
        leaveVisit();
}

void ZMCallViewController::didMoveToParentViewController(const std::shared_ptr<platform::ui::ViewController>& parent)
{
    ViewController::didMoveToParentViewController(parent);
    // Taken off its parent with its view loaded, the screen leaves the flow without the appearance
    // callbacks. leaveVisit's flags keep this from running twice.
    if (!parent && isViewLoaded())
        leaveVisit();
}

// Runs in two steps when the screen leaves in view (will-disappear, then did-disappear after
// the transition) and in one when it is taken away unseen; each step runs once.
void ZMCallViewController::leaveVisit()
{
    if (!m_left) {
        m_left = true;
        m_ending = true;
        stopReconnecting();
        m_callEndedObservation.cancel();
        // The patient's open question is no answer; an open ending runs once the screen is gone.
        closeOpenAlert();
        // Called whether or not the transaction has a channel, unlike the destructor's check.
        ZMTransactionManager::shared()->endTransaction(m_transaction);
        // During the disappear transition the teardown waits for viewDidDisappear, which sees
        // m_left and calls again.
        if (appearState() == platform::ui::AppearState::Disappearing)
            return;
    }
    if (m_tornDown)
        return;
    m_tornDown = true;
    // Whichever way the screen went, an ending that its alert announced runs: "call ended" is
    // tracked with its value, and feedback or the way out of the flow follows.
    runOpenEnding();
    // From here on, finishVisit does nothing and scheduleReconnect refuses.
    m_over = true;
    if (m_stopWatchTimer)
        invalidateTimer();
    removePublisher();
    removeSubscriber();
    if (m_session && m_session->connectionStatus() != ConnectionStatus::NotConnected)
        m_session->disconnect();
}

void ZMCallViewController::touchesBegan(const std::vector<platform::ui::Touch>&)
{
    showBars();
}

void ZMCallViewController::prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender)
{
    ViewController::prepareForSegue(segue, sender);
    // Only a feedback destination gets the transaction; other segues pass through unchanged.
    if (auto feedback = std::dynamic_pointer_cast<ZMFeedbackVC>(segue->destinationViewController()))
        feedback->setTransaction(m_transaction);
}

// MARK: Video session

void ZMCallViewController::doConnect(bool reconnect)
{
    platform::dispatch::assertMainThread();
    auto settings = ZMAppSettings::shared();
    // Missing settings or a missing transaction give empty strings, and the session is still
    // created and connected with them.
    auto apiKey = settings ? settings->openTokApiKey().value_or("") : std::string();
    auto sessionId = m_transaction ? m_transaction->openTokSessionId().value_or("") : std::string();
    auto token = m_transaction ? m_transaction->openTokToken() : std::nullopt;
    if (!m_session) {
        log("OpenTok: initializing with\n\tapi key:" + apiKey + "\n\t session id:" + sessionId);
        // The session is made once per screen and kept across reconnections.
        m_session = platform::video::Session::create(apiKey, sessionId, std::static_pointer_cast<SessionDelegate>(sharedAs<ZMCallViewController>()));
    }
    m_errors = false;
    // A session that is connected or connecting is disconnected first. One that is already
    // Disconnecting is left to finish.
    if (m_session->connectionStatus() != ConnectionStatus::NotConnected && m_session->connectionStatus() != ConnectionStatus::Disconnecting)
        m_session->disconnect();
    log("OpenTok: connecting with\n\ttoken:" + maskedToken(token));
    // The old connection's publisher and subscriber go first, so their views and subscriptions do
    // not linger.
    removePublisher();
    removeSubscriber();
    // A connected session disconnects over the network, and a connect is refused until it has:
    // the disconnect's callback connects, as the same reconnection.
    if (m_session->connectionStatus() == ConnectionStatus::Disconnecting)
        m_connectWhenDisconnected = true;
    else
        m_session->connect(token.value_or(""));
    if (reconnect) {
        m_reconnecting = true;
        ZMEventTracker::trackEventSessionId("call reconnect", trackingSessionId());
        showReconnecting();
    } else {
        // Without a transaction, the purchase is tracked against id 0.
        ZMEventTracker::trackPurchaseAmount(trackingSessionId().value_or(0), purchaseAmount);
        ZMEventTracker::trackEventWithValueSessionId("call began", "", trackingSessionId());
        StatusBarOverlay::showWithStatus("Finalizing secure connection ...");
    }
}

void ZMCallViewController::doPublish()
{
    removePublisher();
    // A new publisher each time. The old one is unpublished and its view removed first, so at most
    // one own preview is shown.
    m_publisher = platform::video::Publisher::create(std::static_pointer_cast<PublisherDelegate>(sharedAs<ZMCallViewController>()), ownStreamName);
    log("OpenTok: publishing myCamera");
    m_session->publish(m_publisher);
    if (m_customerCameraView) {
        platform::video::videoView(*m_publisher)->setFrame(m_customerCameraView->bounds());
        m_customerCameraView->addSubview(platform::video::videoView(*m_publisher));
    }
}

void ZMCallViewController::removePublisher()
{
    if (!m_publisher)
        return;
    // Without a session there is nothing to unpublish from, but the view is still removed.
    if (m_session)
        m_session->unpublish(m_publisher);
    platform::video::videoView(*m_publisher)->removeFromSuperview();
    m_publisher.reset();
}

void ZMCallViewController::removeSubscriber()
{
    if (!m_subscriber)
        return;
    if (m_session)
        m_session->unsubscribe(m_subscriber);
    platform::video::videoView(*m_subscriber)->removeFromSuperview();
    m_subscriber.reset();
}

bool ZMCallViewController::doDisconnect()
{
    // Returns false when nothing was connected. No disconnect callback will come, so the caller
    // must reconnect by itself (see subscriberDidFailWithError).
    if (!m_session || m_session->connectionStatus() == ConnectionStatus::NotConnected)
        return false;
    m_session->disconnect();
    return true;
}

void ZMCallViewController::doSubscribeToStream(const std::shared_ptr<platform::video::Stream>& stream)
{
    // The same stream on the current connection is already subscribed, so nothing happens. The
    // same stream id seen on an earlier connection is subscribed anew.
    if (m_subscriber && sameStream(m_subscriber->stream(), stream)) {
        auto streamSession = m_subscriber->stream()->session();
        auto subscribedOn = streamSession ? streamSession->connection() : nullptr;
        auto current = m_session ? m_session->connection() : nullptr;
        if (subscribedOn && current && subscribedOn->connectionId() == current->connectionId())
            return;
    }
    removeSubscriber();
    if (m_doctorNameLabel)
        m_doctorNameLabel->setText(doctorName());
    m_subscriber = platform::video::Subscriber::create(stream, std::static_pointer_cast<SubscriberDelegate>(sharedAs<ZMCallViewController>()));
    m_subscriber->setAudioLevelDelegate(std::static_pointer_cast<SubscriberAudioLevelDelegate>(sharedAs<ZMCallViewController>()));
    m_session->subscribe(m_subscriber);
    showBars();
}

void ZMCallViewController::showBars()
{
    auto bar = m_bottomBar;
    auto view = viewIfLoaded();
    if (!bar || !view)
        return;
    // For example, a view 800 high and a bar 60 high slide the bar's top to 740, which puts its
    // bottom on the view's bottom edge.
    double top = view->bounds().height() - bar->frame().height();
    platform::ui::Animation::animate(barsSlideDuration, platform::dispatch::Duration::zero(), platform::ui::AnimationOptionCurveEaseIn, [bar, top] {
        bar->setFrame(bar->frame().withY(top));
    });
}

// MARK: Watchdog

void ZMCallViewController::startTimer()
{
    m_lastActivity = clockNow();
    // m_callBegan is set only here and measures the visit for feedbackVisitLength. m_lastActivity
    // moves with each sign of media.
    m_callBegan = m_lastActivity;
    // The screen owns the watchdog: it never keeps the screen alive, and it ends with it.
    m_stopWatchTimer = platform::dispatch::Timer::createRepeating(watchdogPeriod, platform::dispatch::bindWeak(weakSelf(), &ZMCallViewController::updateTimer));
}

// Armed by an error, or by a reconnection that has not brought the doctor's media back: the
// watchdog then drops the visit 60 s after the last sign of the doctor's media, whatever the
// reconnections do meanwhile.
void ZMCallViewController::updateTimer()
{
    platform::dispatch::assertMainThread();
    // With no error and no reconnection the watchdog only ticks, so silence alone never drops a
    // healthy call.
    if (!m_errors && !m_reconnecting)
        return;
    auto silence = clockNow() - m_lastActivity;
    if (silence >= silenceLimit) {
        callDropped();
        return;
    }
    // The next look comes a second later: the limit falls before it, so it is timed exactly.
    if (m_stopWatchTimer && silenceLimit - silence < watchdogPeriod) {
        m_silenceDeadline = platform::dispatch::Timer::createSingleShot(silenceLimit - silence, platform::dispatch::bindWeak(weakSelf(), &ZMCallViewController::updateTimer));
    }
}

void ZMCallViewController::invalidateTimer()
{
    // Resetting both timers stops them. The closing updateTimer makes one last check, which can
    // drop the call but sets no new deadline.
    m_stopWatchTimer.reset();
    m_silenceDeadline.reset();
    updateTimer();
}

// MARK: Reconnection

namespace {

// The wait before a reconnection, by how many came before it since the doctor's media was last
// seen: none for the first, then 1, 2, 4 and 8 s, 8 s from then on.
platform::dispatch::Duration reconnectWait(int earlier)
{
    if (earlier <= 0)
        return platform::dispatch::Duration::zero();
    auto wait = ZMCallViewController::firstReconnectWait;
    // For example, with earlier = 3 the loop doubles twice, giving four times firstReconnectWait,
    // and the result never exceeds reconnectWaitCap.
    for (int i = 1; i < earlier && wait < ZMCallViewController::reconnectWaitCap; ++i)
        wait *= 2;
    return std::min(wait, ZMCallViewController::reconnectWaitCap);
}

}

void ZMCallViewController::scheduleReconnect(Attempt attempt)
{
    // Once stopReconnecting has run, or the visit is over, failures no longer reconnect.
    if (m_disconnectedExplictly || m_over)
        return;
    if (m_reconnectTimer) {
        // One reconnection waits already: it answers this failure too.
        showReconnecting();
        return;
    }
    m_reconnecting = true;
    // The count rises with each scheduled reconnection, and only noteDoctorMedia resets it, so
    // repeated failures without media wait longer each time.
    auto wait = reconnectWait(m_reconnectAttempts++);
    // The first failure since media was last seen reconnects at once, inside this callback.
    if (wait == platform::dispatch::Duration::zero()) {
        (this->*attempt)();
        return;
    }
    showReconnecting();
    // A non-null m_reconnectTimer marks the one pending reconnection. The attempt to run is bound
    // along with the weak self.
    m_reconnectTimer = platform::dispatch::Timer::createSingleShot(wait, platform::dispatch::bindWeak(weakSelf(), &ZMCallViewController::reconnectWaitEnded, attempt));
}

void ZMCallViewController::reconnectWaitEnded(Attempt attempt)
{
    m_reconnectTimer.reset();
    // Checked again because stopReconnecting may have run during the wait.
    if (!m_disconnectedExplictly)
        (this->*attempt)();
}

void ZMCallViewController::reconnectSession()
{
    doConnect(true);
}

void ZMCallViewController::showReconnecting()
{
    // When the doctor's name is unknown, the generic text is shown.
    StatusBarOverlay::showWithStatus(doctorName().empty() ? "Reconnecting to your doctor" : "Reconnecting to Dr. " + doctorName());
}

void ZMCallViewController::stopReconnecting()
{
    // Set by every ending and by leaveVisit, and cleared only in viewDidLoad, so reconnections
    // stay off for the rest of the visit.
    m_disconnectedExplictly = true;
    m_reconnectTimer.reset();
    m_connectWhenDisconnected = false;
}

// MARK: Video-session callbacks

void ZMCallViewController::sessionDidConnect(platform::video::Session&)
{
    platform::dispatch::assertMainThread();
    trackStatus("sessionDidConnect:");
    log("OpenTok: session did connect");
    StatusBarOverlay::dismiss();
    // Publishing waits for the connect, since publish needs a connected session.
    doPublish();
}

void ZMCallViewController::sessionDidDisconnect(platform::video::Session&)
{
    platform::dispatch::assertMainThread();
    trackStatus("sessionDidDisconnect:");
    log("OpenTok: session disconnected");
    // std::exchange reads and clears the flag in one step, so only the disconnect that doConnect
    // asked for connects here. Any other disconnect counts as an error.
    if (std::exchange(m_connectWhenDisconnected, false)) {
        // The end of doConnect's own disconnect: its connect follows, under the status it shows.
        m_session->connect(m_transaction ? m_transaction->openTokToken().value_or("") : "");
        return;
    }
    StatusBarOverlay::dismiss();
    m_errors = true;
    // An ending's own disconnect arrives here too, but scheduleReconnect then does nothing,
    // because stopReconnecting ran first.
    scheduleReconnect(&ZMCallViewController::reconnectAfterDisconnect);
}

void ZMCallViewController::reconnectAfterDisconnect()
{
    m_reconnecting = true;
    removePublisher();
    removeSubscriber();
    // The session is already disconnected, so this connects directly without doConnect's
    // disconnect step.
    m_session->connect(m_transaction ? m_transaction->openTokToken().value_or("") : "");
    ZMEventTracker::trackEventSessionId("call reconnect", trackingSessionId());
    showReconnecting();
}

void ZMCallViewController::sessionDidFailWithError(platform::video::Session&, const platform::foundation::Error& error)
{
    platform::dispatch::assertMainThread();
    trackStatus("session:didFailWithError:[" + error.localizedDescription() + "]");
    log("OpenTok: failed");
    StatusBarOverlay::dismiss();
    m_errors = true;
    scheduleReconnect(&ZMCallViewController::reconnectSession);
}

void ZMCallViewController::sessionStreamCreated(platform::video::Session&, const std::shared_ptr<platform::video::Stream>& stream)
{
    platform::dispatch::assertMainThread();
    trackStatus("session:streamCreated:");
    log("OpenTok: stream created - " + stream->name());
    // Only the stream named doctorStreamName is subscribed; other streams are only logged.
    if (stream->name() == doctorStreamName)
        doSubscribeToStream(stream);
}

void ZMCallViewController::sessionStreamDestroyed(platform::video::Session&, const std::shared_ptr<platform::video::Stream>& stream)
{
    platform::dispatch::assertMainThread();
    trackStatus("session:streamDestroyed:");
    if (m_subscriber && sameStream(m_subscriber->stream(), stream))
        removeSubscriber();
    // When the patient's own stream is destroyed, it is published again on the current session.
    if (m_publisher && sameStream(m_publisher->stream(), stream))
        doPublish();
    m_errors = true;
}

void ZMCallViewController::sessionConnectionDestroyed(platform::video::Session&, const std::shared_ptr<platform::video::Connection>&)
{
    platform::dispatch::assertMainThread();
    trackStatus("session:connectionDestroyed:");
    log("OpenTok: connection destroyed");
    m_errors = true;
    // A connection destroyed while the session is still Connected only arms the watchdog;
    // otherwise the session reconnects.
    if (m_session->connectionStatus() != ConnectionStatus::Connected)
        scheduleReconnect(&ZMCallViewController::reconnectSession);
}

void ZMCallViewController::sessionReceivedSignalType(platform::video::Session&, const std::string& type, const std::shared_ptr<platform::video::Connection>&, const std::string&)
{
    platform::dispatch::assertMainThread();
    trackStatus("session:receivedSignalType:");
    log("OpenTok: signal type: " + type);
}

void ZMCallViewController::publisherStreamCreated(platform::video::Publisher&, const std::shared_ptr<platform::video::Stream>& stream)
{
    platform::dispatch::assertMainThread();
    trackStatus("publisher:streamCreated:");
    log("OpenTok: publisher created - " + stream->name());
}

void ZMCallViewController::publisherStreamDestroyed(platform::video::Publisher&, const std::shared_ptr<platform::video::Stream>& stream)
{
    platform::dispatch::assertMainThread();
    trackStatus("publisher:streamDestroyed:");
    if (m_subscriber && sameStream(m_subscriber->stream(), stream))
        removeSubscriber();
    m_errors = true;
}

void ZMCallViewController::publisherDidFailWithError(platform::video::Publisher&, const platform::foundation::Error& error)
{
    platform::dispatch::assertMainThread();
    trackStatus("publisher:didFailWithError:[" + error.localizedDescription() + "]");
    StatusBarOverlay::dismiss();
    m_errors = true;
    scheduleReconnect(&ZMCallViewController::reconnectSession);
}

void ZMCallViewController::publisherDidChangeCameraPosition(platform::video::Publisher&, platform::video::CameraPosition position)
{
    platform::dispatch::assertMainThread();
    // The back camera turns the torch on and the front camera turns it off.
    toggleFlashlight(position == platform::video::CameraPosition::Back);
}

void ZMCallViewController::subscriberDidConnectToStream(platform::video::Subscriber& subscriber)
{
    platform::dispatch::assertMainThread();
    trackStatus("subscriberDidConnectToStream:");
    std::string streams;
    if (m_session) {
        for (auto& [id, stream] : m_session->streams())
            streams += (streams.empty() ? "" : ", ") + id + " (" + stream->name() + ")";
    }
    log("{" + streams + "}");
    log("OpenTok, subscriber stream: " + (subscriber.stream() ? subscriber.stream()->streamId() : std::string()));
    StatusBarOverlay::dismiss();
    if (m_doctorCameraView && m_subscriber) {
        auto view = platform::video::videoView(*m_subscriber);
        view->setFrame(m_doctorCameraView->bounds());
        auto ownView = m_publisher ? platform::video::videoView(*m_publisher) : nullptr;
        // The doctor's video goes beneath the patient's preview when both are in the same
        // container, and at the back otherwise.
        if (ownView && ownView->superview() == m_doctorCameraView)
            m_doctorCameraView->insertSubviewBelowSubview(view, ownView);
        else
            m_doctorCameraView->insertSubviewAtIndex(view, 0);
    }
    // Keeps the controls above the newly inserted video.
    if (m_bottomBar && isViewLoaded())
        view()->bringSubviewToFront(m_bottomBar);
}

void ZMCallViewController::subscriberDidFailWithError(platform::video::Subscriber&, const platform::foundation::Error& error)
{
    platform::dispatch::assertMainThread();
    trackStatus("subscriber:didFailWithError:[" + error.localizedDescription() + "]");
    removeSubscriber();
    log("subscriber error " + error.localizedDescription());
    bool timeout = error.domain == platform::video::SubscriberErrorDomain && error.code == platform::video::SubscriberTimeout;
    // A subscriber time-out with the session still up disconnects it, and sessionDidDisconnect
    // then schedules the reconnection. With nothing connected, the reconnection is scheduled here.
    // Other subscriber errors only arm the watchdog.
    if (timeout && !m_disconnectedExplictly) {
        if (!doDisconnect())
            scheduleReconnect(&ZMCallViewController::reconnectSession);
    }
    m_errors = true;
}

void ZMCallViewController::subscriberVideoDisabled(platform::video::Subscriber&, platform::video::VideoEventReason)
{
    platform::dispatch::assertMainThread();
    trackStatus("subscriberVideoDisabled:");
    log("OpenTok: video disabled");
    m_errors = true;
}

void ZMCallViewController::subscriberVideoDataReceived(platform::video::Subscriber&)
{
    platform::dispatch::assertMainThread();
    StatusBarOverlay::dismiss();
    // Audio levels count as media too, so a doctor whose video is off still keeps the watchdog
    // quiet.
    noteDoctorMedia();
}

void ZMCallViewController::subscriberAudioLevelUpdated(platform::video::Subscriber&, float)
{
    platform::dispatch::assertMainThread();
    StatusBarOverlay::dismiss();
    noteDoctorMedia();
}

// MARK: Endings

bool ZMCallViewController::beginEnding()
{
    if (m_ending)
        return false;
    m_ending = true;
    return true;
}

void ZMCallViewController::closeOpenAlert()
{
    if (auto alert = m_alert.lock(); alert && alert->isVisible())
        alert->dismissWithClickedButtonIndex(alert->cancelButtonIndex() >= 0 ? alert->cancelButtonIndex() : 0, false);
    m_alert.reset();
}

void ZMCallViewController::showEndingAlert(const std::string& message, const std::string& endedBy, Attempt then)
{
    closeOpenAlert();
    // Stored before the alert, so runOpenEnding can run it from the alert's action or from
    // leaveVisit, whichever comes first. The std::exchange there makes it run once.
    m_openEnding = Ending { endedBy, then };
    m_alert = ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(endingTitle, message, std::nullopt, [weak = weakSelf()] {
        if (auto self = weak.lock())
            self->runOpenEnding();
    });
}

void ZMCallViewController::runOpenEnding()
{
    auto ending = std::exchange(m_openEnding, std::nullopt);
    if (!ending)
        return;
    m_alert.reset();
    ZMEventTracker::trackEventWithValueSessionId("call ended", ending->endedBy, trackingSessionId());
    (this->*ending->then)();
}

void ZMCallViewController::endCall(const std::shared_ptr<platform::ui::Object>&)
{
    platform::dispatch::assertMainThread();
    closeOpenAlert();
    auto weak = weakSelf();
    // Only the alert's action ends the call; showing the alert changes no state.
    m_alert = ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(endingTitle, "Are you sure you'd like to end this call?", "Cancel", [weak] {
        if (auto self = weak.lock())
            self->patientConfirmedEnd();
    });
}

void ZMCallViewController::patientConfirmedEnd()
{
    m_alert.reset();
    // An ending that has already begun (a drop, the doctor's end, or leaving) wins, and the
    // confirmation does nothing.
    if (!beginEnding())
        return;
    ZMEventTracker::trackEventWithValueSessionId("call ended", "patient", trackingSessionId());
    callOverSuccess();
}

// Every "CallEndedNotification" is tracked; the alert and the ending come once.
void ZMCallViewController::callEnded()
{
    platform::dispatch::assertMainThread();
    trackStatus("call ended");
    if (!m_subscriber) {
        // Without the doctor's video the end is a drop: callDropped confirms it.
        callDropped();
        return;
    }
    if (!beginEnding())
        return;
    stopReconnecting();
    // The alert's action tracks "ended" and runs callOverSuccess.
    showEndingAlert("Thank you for your call.", "ended", &ZMCallViewController::callOverSuccess);
}

void ZMCallViewController::callDropped()
{
    platform::dispatch::assertMainThread();
    if (!beginEnding())
        return;
    trackStatus("call dropped");
    stopReconnecting();
    // The session disconnects before the alert. Because stopReconnecting ran first, that
    // disconnect does not reconnect.
    if (m_session && m_session->connectionStatus() != ConnectionStatus::NotConnected)
        m_session->disconnect();
    showEndingAlert("Call dropped by network. We'll ask for your phone number next so we can get back to you.", "network", &ZMCallViewController::callOverFailed);
}

bool ZMCallViewController::finishVisit()
{
    if (m_over)
        return false;
    m_over = true;
    StatusBarOverlay::dismiss();
    m_reconnectTimer.reset();
    // The disconnect happens only for a session that is not NotConnected. The pending reconnection
    // is dropped either way.
    if (m_session && m_session->connectionStatus() != ConnectionStatus::NotConnected) {
        stopReconnecting();
        m_session->disconnect();
    }
    // Stops the watchdog and runs its last check. m_ending is already set, so that check cannot
    // start another ending.
    invalidateTimer();
    return true;
}

void ZMCallViewController::callOverSuccess()
{
    platform::dispatch::assertMainThread();
    if (!finishVisit())
        return;
    // A visit shorter than feedbackVisitLength skips feedback and leaves the flow. A visit at or
    // beyond that length gets feedback.
    if (clockNow() - m_callBegan >= feedbackVisitLength)
        presentFeedback(m_transaction);
    else
        leaveCallFlow();
}

void ZMCallViewController::callOverFailed()
{
    platform::dispatch::assertMainThread();
    if (!finishVisit())
        return;
    presentFeedback(m_transaction);
}

void ZMCallViewController::presentFeedback(const std::shared_ptr<ZMTransaction>&)
{
    performSegueWithIdentifier(feedbackSegueIdentifier, nullptr);
}

void ZMCallViewController::leaveCallFlow()
{
    auto navigation = navigationController();
    // Pops back to the second screen in the stack. With fewer than two screens nothing moves.
    if (!navigation || navigation->viewControllers().size() < 2)
        return;
    navigation->popToViewController(navigation->viewControllers()[1], true);
}

// MARK: Controls

void ZMCallViewController::toggleMute(const std::shared_ptr<platform::ui::Button>& sender)
{
    platform::dispatch::assertMainThread();
    if (m_publisher)
        m_publisher->setPublishAudio(!m_publisher->publishAudio());
    if (!sender)
        return;
    sender->setSelected(!sender->isSelected());
    if (!m_transaction)
        return;
    // The button's selected state, not the publisher's audio, is what the status reports as muted.
    m_transaction->status()->setMuted(sender->isSelected());
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(m_transaction);
}

void ZMCallViewController::btnMute_click(const std::shared_ptr<platform::ui::Button>& sender)
{
    platform::dispatch::assertMainThread();
    if (!sender)
        return;
    sender->setSelected(!sender->isSelected());
    // Here a selected button means muted: audio is published only while the button is not
    // selected.
    if (m_publisher)
        m_publisher->setPublishAudio(!sender->isSelected());
}

void ZMCallViewController::switchCameraTapped(const std::shared_ptr<platform::ui::Object>&)
{
    platform::dispatch::assertMainThread();
    if (!m_publisher)
        return;
    using platform::video::CameraPosition;
    m_publisher->setCameraPosition(m_publisher->cameraPosition() == CameraPosition::Back ? CameraPosition::Front : CameraPosition::Back);
}

void ZMCallViewController::toggleFlashlight(bool on)
{
    using platform::media::CaptureDevice;
    auto camera = CaptureDevice::defaultDeviceWithMediaType(platform::media::MediaType::Video);
    // Without a camera, a torch, or an available torch, nothing happens.
    if (!camera || !camera->hasTorch() || !camera->isTorchAvailable())
        return;
    platform::foundation::OptionalError error;
    // The torch changes only while the device is locked. A failed lock that reports an error shows
    // it; one that reports none is silent.
    if (camera->lockForConfiguration(error)) {
        camera->setTorchMode(on ? platform::media::TorchMode::On : platform::media::TorchMode::Off);
        camera->unlockForConfiguration();
    } else if (error) {
        presentError(*this, *error);
    }
}

// Registers the class by name, so interface files can make it and bind the outlets and actions
// listed in registerClass.
ZUMI_UI_REGISTER(ZMCallViewController)
