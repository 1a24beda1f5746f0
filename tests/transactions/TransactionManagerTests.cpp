/*
 * Tests ZMTransactionManager against the simulator. The tests cover the body of a call request and
 * what each doctor event does to the transaction and to notifications. They check what ending a
 * call and status updates send, and how refused or unusual replies reach the completion. Feedback,
 * missed-call reports and the radio text for each network path are covered too. CallTest signs in
 * a customer and starts the realtime client before each test, and parameter tables cover refusals
 * and network links.
 */
#include "TransactionFixture.h"

#include "Classes/Managers/ZMLocationManager.h"
#include "Fault.h"
#include "Platform/device/Device.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/payments/Token.h"

#include <ostream>

namespace transactiontest {

using platform::foundation::NotificationCenter;

class CallTest : public TransactionTest {
protected:
    void SetUp() override
    {
        TransactionTest::SetUp();
        // The customer is kept so tests can compare its id and set a card token on it.
        customer = signInNewCustomer();
        startRealtime();
    }

    // A call whose channel is subscribed and whose doctor is in it.
    std::shared_ptr<CallResult> establishedCall()
    {
        auto call = requestCall();
        EXPECT_TRUE(call->transaction && call->transaction->channel());
        // Waits for the subscription so that doctor events sent afterwards reach the kit's
        // handlers.
        runUntil([&] { return call->transaction->channel()->isSubscribed(); });
        return call;
    }

