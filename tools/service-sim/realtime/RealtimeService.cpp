/*
 * Simulates the hosted realtime service. WebSocket upgrades on /app/:key become Connections, which
 * are checked for app key and protocol version and then read messages in a loop that dispatches
 * pings, subscriptions and client events. State holds the channel table, the presence members
 * (from connections and from virtual members such as scripted doctors), the records that tests
 * read, and the outbox account that bounds unread output across all connections. The public
 * getters and setters reach State through runOnServiceThread. An HTTP route signs private and
 * presence subscriptions for customers, and each new transaction creates a scripted doctor that
 * joins its channel.
 */
#include "realtime/RealtimeService.h"

#include "FormEncoding.h"
#include "OutboxBudget.h"
#include "Platform/foundation/JsonParsing.h"
#include "ServiceSimulator.h"
#include "RestRoutes.h"
#include "Upgrade.h"
#include "WebSocketLink.h"
#include "realtime/ChannelSignature.h"
#include "realtime/ScriptedDoctor.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <cmath>
#include <deque>
#include <future>
#include <openssl/rand.h>

namespace servicesim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using platform::foundation::parseJson;

namespace {

// Builds each half of the id from four random bytes read big-endian, reduced to 1..1000000000 (the
// +1 rules out 0), and joins the halves with a dot, as in "123.456"; the authorization route
// accepts exactly this shape of digits and a dot.
std::string randomSocketId()
{
    unsigned char bytes[8];
    RAND_bytes(bytes, sizeof bytes);
    unsigned long a = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        a = (a << 8) | bytes[i];
        b = (b << 8) | bytes[i + 4];
    }
    return std::to_string(a % 1000000000 + 1) + "." + std::to_string(b % 1000000000 + 1);
}

bool isPrivateOrPresence(std::string_view channel)
{
    return channel.starts_with("private-") || channel.starts_with("presence-");
}

// A presence user id is a non-empty string as it stands, or an integer in decimal (42 gives "42");
// floats, empty strings, null and anything else give no id.
std::optional<std::string> userIdText(const Json& value)
{
    if (value.is_string() && !value.get_ref<const std::string&>().empty())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<long long>());
    return std::nullopt;
}

// Non-string data is sent as its JSON text inside a string (the object {"a":1} becomes
// "{\"a\":1}"), and string data passes through, so "data" always ends up a string. "channel" and
// "user_id" appear only when given.
std::string message(const std::string& event, const std::optional<std::string>& channel, const Json& data, const std::optional<std::string>& userId = std::nullopt)
{
    Json json = Json::object();
    json["event"] = event;
    if (channel)
        json["channel"] = *channel;
    json["data"] = data.is_string() ? data : Json(data.dump());
    if (userId)
        json["user_id"] = *userId;
    return json.dump();
}

// "pusher:error" with a message and a code (null for the errors that do not end the connection).
std::string errorMessage(const std::string& text, Json code = nullptr)
{
    return message("pusher:error", std::nullopt, Json { { "message", text }, { "code", code } });
}

// The hosted service's limits.
constexpr size_t kClientEventSizeLimit = 10 * 1024; // the "data" of a client event, as sent
constexpr size_t kClientEventsPerSecond = 10;       // per connection
constexpr size_t kChannelNameLimit = 164;
// What the simulator keeps for one connection: the largest message it reads, and what it queues
// for a reader that falls behind before it gives up on that reader; and what all the connections
// may have queued together.
constexpr size_t kReadLimit = 1 << 20;
constexpr size_t kOutboxLimit = 4 << 20;
// Four connections at their own 4 MiB limit fill this 16 MiB shared budget.
constexpr size_t kOutboxBudget = 16 << 20;
// A reader closed for being slow that has not taken its close frame by then is dropped.
constexpr std::chrono::seconds kSlowCloseLinger { 5 };
// What the records of received messages may hold, however large their limit in number.
constexpr size_t kRecordBytesLimit = 16 << 20;

// For example, "private-transaction-12" passes; "a b" fails on the space, and any 165-character
// name fails on length.
bool isValidChannelName(std::string_view name)
{
    if (name.empty() || name.size() > kChannelNameLimit)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string_view("_-=@,.;").find(c) != std::string_view::npos;
    });
}

// "private-transaction-..." and "presence-transaction-...": the channels of call transactions.
bool isTransactionChannel(std::string_view name)
{
    return name.starts_with("private-transaction-") || name.starts_with("presence-transaction-");
}

// The activity timeout as the service writes it: whole seconds as an integer.
Json secondsJson(double seconds)
{
    // 120.0 becomes the integer 120, while 2.5 stays a double; NaN, infinities and magnitudes of
    // 1e15 or more also stay doubles, keeping the cast to long long in range.
    if (std::isfinite(seconds) && std::floor(seconds) == seconds && std::fabs(seconds) < 1e15)
        return static_cast<long long>(seconds);
    return seconds;
}

}

// What the connections have queued for their readers, together, and the bounds on it: the
// budget, and each connection's own limit. Lives on the simulator's thread.
struct RealtimeService::OutboxAccount : OutboxBudget {
    OutboxAccount()
        : OutboxBudget(kOutboxBudget)
    {
    }

    // Compared in send() against one connection's queued bytes; going over it closes that reader
    // as slow.
    size_t perConnection { kOutboxLimit };
    std::chrono::milliseconds linger { kSlowCloseLinger };
};

// One WebSocket connection of a client. Lives on the simulator's thread; its read loop and the
// handlers of its writes and of its idle timer keep it alive.
class RealtimeService::Connection : public std::enable_shared_from_this<Connection>, public OutboxBudget::Reader {
public:
    using Clock = std::chrono::steady_clock;

    // Both timers use the link's executor, so their handlers run where the link's completions run.
    Connection(tcp::socket socket, std::shared_ptr<OutboxAccount> account)
        : link(std::move(socket))
        , idleTimer(link.executor())
        , lingerTimer(link.executor())
        , account(std::move(account))
    {
    }

    // Returns whatever this connection still has counted, so the shared total holds no bytes of a
    // connection that is gone.
    ~Connection() override { account->remove(outboxBytes); }

