#pragma once

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Classes/Models/ZMTransaction.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// Posted with no object when the doctor's side ends the call ("client-end_call").
inline constexpr const char* ZMCallEndedNotification = "CallEndedNotification";
// Posted with the transaction as object when the doctor's side declines the call ("client-decline").
inline constexpr const char* ZMCallDeclinedNotification = "CallDeclinedNotification";

// The call client: asks the back end for a call, turns the reply into a transaction, subscribes
// the call's presence channel and binds the call's events on it, sends the patient's side's
// events (status update, end of call), reports missed calls and sends the patient's feedback.
// It keeps no state: the shared instance and a fresh one behave the same. Main thread only.
class ZMTransactionManager : public ZMBaseAPIManager {
    ZM_SHARED_MANAGER(ZMTransactionManager)

public:
    using OnCall = ZMTransaction::OnCall;
    // (transaction or nothing, payment message or nothing, error or nothing).
    using CallCompletion = platform::dispatch::OnceCallback<void(std::shared_ptr<ZMTransaction>, std::optional<std::string>, OptionalError)>;
    // (false only when the back end answered 404, error).
    using MissedCallCompletion = platform::dispatch::OnceCallback<void(bool, OptionalError)>;
    using FeedbackCompletion = platform::dispatch::OnceCallback<void(OptionalError)>;

    static constexpr const char* NoDoctorsMessage = "No doctors currently available.";
    static constexpr const char* CreditCardProblemMessage = "There was a problem with your credit card.";
    // After the realtime connection came back, how long a doctor who had accepted and is no
    // longer a member of the call's channel has to join it again before the call counts as ended.
    static constexpr platform::dispatch::Duration DoctorRejoinWait = std::chrono::seconds(10);

    // POST "customer_transactions". The completion runs once on the main queue; the on-call block
    // runs with the transaction each time "client-start_call" arrives. Both are required.
    void initiateCallWithCompletion(CallCompletion completion, OnCall doOnCall);
    // Binds "client-start_call", "client-end_call" and "client-decline" on the transaction's
    // channel. The transaction owns the block; the handlers hold the transaction weakly, so a
    // released transaction (which leaves its channel) takes the block with it.
    //
    // The realtime service keeps no event for a member that is away: a "client-end_call" sent
    // while the connection was down is lost. So when the channel is subscribed again after the
    // doctor has accepted, the kit looks whether the doctor is still a member; a doctor who is
    // not, and does not join again within DoctorRejoinWait, has left the call, which ends as if
    // "client-end_call" had arrived.
    void subscribeToCallEventsForTransaction(const std::shared_ptr<ZMTransaction>& transaction, OnCall doOnCall);
    // Sends "client-end_call" with the transaction's last payload, when it has a channel.
    void endTransaction(const std::shared_ptr<ZMTransaction>& transaction);
    // Sends "client-status_update" with the transaction's status, when it has a channel.
    void sendStatusUpdateForTransaction(const std::shared_ptr<ZMTransaction>& transaction);
    // POST "missed_calls".
    void callMissedForReason(const std::optional<std::string>& reason, const std::optional<std::string>& phoneNumber,
        bool requestNotification, MissedCallCompletion completion = nullptr);
    // PUT "customer_transactions/<id>" with the dictionary as the body.
    void submitFeedback(const Json& feedback, const std::shared_ptr<ZMTransaction>& transaction, FeedbackCompletion completion);
    // "Wifi" on Wi-Fi, else the short name of the cellular radio technology ("LTE"), else nothing.
    std::optional<std::string> radio() const;
};