    std::shared_ptr<ZMCustomer> customer;
};

TEST_F(CallTest, RequestSendsTheCallBodyAndSubscribesTheChannelBeforeCompleting)
{
    ZMLocationManager::sharedInstance()->setCurrentState("NY");
    bool channelKnownAtCompletion = false;
    auto result = std::make_shared<CallResult>();
    ZMTransactionManager::shared()->initiateCallWithCompletion(
        [&](std::shared_ptr<ZMTransaction> transaction, std::optional<std::string>, OptionalError error) {
            result->completed = true;
            result->error = error;
            result->transaction = transaction;
            // Checked inside the completion: at that moment the client must already hold this
            // channel under its name.
            channelKnownAtCompletion = transaction && transaction->channel()
                && ZMPusherManager::shared()->client()->channelNamed(transaction->channel()->name()) == transaction->channel();
        },
        [](const std::shared_ptr<ZMTransaction>&) { });
    runUntil([&] { return result->completed; });
    ASSERT_FALSE(result->error);

    auto sent = simulator().lastRequest("POST", "customer_transactions");
    ASSERT_TRUE(sent);
    // With a state but no coordinates, ll is an empty string, address is null, there is no card
    // token, and radio reads "Wifi" for the default simulated link.
    EXPECT_EQ(*sent->json(), (Json { { "state", "NY" }, { "ll", "" }, { "address", nullptr }, { "lang", "en-US" }, { "stripe_card_token", nullptr }, { "radio", "Wifi" } }));

    auto& transaction = *result->transaction;
    EXPECT_EQ(transaction.transactionId(), 1);
    EXPECT_TRUE(transaction.openTokSessionId());
    EXPECT_TRUE(transaction.openTokToken());
    ASSERT_TRUE(transaction.lastPayload());
    EXPECT_EQ((*transaction.lastPayload())["trans_channel_name"], "presence-transaction-1");
    EXPECT_TRUE(channelKnownAtCompletion);
    EXPECT_EQ(transaction.channel()->name(), "presence-transaction-1");
    // One binding each for start_call, end_call and decline on the transaction's channel.
    EXPECT_TRUE(log().contains("Pusher bound to client-start_call on channel presence-transaction-1"));
    EXPECT_TRUE(log().contains("Pusher bound to client-end_call on channel presence-transaction-1"));
    EXPECT_TRUE(log().contains("Pusher bound to client-decline on channel presence-transaction-1"));
}

TEST_F(CallTest, WithoutALocationTheBodyCarriesNulls)
{
    requestCall();
    auto body = *simulator().lastRequest("POST", "customer_transactions")->json();
    EXPECT_EQ(body["state"], nullptr);
    // Even without a location, ll is sent as an empty string, not null.
    EXPECT_EQ(body["ll"], "");
    EXPECT_EQ(body["address"], nullptr);
}

TEST_F(CallTest, ApplePayTokenGoesWithTheRequest)
{
    platform::payments::Token token;
    token.tokenId = "tok_applepay_1";
    customer->setApplePayToken(token);
    requestCall();
    EXPECT_EQ((*simulator().lastRequest("POST", "customer_transactions")->json())["stripe_card_token"], "tok_applepay_1");
}

TEST_F(CallTest, EachStartCallUpdatesTheTransactionAndRunsTheOnCallBlock)
{
    auto call = establishedCall();
    auto& transaction = call->transaction;
    auto doctor = doctorOf(*transaction);
    ASSERT_TRUE(doctor);
    // Waits until the doctor sees the customer in the channel before sending start_call.
    runUntil([&] { return doctor->patientPresent(); });

    doctor->startCall();
    runUntil([&] { return call->onCallCount == 1; });
    // start_call replaces lastPayload with the doctor's fields, and the transaction's doctor is
    // read from them.
    EXPECT_EQ(*transaction->lastPayload(), doctor->transactionFields());
    ASSERT_TRUE(transaction->doctor());
    EXPECT_EQ(transaction->doctor()->name(), "Ama Mensah");

    // A second start_call runs the on-call block again and overwrites the session id with the one
    // it carries.
    doctor->startCall(Json { { "session_id", "moved-session" } });
    runUntil([&] { return call->onCallCount == 2; });
    EXPECT_EQ(transaction->openTokSessionId(), "moved-session");
    EXPECT_EQ((*transaction->lastPayload())["session_id"], "moved-session");
}

TEST_F(CallTest, DoctorEndingTheCallLeavesTheChannelAndPostsCallEnded)
{
    auto call = establishedCall();
    auto transaction = call->transaction;
    auto channelName = transaction->channel()->name();
    int ended = 0;
    bool hadNoObject = false;
    NotificationCenter::shared().addObserver(this, ZMCallEndedNotification, nullptr, [&](auto& note) {
        ++ended;
        // The end notification carries no object.
        hadNoObject = note.object == nullptr;
    });

    doctorOf(*transaction)->endCall();
    runUntil([&] { return ended == 1; });
    NotificationCenter::shared().removeObserver(this);
    EXPECT_TRUE(hadNoObject);
    EXPECT_EQ(transaction->channel(), nullptr);
    EXPECT_EQ(ZMPusherManager::shared()->client()->channelNamed(channelName), nullptr);
    runUntil([&] { return realtime().subscribers(channelName).empty(); });

    // Nothing more goes out on the left channel.
    ZMTransactionManager::shared()->endTransaction(transaction);
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(transaction);
    EXPECT_TRUE(realtime().receivedMessages("client-end_call").empty());
    EXPECT_TRUE(realtime().receivedMessages("client-status_update").empty());
}

TEST_F(CallTest, DoctorDecliningPostsCallDeclinedWithTheTransaction)
{
    auto call = establishedCall();
    auto transaction = call->transaction;
    std::shared_ptr<void> object;
    NotificationCenter::shared().addObserver(this, ZMCallDeclinedNotification, nullptr, [&](auto& note) { object = note.object; });
    doctorOf(*transaction)->decline();
    runUntil([&] { return object != nullptr; });
    NotificationCenter::shared().removeObserver(this);
    // The decline notification carries the transaction itself, clears its channel and never runs
    // the on-call block.
    EXPECT_EQ(object.get(), transaction.get());
    EXPECT_EQ(transaction->channel(), nullptr);
    EXPECT_EQ(call->onCallCount, 0);
}

TEST_F(CallTest, EndingSendsTheLastPayloadAndTheDoctorsAnswerClosesTheChannel)
{
    auto call = establishedCall();
    auto transaction = call->transaction;
    bool ended = false;
    NotificationCenter::shared().addObserver(this, ZMCallEndedNotification, nullptr, [&](auto&) { ended = true; });

    // Ending sends client-end_call with the last payload. The channel is cleared only when the
    // doctor's answer arrives, and that answer also posts the end notification.
    ZMTransactionManager::shared()->endTransaction(transaction);
    EXPECT_TRUE(transaction->channel()) << "the kit does not leave the channel by itself";
    runUntil([&] { return ended; });
    NotificationCenter::shared().removeObserver(this);
    auto received = doctorReceived(*transaction, "client-end_call");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].data, *transaction->lastPayload());
    // The doctor sees the customer's id as the sender.
    EXPECT_EQ(received[0].userId, std::to_string(*customer->customerId()));
    EXPECT_EQ(transaction->channel(), nullptr);
}

