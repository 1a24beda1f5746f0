#pragma once

#include "Platform/dispatch/Timer.h"
#include "Platform/foundation/Observation.h"
#include "Platform/ui/ViewController.h"
#include "Platform/video/PublisherDelegate.h"
#include "Platform/video/SessionDelegate.h"
#include "Platform/video/SubscriberAudioLevelDelegate.h"
#include "Platform/video/SubscriberDelegate.h"

#include <memory>
#include <optional>
#include <string>

class ZMTransaction;

namespace platform::ui {
class Alert;
class Button;
class Label;
class View;
}
namespace platform::video {
class Publisher;
class Session;
class Subscriber;
}

// The screen of the visit: the doctor's video, the patient's own preview, mute, camera switch
// and the end of the call. It connects to the transaction's video session, publishes the camera
// as "myCamera", subscribes to the doctor's "drCamera" and keeps the visit alive across failures
// by reconnecting: the first reconnection at once, each further one after a wait of 1, 2, 4 and
// then 8 s, until the doctor's media comes back. Once an error has happened, or while a
// reconnection has not brought the doctor's media back, the watchdog drops the visit 60 s after
// the last sign of the doctor's media.
//
// A visit ends once: by the patient (confirmed), by the doctor ("CallEndedNotification") or by
// the network; each ending is confirmed in an alert, tracked, and leads to feedback or out of the
// call flow. Leaving the call flow (popped, dismissed, taken off its navigation stack, or gone)
// ends the visit: the doctor's side hears "client-end_call", the watchdog stops and the session
// is disconnected; an ending whose alert is still open runs as if its "OK" had been pressed. A
// screen that merely covers this one (a push over it, a full-screen modal) does not end the
// visit: it goes on beneath, and End Call ends it once the screen is back.
//
// Main queue only, like every screen: its entry points assert it, and it takes no locks. Two
// endings that arrive together run one after the other there, and the second finds the first begun.
//
// The kit's call screen replaces presentFeedback, leaveCallFlow and prepareForSegue.
class ZMCallViewController : public platform::ui::ViewController
    , public platform::video::SessionDelegate
    , public platform::video::PublisherDelegate
    , public platform::video::SubscriberDelegate
    , public platform::video::SubscriberAudioLevelDelegate {
    ZUMI_UI_OBJECT(ZMCallViewController, platform::ui::ViewController)
public:
    static constexpr const char* feedbackSegueIdentifier = "callToFeedbackSegue";
    static constexpr const char* ownStreamName = "myCamera";
    static constexpr const char* doctorStreamName = "drCamera";
    static constexpr platform::dispatch::Duration watchdogPeriod = std::chrono::seconds(1);
    static constexpr platform::dispatch::Duration silenceLimit = std::chrono::seconds(60);
    static constexpr platform::dispatch::Duration feedbackVisitLength = std::chrono::seconds(60);
    static constexpr platform::dispatch::Duration barsSlideDuration = std::chrono::milliseconds(400);
    // The wait before the second reconnection in a row; it doubles for each further one, up to the cap.
    static constexpr platform::dispatch::Duration firstReconnectWait = std::chrono::seconds(1);
    static constexpr platform::dispatch::Duration reconnectWaitCap = std::chrono::seconds(8);
    static constexpr double purchaseAmount = 100.0;

    static void registerClass(platform::ui::ClassBuilder<ZMCallViewController>& c);

    ZMCallViewController();
    ~ZMCallViewController() override;

    // The call; set by the screen that opens this one, before the view loads.
    const std::shared_ptr<ZMTransaction>& transaction() const { return m_transaction; }
    void setTransaction(std::shared_ptr<ZMTransaction> transaction) { m_transaction = std::move(transaction); }

    // View lifecycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Taken off its navigation stack, even unseen beneath another screen: the visit ends.
    void didMoveToParentViewController(const std::shared_ptr<platform::ui::ViewController>& parent) override;
    void touchesBegan(const std::vector<platform::ui::Touch>& touches) override;
    // A feedback screen that is the destination receives the transaction.
    void prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender) override;

    // The video session.
    void doConnect(bool reconnect);
    void doPublish();
    void doSubscribeToStream(const std::shared_ptr<platform::video::Stream>& stream);
    void removePublisher();
    void removeSubscriber();
    // Whether it started a disconnect (the session was not "not connected").
    bool doDisconnect();
    void showBars();

    // The watchdog.
    void startTimer();
    void updateTimer();
    void invalidateTimer();

    // Endings.
    void callEnded();
    void callDropped();
    void callOverSuccess();
    void callOverFailed();
    // Override points: feedback after the visit, and leaving the call flow after a short one.
    virtual void presentFeedback(const std::shared_ptr<ZMTransaction>& transaction);
    virtual void leaveCallFlow();

    // Storyboard actions and controls.
    void endCall(const std::shared_ptr<platform::ui::Object>& sender);
    void toggleMute(const std::shared_ptr<platform::ui::Button>& sender);
    void btnMute_click(const std::shared_ptr<platform::ui::Button>& sender);
    void switchCameraTapped(const std::shared_ptr<platform::ui::Object>& sender);
    void toggleFlashlight(bool on);

    // Video-session callbacks.
    void sessionDidConnect(platform::video::Session&) override;
    void sessionDidDisconnect(platform::video::Session&) override;
    void sessionDidFailWithError(platform::video::Session&, const platform::foundation::Error&) override;
    void sessionStreamCreated(platform::video::Session&, const std::shared_ptr<platform::video::Stream>&) override;
    void sessionStreamDestroyed(platform::video::Session&, const std::shared_ptr<platform::video::Stream>&) override;
    void sessionConnectionDestroyed(platform::video::Session&, const std::shared_ptr<platform::video::Connection>&) override;
    void sessionReceivedSignalType(platform::video::Session&, const std::string& type, const std::shared_ptr<platform::video::Connection>&, const std::string& text) override;
    void publisherStreamCreated(platform::video::Publisher&, const std::shared_ptr<platform::video::Stream>&) override;
    void publisherStreamDestroyed(platform::video::Publisher&, const std::shared_ptr<platform::video::Stream>&) override;
    void publisherDidFailWithError(platform::video::Publisher&, const platform::foundation::Error&) override;
    void publisherDidChangeCameraPosition(platform::video::Publisher&, platform::video::CameraPosition) override;
    void subscriberDidConnectToStream(platform::video::Subscriber&) override;
    void subscriberDidFailWithError(platform::video::Subscriber&, const platform::foundation::Error&) override;
    void subscriberVideoDisabled(platform::video::Subscriber&, platform::video::VideoEventReason) override;
    void subscriberVideoDataReceived(platform::video::Subscriber&) override;
    void subscriberAudioLevelUpdated(platform::video::Subscriber&, float level) override;

    // State.
    const std::shared_ptr<platform::video::Session>& mySession() const { return m_session; }
    const std::shared_ptr<platform::video::Publisher>& publisher() const { return m_publisher; }
    const std::shared_ptr<platform::video::Subscriber>& subscriber() const { return m_subscriber; }
    bool disconnectedExplictly() const { return m_disconnectedExplictly; }
    bool errors() const { return m_errors; }
    bool isWatchdogRunning() const { return m_stopWatchTimer != nullptr; }
    // A reconnection waits for its turn.
    bool isReconnectPending() const { return m_reconnectTimer != nullptr; }
    platform::dispatch::TimePoint lastActivity() const { return m_lastActivity; }
    platform::dispatch::TimePoint callBegan() const { return m_callBegan; }
    // Whether the visit is over (callOverSuccess or callOverFailed has run).
    bool isOver() const { return m_over; }

    // Outlets.
    std::shared_ptr<platform::ui::View> doctorCameraView() const { return m_doctorCameraView; }
    std::shared_ptr<platform::ui::View> customerCameraView() const { return m_customerCameraView; }
    std::shared_ptr<platform::ui::Label> doctorNameLabel() const { return m_doctorNameLabel; }
    std::shared_ptr<platform::ui::Label> timeLabel() const { return m_timeLabel; }
    std::shared_ptr<platform::ui::View> bottomBar() const { return m_bottomBar; }
    std::shared_ptr<platform::ui::Button> muteButton() const { return m_muteButton; }

