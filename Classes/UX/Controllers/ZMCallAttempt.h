#pragma once

#include "Platform/dispatch/Timer.h"
#include "Platform/foundation/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

class ZMCallAttemptDelegate;
class ZMRingPlayer;
class ZMTransaction;

// One attempt to reach a doctor, as a screen that waits for one makes it: the ring and its
// time-out, the call request, the doctor's acceptance with its fade and the delay before the call
// opens, and one ending. The screen that owns it keeps the texts, the tracking and what follows
// each step (its delegate); the attempt keeps the order of the steps and where it stands:
//
//     Idle -> Ringing -> Accepted (the fade) -> WaitingForCall (the call delay) -> CallOpened
//     Ringing, Accepted, WaitingForCall -> Ended (no doctor, a refused payment, the owner left)
//     any -> ShutDown
//
// An attempt ends once: a second ending changes nothing, and once ended nothing opens the call.
// The doctor's side hears the end of a call it was offered at most once: when the owner leaves
// or shuts down, or at once when the back end or the doctor answers an attempt that has already
// ended. Once the call has opened, the call screen has it and tells the doctor's side itself.
//
// An owner that another screen covers has not left: the ring tone pauses while it is covered,
// and everything else (the time-out, the request, the fade, the call delay, an ending's delay)
// goes on and takes effect when it is due.
//
// The attempt owns its timers, and whatever it hands to the back end, the doctor's side or an
// animation holds it weakly: nothing it scheduled runs once it has gone. It holds its delegate
// weakly too, and keeps it alive while it tells it something. Main thread only.
class ZMCallAttempt : public std::enable_shared_from_this<ZMCallAttempt> {
public:
    enum class State {
        Idle,
        Ringing,
        Accepted,
        WaitingForCall,
        CallOpened,
        Ended,
        ShutDown,
    };
    enum class Ending {
        // No doctor: the user's state is unknown, the request failed, the ring timed out or the call
        // ended before it opened. After the delay the ring stops and the owner offers what follows.
        NoDoctor,
        // The back end refused the payment. After the delay the ring stops and the owner shuts down.
        PaymentRefused,
    };

    // The owner's numbers.
    struct Timings {
        platform::dispatch::Duration ringTimeout {};
        // Before a no-doctor ending that a failed request caused takes effect (otherwise the next turn).
        platform::dispatch::Duration failedRequestDelay {};
        // Before a refused payment takes effect.
        platform::dispatch::Duration paymentRefusalDelay {};
        platform::dispatch::Duration acceptanceFade {};
        platform::dispatch::Duration callDelay {};
    };

    [[nodiscard]] static std::shared_ptr<ZMCallAttempt> create(const Timings& timings);
    ZMCallAttempt(const ZMCallAttempt&) = delete;
    ZMCallAttempt& operator=(const ZMCallAttempt&) = delete;

    void setDelegate(std::weak_ptr<ZMCallAttemptDelegate> delegate) { m_delegate = std::move(delegate); }

    State state() const { return m_state; }
    // Ended or shut down.
    bool hasEnded() const { return m_state == State::Ended || m_state == State::ShutDown; }
    // Started and not ended.
    bool isUnderway() const { return m_state != State::Idle && !hasEnded(); }
    bool isRingTimeoutRunning() const { return m_ringTimeout.isActive(); }
    // The call request's transaction, once the back end has answered with one.
    const std::shared_ptr<ZMTransaction>& transaction() const { return m_transaction; }

    // Rings and starts the ring's time-out. Only an idle attempt starts: false otherwise.
    bool start(std::shared_ptr<ZMRingPlayer> ringPlayer);
    // Asks the back end for the call, once, after start(), when the user's state is known; false,
    // and nothing asked, otherwise. The answer and each start of the call by the doctor's side go
    // to the delegate.
    bool requestCall();
    // Stops the ring and its time-out.
    void stopRinging();

    // The doctor's side started the call. The first start of a ringing attempt stops the ring and
    // runs the fade (the animations given); when the fade is over and the delegate allows it, the
    // call delay begins, and when it is over the delegate opens the call. False for any other start.
    bool accept(std::function<void()> fadeAnimations);

    // The endings; false, and nothing done, for an attempt that has ended or opened its call.
    // The call delay is cancelled at once.
    bool endWithoutDoctor(const platform::foundation::OptionalError& error);
    bool endWithPaymentRefusal();

    // Another screen covers the owner: the ring tone stops; the time-out and every delay go on.
    void ownerCovered();
    // The owner shows again: a ringing attempt rings again.
    void ownerUncovered();
    // The owner has left its flow (popped, dismissed or released): the ring and the call delay
    // stop, an attempt under way ends (without an ending of its own) and the doctor's side hears
    // the end. Nothing shows itself over the owner any more: a no-doctor ending that was waiting
    // for its delay takes no effect, while a refused payment still shuts down after its delay.
    // An attempt whose call has opened is the call screen's: nothing changes.
    void ownerLeft();

    // The call delay is over and the owner could not show the call then: it opens now, if the
    // owner may show it now. False when it does not open.
    bool openDueCall();

    // Ends everything, once: the ring and every delay stop and the doctor's side hears the end.
    // False when the attempt was already shut down.
    bool shutDown();

private:
    explicit ZMCallAttempt(const Timings& timings);

    bool end(Ending ending, platform::dispatch::Duration delay);
    void ringTimedOut();
    void endingDelayExpired();
    void acceptanceFaded();
    void callDelayExpired();
    void requestAnswered(std::shared_ptr<ZMTransaction> transaction, const std::optional<std::string>& paymentMessage,
        const platform::foundation::OptionalError& error);
    void doctorStartedCall(const std::shared_ptr<ZMTransaction>& transaction);
    void endTransaction();

    Timings m_timings;
    std::weak_ptr<ZMCallAttemptDelegate> m_delegate;
    State m_state { State::Idle };
    std::optional<Ending> m_ending;
    std::shared_ptr<ZMRingPlayer> m_ringPlayer;
    std::shared_ptr<ZMTransaction> m_transaction;
    bool m_transactionEnded { false };
    // The call delay is over: the call opens as soon as the owner may show it.
    bool m_callDue { false };

    platform::dispatch::Timer m_ringTimeout;
    platform::dispatch::Timer m_endingDelay;
    platform::dispatch::Timer m_callDelay;
};

// What a call attempt tells the screen that owns it, on the main queue.
class ZMCallAttemptDelegate {
public:
    virtual ~ZMCallAttemptDelegate() = default;

    // The ring timed out.
    virtual void callAttemptRingTimedOut() = 0;
    // The back end answered the call request (the transaction, if any, is the attempt's by now):
    // a payment message, an error, or neither when the call was requested. It answers an attempt
    // that has already ended too.
    virtual void callAttemptRequestAnswered(const std::optional<std::string>& paymentMessage, const platform::foundation::OptionalError& error) = 0;
    // The doctor's side started the call, each time it does.
    virtual void callAttemptDoctorStartedCall(const std::shared_ptr<ZMTransaction>& transaction) = 0;
    // Whether the owner can show the call now that the call delay is over; if not, it asks the
    // attempt again (openDueCall) when it can.
    virtual bool callAttemptMayOpenCall() { return true; }
    // The call delay is over: the call opens.
    virtual void callAttemptOpenCall() = 0;
    // The ending's delay is over and the ring has stopped.
    virtual void callAttemptEnded(ZMCallAttempt::Ending ending) = 0;
};