    // The text is counted here and in the shared account before any check, so the limit checks
    // below see it. Over the per-connection limit, this reader is closed as slow. Over the shared
    // total, enforce() runs, and the closeCode check catches the case where this connection itself
    // has been closed. Otherwise a write starts unless one is already under way.
    void send(std::string text)
    {
        if (finished || dropped || closeCode)
            return;
        outboxBytes += text.size();
        account->add(text.size());
        outbox.push_back(std::move(text));
        // A reader this far behind will not catch up; the hosted service closes it too.
        if (outboxBytes > account->perConnection) {
            closeSlow();
            return;
        }
        if (account->queued() > account->total()) {
            account->enforce();
            if (closeCode)
                return;
        }
        // open stays false for answerMessagesForTesting's unconnected socket, so its replies stay
        // queued for queued() to return.
        if (open && !writing)
            writeNext();
    }

    // A reader that cannot take what it is sent: what waits for it is let go, and it is told so
    // with "pusher:error" 4100 and a close frame with 4100 (it may come back after a while). One
    // that does not take even those is dropped soon after.
    void closeSlow() override
    {
        if (finished || dropped || closeCode)
            return;
        // Done first, so that the notice is the only message waiting behind a write that may be
        // under way.
        releaseQueued();
        std::string reason = "Over capacity: the connection did not read what it was sent";
        std::string notice = errorMessage(reason, 4100);
        // Counted like any sent message, so the account's totals stay equal to the sum of the
        // outboxes.
        outboxBytes += notice.size();
        account->add(notice.size());
        outbox.push_back(std::move(notice));
        closeWith(4100, std::move(reason));
        if (open && !writing)
            writeNext();
        // The timer holds only a weak pointer, so it does not keep a finished connection alive;
        // finish() and drop() cancel it.
        lingerTimer.expires_after(account->linger);
        lingerTimer.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
            if (auto self = weak.lock(); self && !ec)
                self->drop();
        });
        account->trimIfDrained();
    }

    size_t queuedBytes() const override { return outboxBytes; }
    // Closing, closed or dropped: it takes nothing more.
    bool winding() const override { return finished || dropped || closeCode.has_value(); }

    // The read loop ended: the connection takes nothing more and lets go of what it queued.
    void finish()
    {
        finished = true;
        idleTimer.cancel();
        lingerTimer.cancel();
        releaseQueued();
    }

    // Sends what is queued, then a close frame with the code.
    void closeWith(int code, std::string reason)
    {
        if (finished || dropped || closeCode)
            return;
        closeCode = code;
        closeReason = std::move(reason);
        if (open && !writing)
            closeNow();
    }

    // Safe to call twice; closing the socket makes the read loop's read() throw, and the loop then
    // runs finish() and connectionClosed().
    void drop()
    {
        if (finished || dropped)
            return;
        dropped = true;
        releaseQueued();
        lingerTimer.cancel();
        link.drop();
    }

    // Anything the client sends counts as activity and answers a ping.
    void heard()
    {
        lastHeard = Clock::now();
        awaitingPong = false;
    }

    // Whether one more client event fits the rate limit; counts it when it does.
    bool allowClientEvent()
    {
        auto now = Clock::now();
        while (!recentClientEvents.empty() && now - recentClientEvents.front() >= std::chrono::seconds(1))
            recentClientEvents.pop_front();
        if (recentClientEvents.size() >= kClientEventsPerSecond)
            return false;
        recentClientEvents.push_back(now);
        return true;
    }

    // A copy of the messages still waiting to be written.
    std::vector<std::string> queued() const { return { outbox.begin(), outbox.end() }; }

    WebSocketLink link;
    asio::steady_timer idleTimer;
    asio::steady_timer lingerTimer;
    std::shared_ptr<OutboxAccount> account;
    std::string socketId;
    std::vector<std::string> channels;
    // Set once the WebSocket handshake has completed; send() only queues while it is false.
    bool open { false };
    bool finished { false };
    Clock::time_point lastHeard { Clock::now() };
    // Set when the idle timer sends a ping, and cleared by heard() on any message from the client.
    bool awaitingPong { false };

private:
    // Needs a non-empty outbox. The front message stays in the deque until its write completes,
    // because link.write keeps only a view of the text; the callback's shared_ptr keeps the
    // connection alive meanwhile.
    void writeNext()
    {
        writing = true;
        link.write(outbox.front(), [self = shared_from_this()](boost::system::error_code ec) {
            self->writing = false;
            // On error the front message stays counted; writing is already false, so the next
            // releaseQueued, from finish() or drop(), lets go of it too.
            if (ec || self->outbox.empty())
                return;
            self->outboxBytes -= self->outbox.front().size();
            self->account->remove(self->outbox.front().size());
            self->outbox.pop_front();
            if (!self->outbox.empty())
                self->writeNext();
            else if (self->closeCode)
                self->closeNow();
        });
    }

    // Lets go of what waits to be written; a write under way still reads the first message (it
    // ends with an error once the socket is closed).
    void releaseQueued()
    {
        // Keeps the message whose write is under way, since the link still reads from it.
        auto kept = writing && !outbox.empty() ? 1 : 0;
        size_t released = 0;
        for (auto it = outbox.begin() + kept; it != outbox.end(); ++it)
            released += it->size();
        outbox.erase(outbox.begin() + kept, outbox.end());
        // Returns the deque's memory after a large backlog is let go.
        outbox.shrink_to_fit();
        outboxBytes -= released;
        account->remove(released);
    }

    void closeNow()
    {
        // A closing handshake that fails drops the socket.
        link.close(*closeCode, closeReason, [self = shared_from_this()](boost::system::error_code ec) {
            if (ec)
                self->drop();
        });
    }

    std::deque<std::string> outbox;
    // Always the sum of the sizes in outbox, mirrored in the account.
    size_t outboxBytes { 0 };
    bool writing { false };
    bool dropped { false };
    // Set once; from then on send() and closeWith() do nothing.
    std::optional<int> closeCode;
    std::string closeReason;
    std::deque<Clock::time_point> recentClientEvents;
};

