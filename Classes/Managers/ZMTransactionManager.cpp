/*
 * Sends the call client's requests and runs the realtime side of a call.
 * initiateCallWithCompletion posts the patient's location, language, card token and radio to the
 * back end. It builds a transaction from the reply, subscribes the transaction's presence channel
 * through the shared pusher manager, and binds the call's events through
 * subscribeToCallEventsForTransaction before the completion runs. The handlers of one binding
 * share a CallPresence, which holds the doctor's member id from "client-start_call" and the rejoin
 * wait used after a resubscription. endTransaction and sendStatusUpdateForTransaction trigger
 * client events on the same channel, while missed calls and feedback are plain REST requests.
 */
#include "Classes/Managers/ZMTransactionManager.h"

#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMTransaction.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/Timer.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/realtime/Event.h"
#include "Platform/realtime/PresenceChannel.h"
#include "Platform/telephony/NetworkInfo.h"

#include <cassert>

using platform::foundation::Json;
using platform::foundation::log;
using platform::foundation::NotificationCenter;
using platform::realtime::Event;
using platform::realtime::PresenceChannel;

namespace {

// A missing text becomes JSON null rather than leaving its key out, so every key of a request body
// is present.
Json orNull(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json();
}

std::optional<std::string> firstPreferredLanguage()
{
    // Only the first preferred language is sent; an empty list gives nothing, and the body then
    // carries null for "lang".
    auto languages = platform::device::current().preferredLanguages;
    if (languages.empty())
        return std::nullopt;
    return languages.front();
}

// Leaves the call's channel and forgets it.
void leaveChannel(ZMTransaction& transaction)
{
    // The transaction forgets its channel before the channel is unsubscribed, so a second call
    // finds no channel and does nothing.
    if (auto channel = transaction.channel()) {
        transaction.setChannel(nullptr);
        channel->unsubscribe();
    }
}

// What one binding of the call's events knows beyond the transaction: the doctor's member, once
// the doctor has accepted, and the wait for a doctor missing from the channel after it was
// subscribed again. It lives as long as the handlers that share it.
struct CallPresence {
    // The user id of the member whose "client-start_call" carried one. While it is empty,
    // doctorAway is false, so no rejoin wait can start.
    std::optional<std::string> doctor;
    // Started when a resubscription finds the recorded doctor missing, and stopped by a
    // member-added event once the doctor is a member again.
    platform::dispatch::Timer rejoinWait;
};

bool doctorAway(const ZMTransaction& transaction, const CallPresence& presence)
{
    // The doctor counts as away only if all four hold: a doctor is recorded, the channel is a
    // presence channel, it is subscribed, and it has no member with that id. A null cast or an
    // unsubscribed channel counts as present.
    auto channel = std::dynamic_pointer_cast<PresenceChannel>(transaction.channel());
    return presence.doctor && channel && channel->isSubscribed() && !channel->member(*presence.doctor);
}

// The doctor's side has ended the call: the kit leaves the channel and tells the screens.
void callEndedByDoctor(ZMTransaction& transaction)
{
    leaveChannel(transaction);
    // Posted after the channel is left, with no object.
    NotificationCenter::shared().post(ZMCallEndedNotification);
}

// The transaction id as a path segment: its number, or its text as the back end sent it.
std::string idSegment(const ZMTransaction& transaction)
{
    // The id comes back with the JSON type the back end used. For example, 42 gives "42" and the
    // text "a1" gives "a1". A non-integer number gives its JSON text, and anything else gives
    // "(null)".
    Json id = transaction.valueForKey("transactionId");
    if (id.is_string())
        return id.get<std::string>();
    if (id.is_number_integer())
        return std::to_string(id.get<long long>());
    if (id.is_number())
        return id.dump();
    return "(null)";
}

}