TEST_F(CallTest, StatusUpdatesCarryTheMutedFlag)
{
    auto call = establishedCall();
    auto transaction = call->transaction;
    // The first update goes out before muting, so it carries an empty object.
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(transaction);
    transaction->status()->setMuted(true);
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(transaction);
    runUntil([&] { return doctorReceived(*transaction, "client-status_update").size() == 2; });
    auto received = doctorReceived(*transaction, "client-status_update");
    EXPECT_EQ(received[0].data, Json::object());
    EXPECT_EQ(received[1].data, (Json { { "muted", true } }));
}

TEST_F(CallTest, EventsSentBeforeTheSubscriptionSucceededArriveAfterIt)
{
    // The channel's authorisation is held: the subscription cannot succeed before the event is sent.
    auto authorisation = std::make_shared<servicesim::Hold>();
    simulator().setFault("POST", "/pusher/auth", servicesim::Fault::held(authorisation));
    auto call = requestCall();
    auto transaction = call->transaction;
    ASSERT_FALSE(transaction->channel()->isSubscribed());
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(transaction);
    // Releasing the held authorisation lets the subscription finish; the update queued before it
    // is then delivered exactly once.
    authorisation->release();
    runUntil([&] { return doctorReceived(*transaction, "client-status_update").size() == 1; });
    EXPECT_TRUE(transaction->channel()->isSubscribed());
}

TEST_F(CallTest, SecondBindingOnAKnownChannelAddsHandlersBesideTheFirst)
{
    auto call = establishedCall();
    auto transaction = call->transaction;
    // Subscribing again to a known name returns the channel that already exists.
    EXPECT_EQ(ZMPusherManager::shared()->subscribeToPresenceChannel(transaction->channel()->name()), transaction->channel());
    int secondBlock = 0;
    // A second binding adds its handler, and one start_call then runs both handlers.
    ZMTransactionManager::shared()->subscribeToCallEventsForTransaction(transaction, [&](auto&) { ++secondBlock; });
    doctorOf(*transaction)->startCall();
    runUntil([&] { return call->onCallCount == 1 && secondBlock == 1; });
}

TEST_F(CallTest, ReleasedTransactionLeavesItsChannelAndReleasesTheOnCallBlock)
{
    auto sentinel = std::make_shared<int>(0);
    std::weak_ptr<int> watch = sentinel;
    std::weak_ptr<ZMTransaction> weakTransaction;
    std::string channelName;
    ZMTransactionManager::shared()->initiateCallWithCompletion(
        [&](std::shared_ptr<ZMTransaction> transaction, std::optional<std::string>, OptionalError) {
            weakTransaction = transaction;
            channelName = transaction->channel()->name();
        },
        [sentinel](const std::shared_ptr<ZMTransaction>&) { ++*sentinel; });
    // Drops the test's own owner, so only the manager's copy of the on-call block could keep the
    // sentinel alive.
    sentinel.reset();
    runUntil([&] { return !channelName.empty(); });

    EXPECT_TRUE(weakTransaction.expired()) << "the channel's handlers do not keep the transaction";
    EXPECT_TRUE(watch.expired()) << "nor the on-call block";
    EXPECT_EQ(ZMPusherManager::shared()->client()->channelNamed(channelName), nullptr);
    // Releasing the transaction unsubscribes the channel, and the unsubscription is logged by
    // name.
    EXPECT_TRUE(log().contains("Pusher unsubscribed from channel " + channelName));
}

TEST_F(CallTest, ReplyWithoutAChannelGivesATransactionThatSendsNothing)
{
    // A 201 whose transaction has an id but no channel name.
    simulator().setFault("POST", "customer_transactions", servicesim::Fault::withStatus(201, Json { { "transaction", { { "id", 9 } } } }));
    auto call = requestCall();
    ASSERT_TRUE(call->transaction);
    EXPECT_EQ(call->transaction->transactionId(), 9);
    EXPECT_EQ(call->transaction->channel(), nullptr);
    ZMTransactionManager::shared()->endTransaction(call->transaction);
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(call->transaction);
    // The client has no channels at all, so the transaction never subscribed to one.
    EXPECT_TRUE(ZMPusherManager::shared()->client()->channels().empty());
}

TEST_F(CallTest, ReplyWithoutATransactionStillGivesOne)
{
    // A 200 without a transaction key still produces a transaction with no id, whose last payload
    // is the whole reply.
    simulator().setFault("POST", "customer_transactions", servicesim::Fault::withStatus(200, Json { { "other", 1 } }));
    auto call = requestCall();
    ASSERT_TRUE(call->transaction);
    EXPECT_FALSE(call->transaction->transactionId());
    EXPECT_EQ(*call->transaction->lastPayload(), (Json { { "other", 1 } }));
    EXPECT_FALSE(call->error);
}