// A message as it arrived, with its data read: the protocol's own requests carry an object,
// client events a JSON text (their text form is accepted for both).
struct RealtimeService::Inbound {
    // The message exactly as received, data included in its sent form.
    RealtimeMessage record;
    // The data parsed: data of "{\"x\":1}" gives the object, while "hello" is not JSON and stays
    // the string.
    Json payload;
};

struct RealtimeService::State {
    std::string key { DefaultAppKey };
    std::string secret { DefaultAppSecret };
    // Seconds, sent to clients in connection_established; used for the ping interval unless
    // pingAfter is set.
    double activityTimeout { 120 };
    std::optional<std::chrono::milliseconds> pingAfter;
    // How long to wait for any answer after a ping before closing with 4201.
    std::chrono::milliseconds closeAfter { 30000 };
    DoctorScript script;
    // Test switches: refuse upgrades with 503, close each connection as soon as it is established,
    // leave pings unanswered, and refuse every private or presence subscription.
    bool refuseConnections { false };
    std::optional<int> closeAtOnce;
    bool ignorePings { false };
    bool rejectSubscriptions { false };

    std::shared_ptr<OutboxAccount> outboxes { std::make_shared<OutboxAccount>() };
    unsigned upgradeAttempts { 0 };
    unsigned accepted { 0 };
    // Keyed by socket id and weak, since the read loops own the connections; entries are added
    // after the handshake and erased in connectionClosed.
    std::map<std::string, std::weak_ptr<Connection>> connections;

    struct ChannelState {
        // Subscribed connections in the order they subscribed, with their presence member.
        std::vector<std::pair<std::string, std::optional<RealtimeMember>>> sockets;
        std::vector<VirtualMember> virtuals;
    };
    // Only channels with a subscriber or a virtual member.
    std::map<std::string, ChannelState> channels;

    // The latest received messages and client events, within the record limit.
    size_t recordLimit { 1000 };
    std::deque<RealtimeMessage> messages;
    size_t messageBytes { 0 };
    std::deque<RealtimeClientEvent> clientEvents;
    std::deque<int> closeCodes;
    // Keyed by transaction id; holding the ScriptedDoctor here keeps it alive, and a new doctor
    // for the same id replaces the old one.
    std::map<long, std::shared_ptr<ScriptedDoctor>> doctors;

    std::shared_ptr<Connection> connection(const std::string& socketId) const
    {
        auto it = connections.find(socketId);
        return it == connections.end() ? nullptr : it->second.lock();
    }

    // Drops the oldest records until both limits hold: with a limit of 1000, a 17th message of 1
    // MiB pushes the total to 17 MiB, so one is dropped, leaving 16 MiB.
    void remember(RealtimeMessage record)
    {
        messageBytes += record.text.size();
        messages.push_back(std::move(record));
        while (!messages.empty() && (messages.size() > recordLimit || messageBytes > kRecordBytesLimit)) {
            messageBytes -= messages.front().text.size();
            messages.pop_front();
        }
    }

    // Client events are bounded by count only.
    void remember(RealtimeClientEvent event)
    {
        clientEvents.push_back(std::move(event));
        while (clientEvents.size() > recordLimit)
            clientEvents.pop_front();
    }

    void rememberClose(int code)
    {
        closeCodes.push_back(code);
        while (closeCodes.size() > recordLimit)
            closeCodes.pop_front();
    }

    // De-duplicated by user id, virtual members first and then subscribers in subscription order;
    // a user on two connections appears once, with the info of its first entry.
    std::vector<RealtimeMember> members(const std::string& channel) const
    {
        std::vector<RealtimeMember> result;
        auto it = channels.find(channel);
        if (it == channels.end())
            return result;
        auto add = [&](const RealtimeMember& member) {
            if (std::none_of(result.begin(), result.end(), [&](auto& m) { return m.userId == member.userId; }))
                result.push_back(member);
        };
        for (auto& v : it->second.virtuals)
            add(v.member);
        for (auto& [socketId, member] : it->second.sockets) {
            if (member)
                add(*member);
        }
        return result;
    }

    bool hasMember(const std::string& channel, const std::string& userId) const
    {
        auto list = members(channel);
        return std::any_of(list.begin(), list.end(), [&](auto& m) { return m.userId == userId; });
    }

    // Returns a copy, so the loops over it in memberAdded, memberRemoved and relayClientEvent are
    // not disturbed if a callback changes the channel's members.
    std::vector<VirtualMember> virtualsOf(const std::string& channel) const
    {
        auto it = channels.find(channel);
        return it == channels.end() ? std::vector<VirtualMember>() : it->second.virtuals;
    }

    // Sends to every connection subscribed to the channel except `except`.
    void broadcast(const std::string& channel, const std::string& text, const std::string& except = {})
    {
        auto it = channels.find(channel);
        if (it == channels.end())
            return;
        for (auto& [socketId, member] : it->second.sockets) {
            if (socketId == except)
                continue;
            // Connections whose read loop has ended have expired and are skipped; a send may close
            // a slow reader, and the broadcast goes on to the rest.
            if (auto c = connection(socketId))
                c->send(text);
        }
    }

    // The joining socket and any virtual member with the same user id are not told of their own
    // arrival.
    void memberAdded(const std::string& channel, const RealtimeMember& member, const std::string& exceptSocket)
    {
        broadcast(channel, message("pusher_internal:member_added", channel, Json { { "user_id", member.userId }, { "user_info", member.userInfo } }), exceptSocket);
        for (auto& v : virtualsOf(channel)) {
            if (v.member.userId != member.userId && v.onMemberAdded)
                v.onMemberAdded(member);
        }
    }

    void memberRemoved(const std::string& channel, const RealtimeMember& member)
    {
        broadcast(channel, message("pusher_internal:member_removed", channel, Json { { "user_id", member.userId } }));
        for (auto& v : virtualsOf(channel)) {
            if (v.member.userId != member.userId && v.onMemberRemoved)
                v.onMemberRemoved(member);
        }
    }