void ZMTransactionManager::initiateCallWithCompletion(CallCompletion completion, OnCall doOnCall)
{
    platform::dispatch::assertMainThread();
    // Both callbacks are required, but only debug builds check this.
    assert(completion && doOnCall);
    auto location = ZMLocationManager::sharedInstance();
    auto customer = ZMCustomer::currentCustomer();
    std::optional<std::string> cardToken;
    // A card token goes in only when the current customer has an Apple Pay token; otherwise
    // "stripe_card_token" is null.
    if (customer && customer->applePayToken())
        cardToken = customer->applePayToken()->tokenId;
    Json body = {
        { "state", orNull(location->currentState()) },
        { "ll", location->currentLocationCoordinate() },
        { "address", orNull(location->currentAddress()) },
        { "lang", orNull(firstPreferredLanguage()) },
        { "stripe_card_token", orNull(cardToken) },
        { "radio", orNull(radio()) },
    };

    // The on-call block travels with the request's one completion and moves to the transaction
    // once the reply is in.
    requestPath("customer_transactions", body, "POST",
        [completion = std::move(completion), doOnCall = std::move(doOnCall)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
            // A 400 reply may carry the back end's reason in "error"; without one, the credit-card
            // message is used. If the 400's "error" is NoDoctorsMessage, no message is passed; a
            // 400 with "Card declined" passes that text.
            if (error) {
                if (response && response->statusCode() == 400) {
                    auto message = json ? platform::foundation::jsonString(platform::foundation::objectForKeyNotNull(*json, "error")) : std::nullopt;
                    std::string text = message.value_or(CreditCardProblemMessage);
                    if (text == NoDoctorsMessage)
                        std::move(completion)(nullptr, std::nullopt, std::move(error));
                    else
                        std::move(completion)(nullptr, std::move(text), std::move(error));
                    return;
                }
                // Any other failure, including one with no response, passes neither a transaction
                // nor a message.
                std::move(completion)(nullptr, std::nullopt, std::move(error));
                return;
            }
            // A success with no body, or without a "transaction" object, still makes a transaction
            // from an empty dictionary; the whole reply is kept as its last payload.
            Json reply = json.value_or(Json());
            const Json* fields = platform::foundation::objectForKeyNotNull(reply, "transaction");
            auto transaction = ZMTransaction::newWithDictionary(fields ? *fields : Json());
            transaction->setLastPayload(reply);
            // Without "trans_channel_name", or before the pusher manager has started, the
            // transaction has no channel. subscribeToCallEventsForTransaction then binds nothing,
            // and the on-call block is dropped.
            if (auto name = platform::foundation::jsonString(platform::foundation::objectForKeyNotNull(reply, "trans_channel_name")))
                transaction->setChannel(ZMPusherManager::shared()->subscribeToPresenceChannel(*name));
            // Events are bound before the completion runs, so the caller receives a transaction
            // whose events are already bound.
            ZMTransactionManager::shared()->subscribeToCallEventsForTransaction(transaction, std::move(doOnCall));
            std::move(completion)(std::move(transaction), std::nullopt, std::nullopt);
        });
}

void ZMTransactionManager::subscribeToCallEventsForTransaction(const std::shared_ptr<ZMTransaction>& transaction, OnCall doOnCall)
{
    platform::dispatch::assertMainThread();
    auto channel = transaction ? transaction->channel() : nullptr;
    // With no transaction or no channel, nothing is bound and doOnCall is discarded.
    if (!channel)
        return;
    // The transaction owns the block; the handlers hold the transaction weakly, so a released
    // transaction (which leaves its channel) takes everything with it.
    auto block = transaction->addOnCallBlock(std::move(doOnCall));
    std::weak_ptr<ZMTransaction> weakTransaction = transaction;
    // There is one CallPresence per call of this method. The start-call and member-added handlers
    // own it, while the subscription handler holds it weakly.
    auto presence = std::make_shared<CallPresence>();

    channel->bind("client-start_call", [weakTransaction, block, presence](const Event& event) {
        auto transaction = weakTransaction.lock();
        if (!transaction)
            return;
        // Only an event with a user id records the doctor; a later one from another member
        // replaces it.
        if (event.userId)
            presence->doctor = event.userId;
        // The payload is kept as the last payload, which endTransaction sends back, and is also
        // applied to the transaction's fields.
        transaction->setLastPayload(event.data);
        transaction->setDictionary(event.data);
        // The block is found through the handle addOnCallBlock returned; if the transaction no
        // longer holds it, nothing runs.
        if (auto onCall = transaction->onCallBlock(block))
            onCall(transaction);
    });
    log("Pusher bound to client-start_call on channel " + channel->name());

    channel->bind("client-end_call", [weakTransaction](const Event&) {
        if (auto transaction = weakTransaction.lock())
            callEndedByDoctor(*transaction);
    });
    log("Pusher bound to client-end_call on channel " + channel->name());

    // A subscription that succeeds again after a lost connection: is the doctor still there?
    channel->bind(platform::realtime::events::SubscriptionSucceeded, [weakTransaction, weakPresence = std::weak_ptr(presence)](const Event&) {
        auto transaction = weakTransaction.lock();
        auto presence = weakPresence.lock();
        // The first subscription also fires this event, but no doctor is recorded yet, so
        // doctorAway is false and nothing happens.
        if (!transaction || !presence || !doctorAway(*transaction, *presence))
            return;
        log("Pusher: the doctor is not in channel " + transaction->channel()->name() + " any more; waiting for the doctor to come back");
        // The timer lives inside the CallPresence, so its callback holds the presence weakly as
        // well; a strong hold would keep the presence alive through its own timer.
        presence->rejoinWait.start(DoctorRejoinWait, [weakTransaction, weakPresence] {
            auto transaction = weakTransaction.lock();
            auto presence = weakPresence.lock();
            // The checks run again at expiry, DoctorRejoinWait (10 seconds) later. By then the
            // doctor may be back, the channel unsubscribed or the transaction released, and any of
            // these cancels the end.
            if (!transaction || !presence || !doctorAway(*transaction, *presence))
                return;
            log("Pusher: the doctor did not come back to channel " + transaction->channel()->name() + "; the call has ended");
            callEndedByDoctor(*transaction);
        });
    });
    channel->bind(platform::realtime::events::MemberAdded, [weakTransaction, presence](const Event&) {
        auto transaction = weakTransaction.lock();
        // Any member joining stops the wait only once the recorded doctor is among the members
        // again; a different member joining leaves it running.
        if (transaction && !doctorAway(*transaction, *presence))
            presence->rejoinWait.stop();
    });

    channel->bind("client-decline", [weakTransaction](const Event&) {
        auto transaction = weakTransaction.lock();
        if (!transaction)
            return;
        // A decline leaves the channel first, then posts the transaction as the notification's
        // object.
        leaveChannel(*transaction);
        NotificationCenter::shared().post(ZMCallDeclinedNotification, transaction);
    });
    log("Pusher bound to client-decline on channel " + channel->name());
}