// A refused call request: what the completion gets.
struct RefusalCase {
    const char* name;
    unsigned status;
    Json body;
    // The message the completion should get; nullopt when none is expected.
    std::optional<std::string> paymentMessage;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const RefusalCase& param, std::ostream* out)
{
    *out << param.name;
}

class CallRefusalTest : public CallTest
    , public testing::WithParamInterface<RefusalCase> { };

TEST_P(CallRefusalTest, TurnsOnlyA400IntoAPaymentMessage)
{
    auto& param = GetParam();
    simulator().setFault("POST", "customer_transactions", servicesim::Fault::withStatus(param.status, param.body));
    auto call = requestCall();
    EXPECT_EQ(call->transaction, nullptr);
    EXPECT_EQ(call->paymentMessage, param.paymentMessage);
    ASSERT_TRUE(call->error);
    // Every refusal also gives no transaction, plus an error whose code equals the status.
    EXPECT_EQ(call->error->code, param.status);
}

// Only a 400 can give a payment message. It is the reply's error text, or a fixed text when there
// is none, except that the no-doctors text gives no message. A 500 gives none.
INSTANTIATE_TEST_SUITE_P(Replies, CallRefusalTest,
    testing::Values(RefusalCase { "NoDoctors", 400, Json { { "error", "No doctors currently available." } }, std::nullopt },
        RefusalCase { "CardDeclined", 400, Json { { "error", "Your card was declined." } }, "Your card was declined." },
        RefusalCase { "NoErrorText", 400, Json::object(), "There was a problem with your credit card." },
        RefusalCase { "ServerError", 500, Json { { "error", "boom" } }, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallTest, NoDoctorsFromTheBackEnd)
{
    // The back end's "no doctors" answer reaches the completion as a 400 with no payment message.
    simulator().store().setDoctorsAvailable(false);
    auto call = requestCall();
    EXPECT_EQ(call->transaction, nullptr);
    EXPECT_FALSE(call->paymentMessage);
    EXPECT_EQ(call->error->code, 400);
}

TEST_F(CallTest, ScriptedDoctorAcceptsAndEndsOverTheRealtimeChannel)
{
    servicesim::DoctorScript script;
    // An endAfter of zero makes the scripted doctor accept the call and end it at once.
    script.endAfter = std::chrono::milliseconds(0);
    realtime().setDoctorScript(script);
    bool ended = false;
    NotificationCenter::shared().addObserver(this, ZMCallEndedNotification, nullptr, [&](auto&) { ended = true; });
    auto call = requestCall();
    runUntil([&] { return call->onCallCount == 1 && ended; });
    NotificationCenter::shared().removeObserver(this);
    EXPECT_EQ(call->transaction->doctor()->name(), "Ama Mensah");
    EXPECT_EQ(call->transaction->channel(), nullptr);
}

TEST_F(CallTest, FeedbackIsPutToTheTransaction)
{
    auto call = establishedCall();
    bool done = false;
    OptionalError error;
    Json feedback = { { "rating", 4.5 }, { "experience", "Good" }, { "explanation", "Quick & kind" } };
    ZMTransactionManager().submitFeedback(feedback, call->transaction, [&](OptionalError e) {
        error = e;
        done = true;
    });
    runUntil([&] { return done; });
    EXPECT_FALSE(error);
    auto sent = simulator().lastRequest("PUT", "customer_transactions/:id");
    ASSERT_TRUE(sent);
    // The path is the base url's path below the root, followed by /customer_transactions/ and the
    // transaction's id.
    EXPECT_EQ(sent->path, simulator().baseUrl().substr(simulator().rootUrl().size()) + "/customer_transactions/1");
    EXPECT_EQ(*sent->json(), feedback);
}

// The missed-call report and the answer's flag.
class MissedCallTest : public TransactionTest {
protected:
    std::pair<bool, OptionalError> report(std::optional<std::string> phone)
    {
        bool done = false;
        std::pair<bool, OptionalError> answer;
        // The reason and the notification flag are fixed; only the phone number varies between
        // tests.
        ZMTransactionManager::shared()->callMissedForReason("None Available", std::move(phone), true, [&](bool found, OptionalError error) {
            answer = { found, error };
            done = true;
        });
        runUntil([&] { return done; });
        return answer;
    }
};

TEST_F(MissedCallTest, WithoutCustomerOrPhoneSendsEmptyTexts)
{
    report(std::nullopt);
    auto sent = simulator().lastRequest("POST", "missed_calls");
    ASSERT_TRUE(sent);
    // With no customer and no phone, both are sent as empty strings, the flag as the text "true",
    // and state as null.
    EXPECT_EQ(*sent->json(), (Json { { "customer_id", "" }, { "phone_number", "" }, { "call_result", "None Available" },
                                  { "requested_notification", "true" }, { "state", nullptr }, { "lang", "en-US" } }));
}

TEST_F(MissedCallTest, ReportsTheCustomerAndTheNumber)
{
    auto customer = signInNewCustomer();
    ZMLocationManager::sharedInstance()->setCurrentState("CA");
    auto [found, error] = report("+1 555 0100");
    EXPECT_TRUE(found);
    EXPECT_FALSE(error);
    auto body = *simulator().lastRequest("POST", "missed_calls")->json();
    EXPECT_EQ(body["customer_id"], *customer->customerId());
    EXPECT_EQ(body["phone_number"], "+1 555 0100");
    EXPECT_EQ(body["state"], "CA");
    EXPECT_EQ(simulator().store().missedCalls().size(), 1u);
}

TEST_F(MissedCallTest, OnlyA404IsNotFound)
{
    signInNewCustomer();
    simulator().setFault("POST", "missed_calls", servicesim::Fault::withStatus(404));
    auto [notFound, error404] = report("1");
    // A 404 reports found as false with an error. A closed connection reports found as true, also
    // with an error, so only a 404 reads as not found.
    EXPECT_FALSE(notFound);
    EXPECT_TRUE(error404);

    simulator().setFault("POST", "missed_calls", servicesim::Fault::closedConnection());
    auto [noResponse, transportError] = report("1");
    EXPECT_TRUE(noResponse);
    EXPECT_TRUE(transportError);
}

// The network description for each link.
struct RadioCase {
    const char* name;
    platform::device::NetworkPath path;
    // The radio access technology the device reports; nullopt when it reports none.
    std::optional<std::string> technology;
    // The text radio() should return.
    std::optional<std::string> radio;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const RadioCase& param, std::ostream* out)
{
    *out << param.name;
}

class RadioTest : public TransactionTest
    , public testing::WithParamInterface<RadioCase> { };

TEST_P(RadioTest, DescribesTheNetwork)
{
    auto& param = GetParam();
    platform::device::configure([&](auto& configuration) {
        configuration.networkPath = param.path;
        configuration.radioAccessTechnology = param.technology;
    });
    ZMPusherManager::shared()->start();
    // Draining the reachability queue makes the manager's view of the link current before radio()
    // is read.
    platform::net::Reachability::queue().drain();
    EXPECT_EQ(ZMTransactionManager::shared()->radio(), param.radio);
}

// A WiFi path gives "Wifi" whatever the technology. On cellular, the two known technology names
// become "LTE" and "Edge". A name it does not recognise, or no path at all, gives nullopt.
INSTANTIATE_TEST_SUITE_P(Links, RadioTest,
    testing::Values(RadioCase { "WiFi", platform::device::NetworkPath::WiFi, "CTRadioAccessTechnologyLTE", "Wifi" },
        RadioCase { "Cellular", platform::device::NetworkPath::Cellular, "CTRadioAccessTechnologyLTE", "LTE" },
        RadioCase { "Edge", platform::device::NetworkPath::Cellular, "CTRadioAccessTechnologyEdge", "Edge" },
        RadioCase { "UnknownName", platform::device::NetworkPath::Cellular, "LTE", std::nullopt },
        RadioCase { "Nothing", platform::device::NetworkPath::None, std::nullopt, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransactionTest, RadioNeverSaysWifiBeforeTheRealtimeManagerStarts)
{
    EXPECT_FALSE(ZMPusherManager::shared()->isReachableViaWiFi());
    // Without a started monitor the link is not WiFi, and radio() gives "LTE".
    EXPECT_EQ(ZMTransactionManager::shared()->radio(), "LTE");
}

TEST_F(TransactionTest, EndingATransactionWithoutAChannelSendsNothing)
{
    auto transaction = std::make_shared<ZMTransaction>();
    // A bare transaction has no channel, so ending it and sending a status update must leave it
    // without one.
    ZMTransactionManager::shared()->endTransaction(transaction);
    ZMTransactionManager::shared()->sendStatusUpdateForTransaction(transaction);
    EXPECT_EQ(transaction->channel(), nullptr);
}

}