    // A channel that no one is in any more is forgotten.
    void forgetIfEmpty(const std::string& channel)
    {
        auto it = channels.find(channel);
        if (it != channels.end() && it->second.sockets.empty() && it->second.virtuals.empty())
            channels.erase(it);
    }

    // The departure is announced only when no other entry still holds that user id: a user
    // subscribed from two connections who closes one stays a member, with no member_removed sent.
    void removeSubscription(Connection& connection, const std::string& channel)
    {
        auto it = channels.find(channel);
        if (it == channels.end())
            return;
        auto& sockets = it->second.sockets;
        auto entry = std::find_if(sockets.begin(), sockets.end(), [&](auto& s) { return s.first == connection.socketId; });
        if (entry == sockets.end())
            return;
        auto member = entry->second;
        sockets.erase(entry);
        // Keeps the connection's own channel list in step with the channel table.
        std::erase(connection.channels, channel);
        if (member && !hasMember(channel, member->userId))
            memberRemoved(channel, *member);
        forgetIfEmpty(channel);
    }

    // The steps of one message from a connection.

    // The message read and recorded; nothing (and an error answered) when it is not one.
    std::optional<Inbound> read(Connection& connection, const std::string& text)
    {
        auto json = parseJson(text);
        auto event = json ? textOf(*json, "event") : std::nullopt;
        // A message that is not JSON, or that has no string "event", gets an error and is not
        // recorded.
        if (!event) {
            connection.send(errorMessage("Unable to parse the message"));
            return std::nullopt;
        }
        Inbound inbound;
        auto& record = inbound.record;
        record.socketId = connection.socketId;
        record.event = *event;
        record.channel = textOf(*json, "channel");
        if (auto it = json->find("data"); it != json->end())
            record.data = *it;
        record.text = text;
        inbound.payload = record.data;
        // String data that parses as JSON becomes the payload; otherwise the payload stays the
        // string.
        if (record.data.is_string()) {
            if (auto parsed = parseJson(record.data.get_ref<const std::string&>()))
                inbound.payload = std::move(*parsed);
        }
        remember(record);
        return inbound;
    }

    void answerPing(Connection& connection)
    {
        if (!ignorePings)
            connection.send(message("pusher:pong", std::nullopt, Json::object()));
    }

    // Why a private or presence subscription is refused, as the hosted service words it, or
    // nothing (with the presence member that the channel data names).
    std::optional<std::string> refusalOfSignature(const Connection& connection, const std::string& channel, const Json& data, std::optional<RealtimeMember>& member) const
    {
        // A missing auth is treated as empty, which never matches a signature.
        auto auth = textOf(data, "auth").value_or("");
        bool presence = channel.starts_with("presence-");
        auto channelData = presence ? textOf(data, "channel_data") : std::nullopt;
        // rejectSubscriptions forces the same refusal text as a wrong signature.
        if (rejectSubscriptions || !verifyChannelAuthorization(auth, key, secret, connection.socketId, channel, channelData)) {
            auto signedText = connection.socketId + ":" + channel + (channelData ? ":" + *channelData : "");
            auto colon = auth.find(':');
            // Reports what follows the first colon of auth, or all of auth when it has no colon:
            // "k:abc" reports "abc".
            return "Invalid signature: Expected HMAC SHA256 hex digest of " + signedText + ", but got " + (colon == std::string::npos ? auth : auth.substr(colon + 1));
        }
        if (!presence)
            return std::nullopt;
        auto parsed = channelData ? parseJson(*channelData) : std::nullopt;
        // channel_data must be a JSON object whose user_id is a non-empty string or an integer;
        // user_info is optional and null when absent.
        auto userId = parsed && parsed->is_object() && parsed->contains("user_id") ? userIdText((*parsed)["user_id"]) : std::nullopt;
        if (!userId)
            return "Invalid channel_data: a user_id is required";
        member = RealtimeMember { *userId, parsed->contains("user_info") ? (*parsed)["user_info"] : Json() };
        return std::nullopt;
    }

    // Checks run in order: the name, an existing subscription on this connection, then the
    // signature. The entry is added before the answer, so the presence list sent back includes the
    // new member. isNewMember is computed before adding, so a second connection of a user already
    // present announces nothing.
    void subscribe(Connection& connection, const Json& data)
    {
        auto channelField = textOf(data, "channel");
        if (!channelField || !isValidChannelName(*channelField)) {
            connection.send(errorMessage("Invalid channel name: channel names are 1 to 164 characters of letters, digits and _-=@,.;"));
            return;
        }
        const auto& channel = *channelField;
        if (std::find(connection.channels.begin(), connection.channels.end(), channel) != connection.channels.end()) {
            connection.send(errorMessage("Existing subscription to channel " + channel));
            return;
        }
        std::optional<RealtimeMember> member;
        if (isPrivateOrPresence(channel)) {
            if (auto refusal = refusalOfSignature(connection, channel, data, member)) {
                connection.send(errorMessage(*refusal));
                return;
            }
        }
        bool isNewMember = member && !hasMember(channel, member->userId);
        channels[channel].sockets.emplace_back(connection.socketId, member);
        connection.channels.push_back(channel);
        Json succeeded = Json::object();
        if (member) {
            auto list = members(channel);
            Json ids = Json::array();
            Json hash = Json::object();
            for (auto& m : list) {
                ids.push_back(m.userId);
                hash[m.userId] = m.userInfo;
            }
            // ids and hash list each member once; count is the number of distinct user ids.
            succeeded = Json { { "presence", { { "ids", ids }, { "hash", hash }, { "count", list.size() } } } };
        }
        connection.send(message("pusher_internal:subscription_succeeded", channel, succeeded));
        if (isNewMember)
            memberAdded(channel, *member, connection.socketId);
    }

    // An unknown channel, or one this connection is not subscribed to, is ignored without an
    // answer.
    void unsubscribe(Connection& connection, const Json& data)
    {
        if (auto channel = textOf(data, "channel"))
            removeSubscription(connection, *channel);
    }