void ZMTransactionManager::endTransaction(const std::shared_ptr<ZMTransaction>& transaction)
{
    platform::dispatch::assertMainThread();
    auto channel = transaction ? transaction->channel() : nullptr;
    if (!channel)
        return;
    // Without a last payload, a null JSON value is sent.
    channel->trigger("client-end_call", transaction->lastPayload().value_or(Json()));
}

void ZMTransactionManager::sendStatusUpdateForTransaction(const std::shared_ptr<ZMTransaction>& transaction)
{
    platform::dispatch::assertMainThread();
    auto channel = transaction ? transaction->channel() : nullptr;
    if (!channel)
        return;
    channel->trigger("client-status_update", transaction->status()->dictionary());
}

void ZMTransactionManager::callMissedForReason(const std::optional<std::string>& reason, const std::optional<std::string>& phoneNumber,
    bool requestNotification, MissedCallCompletion completion)
{
    auto customer = ZMCustomer::currentCustomer();
    // customer_id is an empty text, not null, when there is no customer or its id is null;
    // otherwise the id keeps its JSON type.
    Json customerId = "";
    if (customer) {
        if (auto id = customer->valueForKey("customerId"); !id.is_null())
            customerId = id;
    }
    // A missing reason or phone number goes as an empty text, and the flag as the text "true" or
    // "false". Only "state" and "lang" can be null.
    Json body = {
        { "customer_id", customerId },
        { "phone_number", phoneNumber.value_or("") },
        { "call_result", reason.value_or("") },
        { "requested_notification", requestNotification ? "true" : "false" },
        { "state", orNull(ZMLocationManager::sharedInstance()->currentState()) },
        { "lang", orNull(firstPreferredLanguage()) },
    };
    requestPath("missed_calls", body, "POST", [completion = std::move(completion)](std::optional<Json>, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
        // The completion is optional here, since the declaration defaults it to nothing.
        if (!completion)
            return;
        // found is false only for a 404 reply. No response at all counts as found, so a network
        // failure gives (true, error).
        bool found = !response || response->statusCode() != 404;
        std::move(completion)(found, std::move(error));
    });
}

void ZMTransactionManager::submitFeedback(const Json& feedback, const std::shared_ptr<ZMTransaction>& transaction, FeedbackCompletion completion)
{
    // Without a transaction, the segment "(null)" is escaped and sent; a transaction with id 42
    // gives a path ending in "/42".
    std::string path = "customer_transactions/" + escapedPathSegment(transaction ? idSegment(*transaction) : "(null)");
    requestPath(path, feedback, "PUT", [completion = std::move(completion)](std::optional<Json>, std::shared_ptr<const HTTPURLResponse>, OptionalError error) mutable {
        // The reply body and status are ignored; only the error reaches the optional completion.
        if (completion)
            std::move(completion)(std::move(error));
    });
}

std::optional<std::string> ZMTransactionManager::radio() const
{
    // Wi-Fi wins over cellular. Before the pusher manager has started, this test is false and
    // cellular is tried.
    if (ZMPusherManager::shared()->isReachableViaWiFi())
        return "Wifi";
    auto technology = platform::telephony::NetworkInfo().currentRadioAccessTechnology();
    std::string_view prefix = platform::telephony::RadioAccessTechnologyPrefix;
    // A technology name without the platform's prefix yields nothing rather than the full name; a
    // name of the prefix followed by "LTE" gives "LTE".
    if (!technology || !technology->starts_with(prefix))
        return std::nullopt;
    return technology->substr(prefix.size());
}
