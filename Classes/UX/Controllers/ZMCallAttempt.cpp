/*
 * Drives one attempt's state machine. Each public step checks m_state before it acts and then
 * moves it forward, and every timer, back-end callback and animation completion is bound weakly,
 * so it runs only while the attempt lives. The private handlers for the ring time-out, the end of
 * the fade, the call delay and the ending delay pass each outcome to the delegate, which is held
 * weakly. endTransaction is the one place that tells the transaction manager the call is over, and
 * m_transactionEnded keeps that to at most once.
 */
#include "Classes/UX/Controllers/ZMCallAttempt.h"

#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Views/ZMRingPlayer.h"
#include "Platform/dispatch/BindWeak.h"
#include "Platform/ui/Animation.h"

#include <cassert>

using platform::foundation::OptionalError;

std::shared_ptr<ZMCallAttempt> ZMCallAttempt::create(const Timings& timings)
{
    // The constructor is private, so make_shared cannot reach it. create is the only way to make
    // an attempt, and it gives the shared_ptr that weak_from_this needs before start or
    // requestCall bind callbacks.
    return std::shared_ptr<ZMCallAttempt>(new ZMCallAttempt(timings));
}

ZMCallAttempt::ZMCallAttempt(const Timings& timings)
    : m_timings(timings)
{
}

// MARK: Ring and request

bool ZMCallAttempt::start(std::shared_ptr<ZMRingPlayer> ringPlayer)
{
    if (m_state != State::Idle)
        return false;
    m_state = State::Ringing;
    m_ringPlayer = std::move(ringPlayer);
    if (m_ringPlayer)
        m_ringPlayer->start();
    m_ringTimeout.start(m_timings.ringTimeout, platform::dispatch::bindWeak(weak_from_this(), &ZMCallAttempt::ringTimedOut));
    return true;
}

void ZMCallAttempt::ringTimedOut()
{
    // The time-out only tells the delegate. The attempt stays Ringing until the owner ends it.
    if (auto delegate = m_delegate.lock())
        delegate->callAttemptRingTimedOut();
}

void ZMCallAttempt::stopRinging()
{
    if (m_ringPlayer)
        m_ringPlayer->stop();
    m_ringTimeout.stop();
}

bool ZMCallAttempt::requestCall()
{
    // The assert is checked only in debug builds. With NDEBUG defined, an idle attempt still sends
    // the request.
    assert(m_state != State::Idle && "the call is requested after the attempt started");
    // If the user's state is unknown, the request is refused before anything is sent to the back
    // end.
    if (!ZMLocationManager::sharedInstance()->currentState())
        return false;
    ZMTransactionManager::shared()->initiateCallWithCompletion(
        platform::dispatch::bindWeak(weak_from_this(), &ZMCallAttempt::requestAnswered),
        platform::dispatch::bindWeak(weak_from_this(), &ZMCallAttempt::doctorStartedCall));
    return true;
}

void ZMCallAttempt::requestAnswered(std::shared_ptr<ZMTransaction> transaction, const std::optional<std::string>& paymentMessage, const OptionalError& error)
{
    // Stored before the hasEnded check, so endTransaction has a transaction to end.
    m_transaction = std::move(transaction);
    // The attempt ended (the owner shut down, or the ring timed out) before the back end answered:
    // the doctor's side hears the end at once.
    if (hasEnded())
        endTransaction();
    if (auto delegate = m_delegate.lock())
        delegate->callAttemptRequestAnswered(paymentMessage, error);
}

void ZMCallAttempt::doctorStartedCall(const std::shared_ptr<ZMTransaction>& transaction)
{
    if (auto delegate = m_delegate.lock())
        delegate->callAttemptDoctorStartedCall(transaction);
}

// MARK: Acceptance

bool ZMCallAttempt::accept(std::function<void()> fadeAnimations)
{
    // Checked before the state, so a late acceptance still ends the transaction. endTransaction
    // acts only once, and only for a transaction that has a channel.
    if (hasEnded()) {
        // A doctor who accepts an attempt that is over hears that it is.
        endTransaction();
        return false;
    }
    if (m_state != State::Ringing)
        return false;
    m_state = State::Accepted;
    stopRinging();
    // The completion's finished flag is ignored, so a fade that is cut short still moves on to the
    // call delay.
    platform::ui::Animation::animate(m_timings.acceptanceFade, std::move(fadeAnimations), [weak = weak_from_this()](bool) {
        if (auto self = weak.lock())
            self->acceptanceFaded();
    });
    return true;
}