    // Checks run in order: the channel type, the subscription, the size, then the rate. Only the
    // rate limit also closes the connection, with 4301.
    void relayClientEvent(Connection& connection, const Inbound& inbound)
    {
        const auto& record = inbound.record;
        if (!record.channel || !isPrivateOrPresence(*record.channel)) {
            connection.send(errorMessage("Client event rejected - only supported on private and presence channels"));
            return;
        }
        const auto& channel = *record.channel;
        auto it = channels.find(channel);
        const std::pair<std::string, std::optional<RealtimeMember>>* sender = nullptr;
        if (it != channels.end()) {
            for (auto& entry : it->second.sockets) {
                if (entry.first == connection.socketId)
                    sender = &entry;
            }
        }
        if (!sender) {
            connection.send(errorMessage("Client event rejected - not subscribed to " + channel));
            return;
        }
        // Measured as sent: the length of string data, or the length of the JSON text otherwise
        // ({"a":1} counts as 7).
        size_t size = record.data.is_string() ? record.data.get_ref<const std::string&>().size() : record.data.dump().size();
        if (size > kClientEventSizeLimit) {
            connection.send(errorMessage("Client event rejected - the data is over the limit of 10 KB"));
            return;
        }
        if (!connection.allowClientEvent()) {
            connection.send(errorMessage("Client event rejected due to rate limit", 4301));
            connection.closeWith(4301, "Client event rejected due to rate limit");
            return;
        }
        std::optional<std::string> userId;
        // Only a presence subscription carries a user id to pass on.
        if (sender->second)
            userId = sender->second->userId;
        RealtimeClientEvent relayed { channel, record.event, inbound.payload, userId, connection.socketId };
        remember(relayed);
        // Sent to every subscriber except the sender, with the data in its received form.
        broadcast(channel, message(record.event, channel, record.data, userId), connection.socketId);
        for (auto& v : virtualsOf(channel)) {
            if (v.onEvent)
                v.onEvent(relayed);
        }
    }

    // How long a connection may be silent before the service pings it.
    std::chrono::milliseconds pingInterval() const
    {
        // pingAfter wins; otherwise the advertised timeout in milliseconds (2.5 s gives 2500 ms).
        // Non-finite, non-positive and absurdly large values fall back to 120 s.
        if (pingAfter)
            return *pingAfter;
        if (std::isfinite(activityTimeout) && activityTimeout > 0 && activityTimeout < 1e6)
            return std::chrono::milliseconds(std::llround(activityTimeout * 1000));
        return std::chrono::seconds(120);
    }

    // Pings a connection that has been silent for the ping interval; closes it with 4201 when
    // nothing answers within the close interval.
    void watchIdle(const std::shared_ptr<Connection>& connection)
    {
        // Waits for what remains of the interval since the client was last heard: with a 120 s
        // interval and 30 s of silence, the wait is 90 s. While a pong is awaited, the wait is
        // closeAfter instead.
        auto interval = pingInterval();
        std::chrono::steady_clock::duration wait = interval - (Connection::Clock::now() - connection->lastHeard);
        if (connection->awaitingPong)
            wait = closeAfter;
        // expires_after cancels any pending wait, whose handler then sees an error and returns, so
        // each connection has one live wait; the wait is at least 1 ms.
        connection->idleTimer.expires_after(std::max<std::chrono::steady_clock::duration>(wait, std::chrono::milliseconds(1)));
        // The connection is held weakly so that the timer does not keep it alive; interval is
        // fixed when the timer is armed.
        connection->idleTimer.async_wait([this, weak = std::weak_ptr<Connection>(connection), interval](boost::system::error_code ec) {
            auto connection = weak.lock();
            if (ec || !connection || connection->finished)
                return;
            if (connection->awaitingPong) {
                connection->send(errorMessage("Pong reply not received", 4201));
                connection->closeWith(4201, "Pong reply not received");
                return;
            }
            // Anything heard during the wait means no ping; the timer is re-armed for the rest of
            // the interval.
            if (Connection::Clock::now() - connection->lastHeard >= interval) {
                connection->send(message("pusher:ping", std::nullopt, Json::object()));
                connection->awaitingPong = true;
            }
            // After a ping, awaitingPong is set, so this re-arm waits closeAfter.
            watchIdle(connection);
        });
    }
};

