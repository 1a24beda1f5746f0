#pragma once

#include "Classes/UX/Controllers/ZMCallAttempt.h"
#include "Classes/UX/Controllers/ZMNoAnswerDelegate.h"
#include "Platform/dispatch/Timer.h"
#include "Platform/foundation/Error.h"
#include "Platform/foundation/Observation.h"
#include "Platform/ui/ViewController.h"
#include "Platform/video/PublisherDelegate.h"

#include <memory>
#include <optional>
#include <string>

class ZMRingPlayer;
class ZMTransaction;

namespace platform::ui {
class Label;
class View;
}
namespace platform::video {
class Publisher;
}

// The screen on which the patient waits for a doctor. It makes sure that camera and microphone
// may be used, shows the camera preview, rings, requests the call, gives a doctor 45 seconds to
// accept and then opens the call screen or offers the no-answer screen. Shown without the
// permissions gathered, it asks for push notifications instead and closes once that is settled.
//
// The kit's waiting screen replaces presentCall, presentNoAnswer, noAnswerViewDismissed and
// prepareForSegue, and adds steps after viewWillAppear and viewDidDisappear.
//
// The call mode is one call attempt (ZMCallAttempt), made once per screen; the screen gives it its
// numbers and answers its steps with its texts, tracking and screens. The attempt and the screen's
// own timer end with the screen: none acts on it once it has gone. A screen that another covers
// (a push over it, a host's full-screen modal) has not left: the ring tone pauses, and the
// attempt goes on beneath the cover. Leaving its flow (popped, dismissed, taken off its stack, or
// released) ends the attempt: the doctor's side hears the end, and nothing that waited to show
// itself over the screen does so.
class ZMWaitViewController : public platform::ui::ViewController
    , public ZMNoAnswerDelegate
    , public platform::video::PublisherDelegate
    , public ZMCallAttemptDelegate {
    ZUMI_UI_OBJECT(ZMWaitViewController, platform::ui::ViewController)
public:
    static constexpr const char* callSegueIdentifier = "waitToCallSegue";
    static constexpr const char* remoteNotificationName = "remoteNotification";
    static constexpr platform::dispatch::Duration ringTimeout = std::chrono::seconds(45);
    static constexpr platform::dispatch::Duration noDoctorDelay = std::chrono::seconds(3);
    static constexpr platform::dispatch::Duration paymentCloseDelay = std::chrono::seconds(1);
    static constexpr platform::dispatch::Duration notAcceptedCloseDelay = std::chrono::seconds(2);
    static constexpr platform::dispatch::Duration previewFade = std::chrono::milliseconds(500);
    static constexpr platform::dispatch::Duration acceptanceFade = std::chrono::milliseconds(250);
    static constexpr platform::dispatch::Duration callDelay = std::chrono::seconds(7);

    static void registerClass(platform::ui::ClassBuilder<ZMWaitViewController>& c);

    ZMWaitViewController();
    ~ZMWaitViewController() override;

    // View lifecycle.
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // A call whose delay ran out while it could not be shown opens once the transition under way
    // has ended, if it may be shown then.
    void openDueCallSoon();
    // Taken off its navigation stack, even unseen beneath another screen: the attempt ends.
    void didMoveToParentViewController(const std::shared_ptr<platform::ui::ViewController>& parent) override;
    // A call screen that is the destination receives the transaction.
    void prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender) override;

    // Permission mode or call mode; a second start while one runs changes nothing.
    void startUp();

    // The camera preview.
    void prepareCamera();
    void presentCamera();
    void removePublisher();

    // Stops the ring tone and cancels the ring timeout.
    void stopRinging();
    // Ends the attempt and closes the screen.
    void shutdownCall();

    // The roads out of call mode.
    void didFailToReceiveSessionId(const platform::foundation::OptionalError& error);
    void didFailToAuthorizePayment(const std::string& message);
    void callAcceptedWithTransaction(const std::shared_ptr<ZMTransaction>& transaction);
    void callEndedOrDenied();
    void callWasNotAccepted(const std::shared_ptr<ZMTransaction>& transaction);
    void updateCTAAndMessageLabel();
    void remoteNotification();

    // Storyboard actions.
    void cancelCall(const std::shared_ptr<platform::ui::Object>& sender);
    void unwindToWaitAndPresentMissedCall(const std::shared_ptr<platform::ui::Segue>& segue);

    // Override points.
    // Opens the call screen: performs "waitToCallSegue"; the segue hands over the transaction.
    virtual void presentCall(const std::shared_ptr<ZMTransaction>& transaction);
    // Offers the no-answer screen as a pop-up over this screen, with this screen as its delegate.
    virtual void presentNoAnswer();
    // The no-answer screen is done: shuts the call down.
    void noAnswerViewDismissed(const std::shared_ptr<platform::ui::ViewController>& noAnswerView) override;

    // The camera preview failed.
    void publisherDidFailWithError(platform::video::Publisher& publisher, const platform::foundation::Error& error) override;

    // State.
    const std::shared_ptr<ZMRingPlayer>& ringPlayer() const { return m_ringPlayer; }
    // Whether the 45-second ring timeout runs.
    bool isRingTimeoutRunning() const { return m_attempt->isRingTimeoutRunning(); }
    // The call request's transaction, once the back end has answered with one.
    const std::shared_ptr<ZMTransaction>& transaction() const { return m_attempt->transaction(); }
    const std::shared_ptr<platform::video::Publisher>& publisher() const { return m_publisher; }
    // Call mode has begun and its attempt has not ended.
    bool startingUp() const { return m_attempt->isUnderway(); }
    bool wontEnablePushNotifications() const { return m_wontEnablePushNotifications; }
    void setWontEnablePushNotifications(bool value) { m_wontEnablePushNotifications = value; }
    bool permissionsGranted() const { return m_permissionsGranted; }
    void setPermissionsGranted(bool value) { m_permissionsGranted = value; }
    // The call attempt is over (no doctor, a payment problem, a shutdown): no call screen opens.
    bool callEnded() const { return m_attempt->hasEnded(); }
    bool authorizing() const { return m_authorizing; }
    void setAuthorizing(bool value) { m_authorizing = value; }
    bool noDoctors() const { return m_noDoctors; }
    void setNoDoctors(bool value) { m_noDoctors = value; }

    // Outlets.
    const std::shared_ptr<platform::ui::Label>& callToActionLabel() const { return m_callToActionLabel; }
    const std::shared_ptr<platform::ui::Label>& activityMessageLabel() const { return m_activityMessageLabel; }
    std::shared_ptr<platform::ui::View> imagePreviewHolder() const { return m_imagePreviewHolder.lock(); }
    std::shared_ptr<platform::ui::View> imagePreview() const { return m_imagePreview.lock(); }

