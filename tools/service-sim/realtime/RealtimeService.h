#pragma once

#include "Exchange.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace servicesim {

class ScriptedDoctor;
class ServiceSimulator;
struct DoctorScript;
struct Transaction;

// A member of a presence channel: its user id and the user info its authorisation named.
struct RealtimeMember {
    std::string userId;
    Json userInfo;
};

// A message that a connection sent to the service, as it arrived.
struct RealtimeMessage {
    std::string socketId;
    std::string event;
    std::optional<std::string> channel;
    // The "data" field as sent (a JSON text for client events, an object for the protocol's own).
    Json data;
    std::string text;
};

// A client event as its receivers get it: `data` decoded from its JSON text, and the sender's
// user id in a presence channel.
struct RealtimeClientEvent {
    std::string channel;
    std::string event;
    Json data;
    std::optional<std::string> userId;
    std::optional<std::string> socketId;
};

// The realtime side of the simulator: a server of the realtime service's protocol, version 7,
// that takes the WebSocket upgrades of "/app/:key" on the simulator's port. It issues socket ids,
// verifies channel authorisations (HMAC-SHA256 with the app secret), keeps presence members,
// relays client events to the other members of a channel with the sender's user id, and answers
// pings. It also signs subscriptions at "/pusher/auth" for the customer that the token names, and
// puts a scripted doctor in the presence channel of every call transaction.
//
// It runs on the simulator's thread. Its operations may be called from any thread while the
// simulator runs: from another thread they wait until the simulator's thread has carried them out.
class RealtimeService {
public:
    static constexpr const char* DefaultAppKey = "sample-production-pusher-key";
    static constexpr const char* DefaultAppSecret = "sample-production-pusher-secret";

    explicit RealtimeService(ServiceSimulator& simulator);
    ~RealtimeService();
    RealtimeService(const RealtimeService&) = delete;
    RealtimeService& operator=(const RealtimeService&) = delete;

    // The one application the service knows: connections for another key are refused (4001).
    void setApp(std::string key, std::string secret);
    std::string appKey() const;
    std::string appSecret() const;
    // The longest silence (seconds) the service proposes to its clients. Any number, for tests
    // of what a client makes of it.
    void setActivityTimeout(double seconds);
    // The service pings a connection that has sent nothing for `pingAfter` (by default the
    // activity timeout) and closes it with 4201 when nothing comes within `closeAfter` (30 s).
    void setIdleTimeouts(std::chrono::milliseconds pingAfter, std::chrono::milliseconds closeAfter);
    // How many received messages and client events the service remembers (the latest; 1000 by default).
    void setRecordLimit(size_t limit);
    // What the service queues for readers that fall behind: at most `perConnection` bytes for one
    // connection (4 MiB) and `total` for all of them together (16 MiB). A reader over its limit,
    // or the one furthest behind while the total is over, is closed with 4100; one that has not
    // taken the close after `linger` (5 s) is dropped.
    void setOutboxLimits(size_t perConnection, size_t total, std::chrono::milliseconds linger = std::chrono::seconds(5));
    // What waits to be written to the connections now, and the most that ever did at once.
    size_t queuedBytes() const;
    size_t peakQueuedBytes() const;

    // The script of the doctor that joins each new call transaction's channel.
    void setDoctorScript(const DoctorScript& script);
    DoctorScript doctorScript() const;
    std::shared_ptr<ScriptedDoctor> doctorForTransaction(long transactionId) const;
    std::shared_ptr<ScriptedDoctor> doctorForChannel(const std::string& channel) const;

    // What happened so far.
    unsigned upgradeAttempts() const;
    unsigned connectionsAccepted() const;
    size_t openConnectionCount() const;
    // The code of the close frame each client closed its connection with, in the order the
    // connections ended (the latest within the record limit); a connection that ended without
    // one is not in it.
    std::vector<int> closeCodesHeard() const;
    std::vector<RealtimeMessage> receivedMessages() const;
    std::vector<RealtimeMessage> receivedMessages(const std::string& event) const;
    std::vector<RealtimeClientEvent> clientEvents() const;
    // The presence members of a channel (virtual members first, then connections, in the order
    // they joined), and the socket ids subscribed to a channel.
    std::vector<RealtimeMember> members(const std::string& channel) const;
    std::vector<std::string> subscribers(const std::string& channel) const;
    // Channels with a subscriber or a virtual member; a channel is forgotten when the last leaves.
    size_t channelCount() const;
    void clearRecords();

    // The messages the service answers these messages with, sent in order by one connection of
    // its own that has no socket (for the fuzz target of the service's message handling).
    std::vector<std::string> answerMessagesForTesting(const std::vector<std::string>& texts);

    // Faults.
    // Closes every connection at once, without a close frame: a dropped link.
    void dropConnections();
    // Sends "pusher:error" with the code and message to every connection and closes it with the code.
    void closeConnections(int code, const std::string& message);
    // Answers WebSocket upgrades with HTTP 503 while set.
    void setRefuseConnections(bool refuse);
    // While set, closes every new connection with the code ("pusher:error", then a close frame)
    // as soon as it has sent "pusher:connection_established".
    void setCloseAtOnce(std::optional<int> code);
    // Leaves "pusher:ping" unanswered while set.
    void setIgnorePings(bool ignore);
    // Refuses every subscription to a private or presence channel while set, as a bad signature.
    void setRejectSubscriptions(bool reject);
    // Sends "pusher:ping" to every connection (clients answer "pusher:pong").
    void sendPings();

    // Members without a connection (the scripted doctor). A virtual member is in the channel's
    // presence list, receives the client events of the channel's connections and the joining and
    // leaving of members; its callbacks run on the simulator's thread.
    struct VirtualMember {
        RealtimeMember member;
        std::function<void(const RealtimeClientEvent&)> onEvent;
        std::function<void(const RealtimeMember&)> onMemberAdded;
        std::function<void(const RealtimeMember&)> onMemberRemoved;
    };
    void join(const std::string& channel, VirtualMember member);
    void leave(const std::string& channel, const std::string& userId);
    // Sends a client event from a virtual member to every connection subscribed to the channel.
    void trigger(const std::string& channel, const std::string& fromUserId, const std::string& event, const Json& data);

    // Runs `fn` after `delay` on the simulator's thread (nothing when it is not running).
    void runAfter(std::chrono::milliseconds delay, std::function<void()> fn);
    // Runs `fn` on the simulator's thread and waits for it (at once when not running or already there).
    void runOnServiceThread(const std::function<void()>& fn) const;

private:
    struct State;
    class Connection;
    struct Inbound;
    struct OutboxAccount;

    void registerAuthorizationRoute();
    void handleMessage(Connection& connection, const std::string& text);
    void connectionClosed(Connection& connection);
    void transactionCreated(const Transaction& transaction);

    ServiceSimulator& m_simulator;
    std::unique_ptr<State> m_state;
};

}