RealtimeService::RealtimeService(ServiceSimulator& simulator)
    : m_simulator(simulator)
    , m_state(std::make_unique<State>())
{
    // Each upgrade gets a Connection enrolled in the shared outbox account, served by a coroutine
    // on the link's executor.
    simulator.addUpgradeHandler("/app/:key", [this](tcp::socket socket, WebSocketLink::Request request) {
        auto connection = std::make_shared<Connection>(std::move(socket), m_state->outboxes);
        m_state->outboxes->enroll(connection);
        // The lambda captures nothing and takes everything as parameters, because a coroutine's
        // captures are not copied into its frame while its parameters are; the shared_ptr in the
        // frame keeps the connection alive until the coroutine ends.
        auto serve = [](RealtimeService* service, std::shared_ptr<Connection> connection, WebSocketLink::Request request) -> asio::awaitable<void> {
            auto& state = *service->m_state;
            // Counts refused upgrades too.
            ++state.upgradeAttempts;
            try {
                if (state.refuseConnections) {
                    // A refused connection never receives a socket id and never enters the
                    // connections map.
                    co_await connection->link.refuse(request);
                    connection->drop();
                    co_return;
                }
                std::string target(request.target());
                auto question = target.find('?');
                auto path = target.substr(0, question);
                // The key is the last path segment: "/app/abc?protocol=7" gives the key "abc" and
                // the protocol "7".
                std::string key = path.substr(path.rfind('/') + 1);
                std::optional<std::string> protocol;
                if (question != std::string::npos) {
                    // The first protocol field wins.
                    for (auto& [name, value] : parseFormFields(std::string_view(target).substr(question + 1))) {
                        if (name == "protocol") {
                            protocol = value;
                            break;
                        }
                    }
                }
                // The handshake completes before the key and version checks, so those refusals
                // come as an error message and a close frame, not as an HTTP status.
                co_await connection->link.accept(request, kReadLimit);
                connection->open = true;
                connection->socketId = randomSocketId();
                ++state.accepted;
                state.connections[connection->socketId] = connection;
                // Refusals as the hosted service gives them: "pusher:error" with the code, then a
                // close frame with the same code.
                auto refuse = [&](int code, const std::string& why) {
                    connection->send(errorMessage(why, code));
                    connection->closeWith(code, why);
                };
                // Checked in order: the key (4001), a missing protocol (4008), non-digits such as
                // "v7" (4006), then any version other than "7", such as "8" (4007).
                bool digits = protocol && !protocol->empty() && std::all_of(protocol->begin(), protocol->end(), [](char c) { return c >= '0' && c <= '9'; });
                if (key != state.key) {
                    refuse(4001, "Application does not exist");
                } else if (!protocol) {
                    refuse(4008, "No protocol version supplied");
                } else if (!digits) {
                    refuse(4006, "Invalid version string format");
                } else if (*protocol != "7") {
                    refuse(4007, "Unsupported protocol version");
                } else {
                    connection->send(message("pusher:connection_established", std::nullopt,
                        Json { { "socket_id", connection->socketId }, { "activity_timeout", secondsJson(state.activityTimeout) } }));
                    // Marks the connection as active, so the first ping is due a full interval
                    // after it is established.
                    connection->heard();
                    state.watchIdle(connection);
                    if (state.closeAtOnce)
                        refuse(*state.closeAtOnce, "Closed at once");
                }
                // Refused connections also stay in this loop; their messages are still recorded
                // while the close completes, and the loop ends only when read() throws.
                for (;;) {
                    auto text = co_await connection->link.read();
                    service->handleMessage(*connection, text);
                    service->m_simulator.noteActivity();
                }
            } catch (const std::exception&) {
                // A closed or broken connection, or a message over the read limit (close 1009).
            }
            // Only close frames from the peer are recorded; peerCloseCode() returns 0 otherwise.
            if (auto code = connection->link.peerCloseCode())
                state.rememberClose(code);
            // Done first, so sends to this connection during the cleanup below are dropped.
            connection->finish();
            service->connectionClosed(*connection);
            service->m_simulator.noteActivity();
        };
        asio::co_spawn(connection->link.executor(), serve(this, connection, std::move(request)), asio::detached);
    });
    registerAuthorizationRoute();
    simulator.store().addTransactionListener([this](const Transaction& transaction) { transactionCreated(transaction); });
}

RealtimeService::~RealtimeService() = default;

void RealtimeService::runOnServiceThread(const std::function<void()>& fn) const
{
    m_simulator.runOnServerThread(fn);
}

void RealtimeService::runAfter(std::chrono::milliseconds delay, std::function<void()> fn)
{
    m_simulator.runAfter(delay, std::move(fn));
}

void RealtimeService::setApp(std::string key, std::string secret)
{
    runOnServiceThread([&] {
        m_state->key = std::move(key);
        m_state->secret = std::move(secret);
    });
}

std::string RealtimeService::appKey() const
{
    std::string key;
    runOnServiceThread([&] { key = m_state->key; });
    return key;
}

std::string RealtimeService::appSecret() const
{
    std::string secret;
    runOnServiceThread([&] { secret = m_state->secret; });
    return secret;
}

void RealtimeService::setActivityTimeout(double seconds)
{
    runOnServiceThread([&] { m_state->activityTimeout = seconds; });
}

void RealtimeService::setIdleTimeouts(std::chrono::milliseconds pingAfter, std::chrono::milliseconds closeAfter)
{
    runOnServiceThread([&] {
        m_state->pingAfter = pingAfter;
        m_state->closeAfter = closeAfter;
    });
}

// Messages and client events are trimmed at once; close codes are trimmed to the new limit at the
// next rememberClose.
void RealtimeService::setRecordLimit(size_t limit)
{
    runOnServiceThread([&] {
        auto& state = *m_state;
        state.recordLimit = limit;
        while (state.messages.size() > limit) {
            state.messageBytes -= state.messages.front().text.size();
            state.messages.pop_front();
        }
        while (state.clientEvents.size() > limit)
            state.clientEvents.pop_front();
    });
}

size_t RealtimeService::channelCount() const
{
    size_t count = 0;
    runOnServiceThread([&] { count = m_state->channels.size(); });
    return count;
}

// A private io_context supplies an unconnected socket whose link is never opened, so every reply
// stays queued and is returned. The fixed socket id "1.1" is registered, and the connection is
// cleaned out of the channels and the map before returning.
std::vector<std::string> RealtimeService::answerMessagesForTesting(const std::vector<std::string>& texts)
{
    asio::io_context io;
    auto connection = std::make_shared<Connection>(tcp::socket(io), m_state->outboxes);
    connection->socketId = "1.1";
    runOnServiceThread([&] {
        m_state->connections[connection->socketId] = connection;
        for (auto& text : texts)
            handleMessage(*connection, text);
        // Set before connectionClosed, so the replies already queued are all that is returned.
        connection->finished = true;
        connectionClosed(*connection);
    });
    return connection->queued();
}

void RealtimeService::setDoctorScript(const DoctorScript& script)
{
    runOnServiceThread([&] { m_state->script = script; });
}

DoctorScript RealtimeService::doctorScript() const
{
    DoctorScript script;
    runOnServiceThread([&] { script = m_state->script; });
    return script;
}

std::shared_ptr<ScriptedDoctor> RealtimeService::doctorForTransaction(long transactionId) const
{
    std::shared_ptr<ScriptedDoctor> doctor;
    runOnServiceThread([&] {
        auto it = m_state->doctors.find(transactionId);
        if (it != m_state->doctors.end())
            doctor = it->second;
    });
    return doctor;
}

// When several doctors share the channel, the one with the highest transaction id wins, since the
// map is iterated in id order.
std::shared_ptr<ScriptedDoctor> RealtimeService::doctorForChannel(const std::string& channel) const
{
    std::shared_ptr<ScriptedDoctor> doctor;
    runOnServiceThread([&] {
        for (auto& [id, d] : m_state->doctors) {
            if (d->channel() == channel)
                doctor = d;
        }
    });
    return doctor;
}

unsigned RealtimeService::upgradeAttempts() const
{
    unsigned count = 0;
    runOnServiceThread([&] { count = m_state->upgradeAttempts; });
    return count;
}