protected:
    // The transaction id that tracking passes as the session id.
    std::optional<std::int64_t> trackingSessionId() const;
    // Tracks "call status" with the value.
    void trackStatus(const std::string& value) const;
    // The doctor's name, or the empty text when the transaction names none.
    std::string doctorName() const;

private:
    using Attempt = void (ZMCallViewController::*)();
    // What an ending alert's "OK" runs: "call ended" tracked with who ended the visit, then `then`.
    struct Ending {
        std::string endedBy;
        Attempt then;
    };

    // The doctor's media arrived: the watchdog counts from now and the reconnections start afresh.
    void noteDoctorMedia();
    std::weak_ptr<ZMCallViewController> weakSelf();
    // A reconnection after a failure: the first after the doctor's media at once, the next ones
    // after their wait; nothing once the visit has ended or while one waits already.
    void scheduleReconnect(Attempt attempt);
    // The wait before a reconnection is over: it runs unless the visit stopped reconnecting meanwhile.
    void reconnectWaitEnded(Attempt attempt);
    void reconnectSession();
    void showReconnecting();
    // Sets disconnectedExplictly: nothing reconnects any more.
    void stopReconnecting();
    // The screen has left the call flow: the visit ends on both sides and the session goes.
    void leaveVisit();
    void runOpenEnding();
    // Marks the start of an ending; false when one has begun already.
    bool beginEnding();
    // The patient confirmed the end of the visit.
    void patientConfirmedEnd();
    // The steps that callOverSuccess and callOverFailed share; false when the visit was over already.
    bool finishVisit();
    // Shows an ending's alert, in place of the patient's open confirmation; its "OK" tracks who
    // ended the visit and runs `then`.
    void showEndingAlert(const std::string& message, const std::string& endedBy, Attempt then);
    void closeOpenAlert();
    void reconnectAfterDisconnect();

    std::shared_ptr<ZMTransaction> m_transaction;

    std::shared_ptr<platform::ui::View> m_doctorCameraView;
    std::shared_ptr<platform::ui::View> m_customerCameraView;
    std::shared_ptr<platform::ui::Label> m_doctorNameLabel;
    std::shared_ptr<platform::ui::Label> m_timeLabel;
    std::shared_ptr<platform::ui::View> m_bottomBar;
    std::shared_ptr<platform::ui::Button> m_muteButton;

    std::unique_ptr<platform::dispatch::Timer> m_stopWatchTimer;
    // The watchdog's last stretch, timed to the moment the silence reaches its limit.
    std::unique_ptr<platform::dispatch::Timer> m_silenceDeadline;
    std::unique_ptr<platform::dispatch::Timer> m_reconnectTimer;
    // Reconnections begun since the doctor's media was last seen.
    int m_reconnectAttempts { 0 };
    // A reconnection began and the doctor's media has not come back since: the watchdog counts.
    bool m_reconnecting { false };
    // doConnect began a disconnect: the connect follows when the session has disconnected.
    bool m_connectWhenDisconnected { false };
    platform::dispatch::TimePoint m_lastActivity {};
    platform::dispatch::TimePoint m_callBegan {};

    std::shared_ptr<platform::video::Session> m_session;
    std::shared_ptr<platform::video::Publisher> m_publisher;
    std::shared_ptr<platform::video::Subscriber> m_subscriber;
    bool m_disconnectedExplictly { false };
    bool m_errors { false };
    // An ending has begun (the patient confirmed, the doctor ended, the network dropped the
    // visit, or the screen left): no other ending starts.
    bool m_ending { false };
    // What follows the end of the visit has run (feedback or leaving): it runs once.
    bool m_over { false };
    // The screen left the call flow and "client-end_call" went out: it goes once.
    bool m_left { false };
    // The session was torn down after leaving.
    bool m_tornDown { false };
    // The ending whose alert is open, until its "OK" (or the screen's leaving) runs it.
    std::optional<Ending> m_openEnding;
    // The screen's open alert (the patient's confirmation or an ending's), if any.
    std::weak_ptr<platform::ui::Alert> m_alert;

    platform::foundation::Observation m_callEndedObservation;
};