void ZMCallAttempt::acceptanceFaded()
{
    // The attempt may have ended or shut down during the fade. In that case the call delay never
    // starts.
    if (m_state != State::Accepted)
        return;
    m_state = State::WaitingForCall;
    m_callDelay.start(m_timings.callDelay, platform::dispatch::bindWeak(weak_from_this(), &ZMCallAttempt::callDelayExpired));
}

void ZMCallAttempt::callDelayExpired()
{
    if (m_state != State::WaitingForCall)
        return;
    m_callDue = true;
    openDueCall();
}

bool ZMCallAttempt::openDueCall()
{
    // m_callDue stays set after the delegate refuses, so a later openDueCall from the owner tries
    // again. Once the state is CallOpened, this check stops a second open.
    if (m_state != State::WaitingForCall || !m_callDue)
        return false;
    auto delegate = m_delegate.lock();
    // With no delegate alive, the call still counts as opened; there is just nobody to tell.
    if (delegate && !delegate->callAttemptMayOpenCall())
        return false;
    m_state = State::CallOpened;
    if (delegate)
        delegate->callAttemptOpenCall();
    return true;
}

// MARK: Endings

bool ZMCallAttempt::endWithoutDoctor(const OptionalError& error)
{
    // A failed request waits failedRequestDelay. A no-doctor ending without an error uses zero and
    // takes effect on the next turn.
    return end(Ending::NoDoctor, error ? m_timings.failedRequestDelay : platform::dispatch::Duration::zero());
}

bool ZMCallAttempt::endWithPaymentRefusal()
{
    return end(Ending::PaymentRefused, m_timings.paymentRefusalDelay);
}

bool ZMCallAttempt::end(Ending ending, platform::dispatch::Duration delay)
{
    // CallOpened is excluded because the call screen owns the call from then on.
    if (hasEnded() || m_state == State::CallOpened)
        return false;
    m_state = State::Ended;
    m_ending = ending;
    // Only the call delay stops now. The ring goes on until endingDelayExpired.
    m_callDelay.stop();
    // A delay of zero takes effect on the next turn of the main queue.
    m_endingDelay.start(delay, platform::dispatch::bindWeak(weak_from_this(), &ZMCallAttempt::endingDelayExpired));
    return true;
}

void ZMCallAttempt::endingDelayExpired()
{
    stopRinging();
    if (auto delegate = m_delegate.lock())
        delegate->callAttemptEnded(*m_ending);
}

void ZMCallAttempt::ownerCovered()
{
    if (m_ringPlayer)
        m_ringPlayer->stop();
}

void ZMCallAttempt::ownerUncovered()
{
    // Only Ringing brings the tone back, so uncovering during the fade or the call delay stays
    // silent.
    if (m_state == State::Ringing && m_ringPlayer)
        m_ringPlayer->start();
}

void ZMCallAttempt::ownerLeft()
{
    // The ring stops in every state, including Idle and CallOpened.
    stopRinging();
    if (m_state == State::Idle || m_state == State::CallOpened || m_state == State::ShutDown)
        return;
    m_state = State::Ended;
    m_callDelay.stop();
    // m_ending was set by an earlier end(). Cancelling its timer means callAttemptEnded is never
    // sent for that no-doctor ending.
    if (m_ending == Ending::NoDoctor)
        m_endingDelay.stop();
    endTransaction();
}

bool ZMCallAttempt::shutDown()
{
    if (m_state == State::ShutDown)
        return false;
    m_state = State::ShutDown;
    stopRinging();
    // Unlike ownerLeft, this stops an ending delay of either kind, so callAttemptEnded never
    // follows a shutdown.
    m_endingDelay.stop();
    m_callDelay.stop();
    endTransaction();
    return true;
}

void ZMCallAttempt::endTransaction()
{
    // Once; without a channel there is nobody to tell yet.
    if (m_transactionEnded || !m_transaction || !m_transaction->channel())
        return;
    m_transactionEnded = true;
    ZMTransactionManager::shared()->endTransaction(m_transaction);
}