unsigned RealtimeService::connectionsAccepted() const
{
    unsigned count = 0;
    runOnServiceThread([&] { count = m_state->accepted; });
    return count;
}

// Counts connections between the handshake and the end of their read loop.
size_t RealtimeService::openConnectionCount() const
{
    size_t count = 0;
    runOnServiceThread([&] {
        for (auto& [id, weak] : m_state->connections) {
            if (auto c = weak.lock(); c && !c->finished)
                ++count;
        }
    });
    return count;
}

std::vector<int> RealtimeService::closeCodesHeard() const
{
    std::vector<int> codes;
    runOnServiceThread([&] { codes.assign(m_state->closeCodes.begin(), m_state->closeCodes.end()); });
    return codes;
}

std::vector<RealtimeMessage> RealtimeService::receivedMessages() const
{
    std::vector<RealtimeMessage> messages;
    runOnServiceThread([&] { messages.assign(m_state->messages.begin(), m_state->messages.end()); });
    return messages;
}

std::vector<RealtimeMessage> RealtimeService::receivedMessages(const std::string& event) const
{
    auto all = receivedMessages();
    std::erase_if(all, [&](auto& m) { return m.event != event; });
    return all;
}

std::vector<RealtimeClientEvent> RealtimeService::clientEvents() const
{
    std::vector<RealtimeClientEvent> events;
    runOnServiceThread([&] { events.assign(m_state->clientEvents.begin(), m_state->clientEvents.end()); });
    return events;
}

std::vector<RealtimeMember> RealtimeService::members(const std::string& channel) const
{
    std::vector<RealtimeMember> members;
    runOnServiceThread([&] { members = m_state->members(channel); });
    return members;
}

std::vector<std::string> RealtimeService::subscribers(const std::string& channel) const
{
    std::vector<std::string> sockets;
    runOnServiceThread([&] {
        auto it = m_state->channels.find(channel);
        if (it == m_state->channels.end())
            return;
        for (auto& [socketId, member] : it->second.sockets)
            sockets.push_back(socketId);
    });
    return sockets;
}

// Resets the records and counters, but leaves channels, connections and doctors as they are.
void RealtimeService::clearRecords()
{
    runOnServiceThread([&] {
        m_state->messages.clear();
        m_state->messageBytes = 0;
        m_state->clientEvents.clear();
        m_state->closeCodes.clear();
        m_state->upgradeAttempts = 0;
        m_state->accepted = 0;
    });
}

// No close frame is sent; each read loop then fails and cleans up its connection.
void RealtimeService::dropConnections()
{
    runOnServiceThread([&] {
        for (auto& [id, weak] : m_state->connections) {
            if (auto c = weak.lock())
                c->drop();
        }
    });
}

void RealtimeService::closeConnections(int code, const std::string& text)
{
    runOnServiceThread([&] {
        for (auto& [id, weak] : m_state->connections) {
            if (auto c = weak.lock()) {
                c->send(errorMessage(text, code));
                c->closeWith(code, text);
            }
        }
    });
}

void RealtimeService::setRefuseConnections(bool refuse)
{
    runOnServiceThread([&] { m_state->refuseConnections = refuse; });
}

void RealtimeService::setCloseAtOnce(std::optional<int> code)
{
    runOnServiceThread([&] { m_state->closeAtOnce = code; });
}

void RealtimeService::setIgnorePings(bool ignore)
{
    runOnServiceThread([&] { m_state->ignorePings = ignore; });
}

void RealtimeService::setRejectSubscriptions(bool reject)
{
    runOnServiceThread([&] { m_state->rejectSubscriptions = reject; });
}

// Sent without setting awaitingPong, so an unanswered ping sent here never leads to a 4201 close.
void RealtimeService::sendPings()
{
    runOnServiceThread([&] {
        for (auto& [id, weak] : m_state->connections) {
            if (auto c = weak.lock())
                c->send(message("pusher:ping", std::nullopt, Json::object()));
        }
    });
}

// A user id already among the channel's virtual members is ignored. The arrival is announced only
// when no subscriber already holds that user id. operator[] creates the channel if needed.
void RealtimeService::join(const std::string& channel, VirtualMember member)
{
    runOnServiceThread([&] {
        auto& state = *m_state;
        auto& virtuals = state.channels[channel].virtuals;
        if (std::any_of(virtuals.begin(), virtuals.end(), [&](auto& v) { return v.member.userId == member.member.userId; }))
            return;
        bool isNew = !state.hasMember(channel, member.member.userId);
        auto added = member.member;
        virtuals.push_back(std::move(member));
        if (isNew)
            state.memberAdded(channel, added, {});
    });
}

void RealtimeService::leave(const std::string& channel, const std::string& userId)
{
    runOnServiceThread([&] {
        auto& state = *m_state;
        auto it = state.channels.find(channel);
        if (it == state.channels.end())
            return;
        auto& virtuals = it->second.virtuals;
        auto entry = std::find_if(virtuals.begin(), virtuals.end(), [&](auto& v) { return v.member.userId == userId; });
        if (entry == virtuals.end())
            return;
        auto member = entry->member;
        virtuals.erase(entry);
        if (!state.hasMember(channel, userId))
            state.memberRemoved(channel, member);
        state.forgetIfEmpty(channel);
    });
}

// Recorded without a socket id and sent to every subscriber; virtual members other than fromUserId
// get the event too. A channel without subscribers only records the event.
void RealtimeService::trigger(const std::string& channel, const std::string& fromUserId, const std::string& event, const Json& data)
{
    runOnServiceThread([&] {
        auto& state = *m_state;
        state.remember(RealtimeClientEvent { channel, event, data, fromUserId, std::nullopt });
        state.broadcast(channel, message(event, channel, data, fromUserId));
        for (auto& v : state.virtualsOf(channel)) {
            if (v.member.userId != fromUserId && v.onEvent)
                v.onEvent({ channel, event, data, fromUserId, std::nullopt });
        }
    });
}