protected:
    // The transaction id that tracking passes as the session id.
    std::optional<std::int64_t> trackingSessionId() const;
    void setLabels(const std::string& callToAction, const std::string& message);
    std::weak_ptr<ZMWaitViewController> weakSelf();

private:
    // The call attempt's steps.
    void callAttemptRingTimedOut() override;
    void callAttemptRequestAnswered(const std::optional<std::string>& paymentMessage, const platform::foundation::OptionalError& error) override;
    void callAttemptDoctorStartedCall(const std::shared_ptr<ZMTransaction>& transaction) override;
    void callAttemptOpenCall() override;
    void callAttemptEnded(ZMCallAttempt::Ending ending) override;

    // The alert of a refused camera or microphone.
    void showPermissionRefusal(const std::string& message);
    // The answers to the permission requests, on the main queue.
    void videoAccessAnswered(bool granted);
    void audioAccessAnswered(bool granted);
    // The no-doctor path once its delay is over.
    void offerNoAnswer();
    // The screen has left its flow: the attempt ends.
    void leaveFlow();

    std::shared_ptr<ZMRingPlayer> m_ringPlayer;
    const std::shared_ptr<ZMCallAttempt> m_attempt;
    std::shared_ptr<platform::video::Publisher> m_publisher;
    bool m_wontEnablePushNotifications { false };
    bool m_permissionsGranted { false };
    bool m_authorizing { false };
    bool m_noDoctors { false };

    platform::dispatch::Timer m_notAcceptedTimer;

    platform::foundation::Observation m_callEndedObservation;
    platform::foundation::Observation m_remoteNotificationObservation;

    std::shared_ptr<platform::ui::Label> m_callToActionLabel;
    std::shared_ptr<platform::ui::Label> m_activityMessageLabel;
    std::weak_ptr<platform::ui::Label> m_lblDoctorName;
    std::weak_ptr<platform::ui::Label> m_lblHospitalName;
    std::weak_ptr<platform::ui::Label> m_lblInfo;
    std::weak_ptr<platform::ui::Label> m_lblStatus;
    std::weak_ptr<platform::ui::View> m_imagePreviewHolder;
    std::weak_ptr<platform::ui::View> m_imagePreview;
};