void RealtimeService::handleMessage(Connection& connection, const std::string& text)
{
    auto& state = *m_state;
    // Read before heard() clears it.
    bool answersPing = connection.awaitingPong;
    connection.heard();
    // The next ping is due a full interval after this answer, not after the wait for it ends.
    if (answersPing)
        state.watchIdle(connection.shared_from_this());
    auto inbound = state.read(connection, text);
    if (!inbound)
        return;
    const auto& event = inbound->record.event;
    if (event == "pusher:ping")
        state.answerPing(connection);
    else if (event == "pusher:subscribe")
        state.subscribe(connection, inbound->payload);
    else if (event == "pusher:unsubscribe")
        state.unsubscribe(connection, inbound->payload);
    else if (event.starts_with("client-"))
        state.relayClientEvent(connection, *inbound);
    // "pusher:pong", and anything else, only counts as activity.
}

void RealtimeService::connectionClosed(Connection& connection)
{
    auto& state = *m_state;
    // Copied because removeSubscription erases from connection.channels while the loop runs.
    auto channels = connection.channels;
    for (auto& channel : channels)
        state.removeSubscription(connection, channel);
    state.connections.erase(connection.socketId);
    state.outboxes->trimIfDrained();
}

void RealtimeService::setOutboxLimits(size_t perConnection, size_t total, std::chrono::milliseconds linger)
{
    runOnServiceThread([&] {
        m_state->outboxes->perConnection = perConnection;
        m_state->outboxes->setTotal(total);
        m_state->outboxes->linger = linger;
    });
}

size_t RealtimeService::queuedBytes() const
{
    size_t queued = 0;
    runOnServiceThread([&] { queued = m_state->outboxes->queued(); });
    return queued;
}

size_t RealtimeService::peakQueuedBytes() const
{
    size_t peak = 0;
    runOnServiceThread([&] { peak = m_state->outboxes->peak(); });
    return peak;
}

void RealtimeService::registerAuthorizationRoute()
{
    // Checks run in order: token (401), any customer_id query item differing from the customer's
    // id (403), malformed socket_id or channel (400), then a channel belonging to another
    // customer's transaction (403).
    m_simulator.addRoute("POST", "/pusher/auth", Access::Open, [this](Request& request) {
        auto authorization = request.header("Authorization");
        auto token = authorization ? ServiceSimulator::tokenFrom(*authorization) : std::nullopt;
        auto customer = token ? m_simulator.store().customerWithToken(*token) : std::nullopt;
        if (!customer)
            return Response::error(401, "Not authorized");
        for (auto& [name, value] : request.queryItems) {
            if (name == "customer_id" && value != std::to_string(customer->id))
                return Response::error(403, "Forbidden");
        }
        auto form = formFieldMap(request.body, RepeatedField::KeepFirst);
        auto socketId = form["socket_id"];
        auto channel = form["channel_name"];
        // The socket id must have a dot and only digits and dots: "123.456" passes, while "123"
        // and "1.a" get 400.
        bool wellFormedSocket = socketId.find('.') != std::string::npos
            && std::all_of(socketId.begin(), socketId.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
        if (!wellFormedSocket || !isPrivateOrPresence(channel) || !isValidChannelName(channel))
            return Response::error(400, "Invalid socket_id or channel_name");
        // A call's channel belongs to the customer who requested the call; a name shaped like a
        // call's channel that no call has yet belongs to nobody (the next call's, perhaps).
        bool foreign = m_simulator.store().withData([&](StoreData& data) {
            for (auto& [id, transaction] : data.transactions) {
                if (transaction.channelName == channel)
                    return transaction.customerId != customer->id;
            }
            return isTransactionChannel(channel);
        });
        if (foreign)
            return Response::error(403, "Forbidden");
        std::string key, secret;
        runOnServiceThread([&] {
            key = m_state->key;
            secret = m_state->secret;
        });
        Json answer = Json::object();
        if (channel.starts_with("presence-")) {
            std::string name;
            // The name joins first and last names with a space, skipping missing or empty ones:
            // only a last_name "Lee" gives "Lee".
            for (auto field : { "first_name", "last_name" }) {
                auto it = customer->attributes.find(field);
                if (it != customer->attributes.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
                    name += (name.empty() ? "" : " ") + it->get<std::string>();
            }
            Json channelData = { { "user_id", std::to_string(customer->id) }, { "user_info", { { "name", name }, { "role", "patient" } } } };
            // The signed text is the exact text returned as channel_data, so a client that sends
            // it back unchanged passes verification in subscribe.
            auto text = channelData.dump();
            answer["auth"] = channelAuthorization(key, secret, socketId, channel, text);
            answer["channel_data"] = text;
        } else {
            answer["auth"] = channelAuthorization(key, secret, socketId, channel);
        }
        return Response::json(200, answer);
    });
}

// Uses the transaction's doctor, or the store's default when it is null. The user id is "doctor-"
// plus the doctor's id (7 gives "doctor-7"), or plus the transaction id when the doctor has no
// usable id. The doctor is created and registered on the service thread, and join() is called
// after that, outside it.
void RealtimeService::transactionCreated(const Transaction& transaction)
{
    Json doctor = transaction.doctor;
    if (doctor.is_null())
        doctor = m_simulator.store().withData([](StoreData& data) { return data.doctor; });
    Json fields = {
        { "id", transaction.id },
        { "session_id", transaction.sessionId },
        { "dr_token", transaction.doctorToken },
        { "doctor", doctor },
    };
    std::string userId = "doctor-";
    if (doctor.is_object() && doctor.contains("id") && userIdText(doctor["id"]))
        userId += *userIdText(doctor["id"]);
    else
        userId += std::to_string(transaction.id);
    Json info = { { "role", "doctor" } };
    if (doctor.is_object() && doctor.contains("name"))
        info["name"] = doctor["name"];
    std::shared_ptr<ScriptedDoctor> scripted;
    runOnServiceThread([&] {
        scripted = std::make_shared<ScriptedDoctor>(*this, transaction.id, transaction.channelName, RealtimeMember { userId, info }, fields, m_state->script,
            &m_simulator.video());
        m_state->doctors[transaction.id] = scripted;
    });
    scripted->join();
}

}
