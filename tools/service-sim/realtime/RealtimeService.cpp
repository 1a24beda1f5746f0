#include "realtime/RealtimeService.h"

#include "FormEncoding.h"
#include "ServiceSimulator.h"
#include "realtime/ChannelSignature.h"
#include "realtime/ScriptedDoctor.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <deque>
#include <future>
#include <openssl/rand.h>

namespace servicesim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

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

std::optional<std::string> userIdText(const Json& value)
{
    if (value.is_string() && !value.get_ref<const std::string&>().empty())
        return value.get<std::string>();
    if (value.is_number_integer())
        return std::to_string(value.get<long long>());
    return std::nullopt;
}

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

}

// One WebSocket connection of a client. Lives on the simulator's thread; its read loop and the
// handlers of its writes keep it alive.
class RealtimeService::Connection : public std::enable_shared_from_this<Connection> {
public:
    explicit Connection(tcp::socket socket)
        : ws(beast::tcp_stream(std::move(socket)))
    {
    }

    void send(std::string text)
    {
        if (finished || closeCode)
            return;
        outbox.push_back(std::move(text));
        if (open && !writing)
            writeNext();
    }

    // Sends what is queued, then a close frame with the code.
    void closeWith(int code, std::string reason)
    {
        if (finished || closeCode)
            return;
        closeCode = code;
        closeReason = std::move(reason);
        if (!writing)
            closeNow();
    }

    void drop()
    {
        if (finished)
            return;
        beast::error_code ignored;
        beast::get_lowest_layer(ws).socket().shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).socket().close(ignored);
    }

    websocket::stream<beast::tcp_stream> ws;
    std::string socketId;
    std::vector<std::string> channels;
    bool open { false };
    bool finished { false };

private:
    void writeNext()
    {
        writing = true;
        ws.text(true);
        ws.async_write(asio::buffer(outbox.front()), [self = shared_from_this()](beast::error_code ec, size_t) {
            self->writing = false;
            if (ec)
                return;
            self->outbox.pop_front();
            if (!self->outbox.empty())
                self->writeNext();
            else if (self->closeCode)
                self->closeNow();
        });
    }

    void closeNow()
    {
        websocket::close_reason why(static_cast<websocket::close_code>(*closeCode), closeReason);
        ws.async_close(why, [self = shared_from_this()](beast::error_code ec) {
            if (ec)
                self->drop();
        });
    }

    std::deque<std::string> outbox;
    bool writing { false };
    std::optional<int> closeCode;
    std::string closeReason;
};

struct RealtimeService::State {
    std::string key { DefaultAppKey };
    std::string secret { DefaultAppSecret };
    int activityTimeout { 120 };
    DoctorScript script;
    bool refuseConnections { false };
    bool ignorePings { false };
    bool rejectSubscriptions { false };

    unsigned upgradeAttempts { 0 };
    unsigned accepted { 0 };
    std::map<std::string, std::weak_ptr<Connection>> connections;

    struct ChannelState {
        // Subscribed connections in the order they subscribed, with their presence member.
        std::vector<std::pair<std::string, std::optional<RealtimeMember>>> sockets;
        std::vector<VirtualMember> virtuals;
    };
    std::map<std::string, ChannelState> channels;

    std::vector<RealtimeMessage> messages;
    std::vector<RealtimeClientEvent> clientEvents;
    std::map<long, std::shared_ptr<ScriptedDoctor>> doctors;

    std::shared_ptr<Connection> connection(const std::string& socketId) const
    {
        auto it = connections.find(socketId);
        return it == connections.end() ? nullptr : it->second.lock();
    }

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

    // Sends to every connection subscribed to the channel except `except`.
    void broadcast(const std::string& channel, const std::string& text, const std::string& except = {})
    {
        auto it = channels.find(channel);
        if (it == channels.end())
            return;
        for (auto& [socketId, member] : it->second.sockets) {
            if (socketId == except)
                continue;
            if (auto c = connection(socketId))
                c->send(text);
        }
    }

    void memberAdded(const std::string& channel, const RealtimeMember& member, const std::string& exceptSocket)
    {
        broadcast(channel, message("pusher_internal:member_added", channel, Json { { "user_id", member.userId }, { "user_info", member.userInfo } }), exceptSocket);
        auto virtuals = channels[channel].virtuals;
        for (auto& v : virtuals) {
            if (v.member.userId != member.userId && v.on_member_added)
                v.on_member_added(member);
        }
    }

    void memberRemoved(const std::string& channel, const RealtimeMember& member)
    {
        broadcast(channel, message("pusher_internal:member_removed", channel, Json { { "user_id", member.userId } }));
        auto virtuals = channels[channel].virtuals;
        for (auto& v : virtuals) {
            if (v.member.userId != member.userId && v.on_member_removed)
                v.on_member_removed(member);
        }
    }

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
        std::erase(connection.channels, channel);
        if (member && !hasMember(channel, member->userId))
            memberRemoved(channel, *member);
    }
};

RealtimeService::RealtimeService(ServiceSimulator& simulator)
    : m_simulator(simulator)
    , m_state(std::make_unique<State>())
{
    simulator.addUpgradeHandler("/app/:key", [this](tcp::socket socket, http::request<http::string_body> request) {
        auto connection = std::make_shared<Connection>(std::move(socket));
        auto serve = [](RealtimeService* service, std::shared_ptr<Connection> connection, http::request<http::string_body> request) -> asio::awaitable<void> {
            auto& state = *service->m_state;
            ++state.upgradeAttempts;
            try {
                if (state.refuseConnections) {
                    http::response<http::string_body> refusal { http::status::service_unavailable, request.version() };
                    refusal.set(http::field::content_type, "text/plain");
                    refusal.body() = "Service unavailable";
                    refusal.keep_alive(false);
                    refusal.prepare_payload();
                    co_await http::async_write(connection->ws.next_layer(), refusal, asio::use_awaitable);
                    connection->drop();
                    co_return;
                }
                std::string target(request.target());
                auto question = target.find('?');
                auto path = target.substr(0, question);
                std::string key = path.substr(path.rfind('/') + 1);
                std::string protocol;
                if (question != std::string::npos)
                    protocol = formFieldMap(std::string_view(target).substr(question + 1), RepeatedField::KeepFirst)["protocol"];
                connection->ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
                co_await connection->ws.async_accept(request, asio::use_awaitable);
                connection->open = true;
                connection->socketId = randomSocketId();
                ++state.accepted;
                state.connections[connection->socketId] = connection;
                if (key != state.key) {
                    connection->send(message("pusher:error", std::nullopt, Json { { "message", "Application does not exist" }, { "code", 4001 } }));
                    connection->closeWith(4001, "Application does not exist");
                } else if (protocol != "7") {
                    connection->send(message("pusher:error", std::nullopt, Json { { "message", "Unsupported protocol version" }, { "code", 4007 } }));
                    connection->closeWith(4007, "Unsupported protocol version");
                } else {
                    connection->send(message("pusher:connection_established", std::nullopt,
                        Json { { "socket_id", connection->socketId }, { "activity_timeout", state.activityTimeout } }));
                }
                for (;;) {
                    beast::flat_buffer buffer;
                    co_await connection->ws.async_read(buffer, asio::use_awaitable);
                    service->handleMessage(*connection, beast::buffers_to_string(buffer.data()));
                    service->m_simulator.noteActivity();
                }
            } catch (const boost::system::system_error&) {
            }
            connection->finished = true;
            service->connectionClosed(*connection);
        };
        asio::co_spawn(connection->ws.get_executor(), serve(this, connection, std::move(request)), asio::detached);
    });
    registerAuthorizationRoute();
    simulator.store().addTransactionListener([this](const Transaction& transaction) { transactionCreated(transaction); });
}

RealtimeService::~RealtimeService() = default;

void RealtimeService::runOnServiceThread(const std::function<void()>& fn) const
{
    if (!m_simulator.isRunning() || m_simulator.ioContext().get_executor().running_in_this_thread()) {
        fn();
        return;
    }
    std::promise<void> done;
    asio::post(m_simulator.ioContext(), [&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

void RealtimeService::runAfter(std::chrono::milliseconds delay, std::function<void()> fn)
{
    if (!m_simulator.isRunning())
        return;
    if (delay.count() <= 0) {
        asio::post(m_simulator.ioContext(), std::move(fn));
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(m_simulator.ioContext(), delay);
    timer->async_wait([timer, fn = std::move(fn)](beast::error_code ec) {
        if (!ec)
            fn();
    });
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

void RealtimeService::setActivityTimeout(int seconds)
{
    runOnServiceThread([&] { m_state->activityTimeout = seconds; });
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

std::vector<RealtimeMessage> RealtimeService::receivedMessages() const
{
    std::vector<RealtimeMessage> messages;
    runOnServiceThread([&] { messages = m_state->messages; });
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
    runOnServiceThread([&] { events = m_state->clientEvents; });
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

void RealtimeService::clearRecords()
{
    runOnServiceThread([&] {
        m_state->messages.clear();
        m_state->clientEvents.clear();
        m_state->upgradeAttempts = 0;
        m_state->accepted = 0;
    });
}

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
                c->send(message("pusher:error", std::nullopt, Json { { "message", text }, { "code", code } }));
                c->closeWith(code, text);
            }
        }
    });
}

void RealtimeService::setRefuseConnections(bool refuse)
{
    runOnServiceThread([&] { m_state->refuseConnections = refuse; });
}

void RealtimeService::setIgnorePings(bool ignore)
{
    runOnServiceThread([&] { m_state->ignorePings = ignore; });
}

void RealtimeService::setRejectSubscriptions(bool reject)
{
    runOnServiceThread([&] { m_state->rejectSubscriptions = reject; });
}

void RealtimeService::sendPings()
{
    runOnServiceThread([&] {
        for (auto& [id, weak] : m_state->connections) {
            if (auto c = weak.lock())
                c->send(message("pusher:ping", std::nullopt, Json::object()));
        }
    });
}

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
    });
}

void RealtimeService::trigger(const std::string& channel, const std::string& fromUserId, const std::string& event, const Json& data)
{
    runOnServiceThread([&] {
        auto& state = *m_state;
        state.clientEvents.push_back({ channel, event, data, fromUserId, std::nullopt });
        state.broadcast(channel, message(event, channel, data, fromUserId));
        auto it = state.channels.find(channel);
        if (it == state.channels.end())
            return;
        auto virtuals = it->second.virtuals;
        for (auto& v : virtuals) {
            if (v.member.userId != fromUserId && v.on_event)
                v.on_event({ channel, event, data, fromUserId, std::nullopt });
        }
    });
}

void RealtimeService::handleMessage(Connection& connection, const std::string& text)
{
    auto& state = *m_state;
    Json json = Json::parse(text, nullptr, false);
    auto sendError = [&](const std::string& text, Json code = nullptr) {
        connection.send(message("pusher:error", std::nullopt, Json { { "message", text }, { "code", code } }));
    };
    if (json.is_discarded() || !json.is_object() || !json.contains("event") || !json["event"].is_string()) {
        sendError("Unable to parse the message");
        return;
    }
    RealtimeMessage record;
    record.socketId = connection.socketId;
    record.event = json["event"].get<std::string>();
    if (json.contains("channel") && json["channel"].is_string())
        record.channel = json["channel"].get<std::string>();
    record.data = json.contains("data") ? json["data"] : Json();
    record.text = text;
    state.messages.push_back(record);

    const auto& event = record.event;
    // The protocol's own requests carry an object; accept their text form too.
    Json data = record.data;
    if (data.is_string()) {
        Json parsed = Json::parse(data.get<std::string>(), nullptr, false);
        if (!parsed.is_discarded())
            data = parsed;
    }

    if (event == "pusher:ping") {
        if (!state.ignorePings)
            connection.send(message("pusher:pong", std::nullopt, Json::object()));
        return;
    }
    if (event == "pusher:pong")
        return;
    if (event == "pusher:subscribe") {
        auto channelField = data.is_object() && data.contains("channel") && data["channel"].is_string() ? std::optional(data["channel"].get<std::string>()) : std::nullopt;
        if (!channelField || channelField->empty()) {
            sendError("A subscription needs a channel name");
            return;
        }
        const auto& channel = *channelField;
        if (std::find(connection.channels.begin(), connection.channels.end(), channel) != connection.channels.end()) {
            sendError("Existing subscription to channel " + channel);
            return;
        }
        std::optional<RealtimeMember> member;
        if (isPrivateOrPresence(channel)) {
            auto auth = data.contains("auth") && data["auth"].is_string() ? data["auth"].get<std::string>() : std::string();
            std::optional<std::string> channelData;
            if (data.contains("channel_data") && data["channel_data"].is_string())
                channelData = data["channel_data"].get<std::string>();
            bool presence = channel.starts_with("presence-");
            bool valid = !state.rejectSubscriptions
                && verifyChannelAuthorization(auth, state.key, state.secret, connection.socketId, channel, presence ? channelData : std::nullopt);
            std::string refusal = "Invalid signature";
            if (valid && presence) {
                Json parsed = channelData ? Json::parse(*channelData, nullptr, false) : Json();
                auto userId = parsed.is_object() && parsed.contains("user_id") ? userIdText(parsed["user_id"]) : std::nullopt;
                if (!userId) {
                    valid = false;
                    refusal = "Invalid channel_data: a user_id is required";
                } else {
                    member = RealtimeMember { *userId, parsed.contains("user_info") ? parsed["user_info"] : Json() };
                }
            }
            if (!valid) {
                connection.send(message("pusher:subscription_error", channel, Json { { "type", "AuthError" }, { "error", refusal }, { "status", 401 } }));
                return;
            }
        }
        bool isNewMember = member && !state.hasMember(channel, member->userId);
        state.channels[channel].sockets.emplace_back(connection.socketId, member);
        connection.channels.push_back(channel);
        Json succeeded = Json::object();
        if (member) {
            auto members = state.members(channel);
            Json ids = Json::array();
            Json hash = Json::object();
            for (auto& m : members) {
                ids.push_back(m.userId);
                hash[m.userId] = m.userInfo;
            }
            succeeded = Json { { "presence", { { "ids", ids }, { "hash", hash }, { "count", members.size() } } } };
        }
        connection.send(message("pusher_internal:subscription_succeeded", channel, succeeded));
        if (isNewMember)
            state.memberAdded(channel, *member, connection.socketId);
        return;
    }
    if (event == "pusher:unsubscribe") {
        if (data.is_object() && data.contains("channel") && data["channel"].is_string())
            state.removeSubscription(connection, data["channel"].get<std::string>());
        return;
    }
    if (event.starts_with("client-")) {
        if (!record.channel || !isPrivateOrPresence(*record.channel)) {
            sendError("Client event rejected - only supported on private and presence channels");
            return;
        }
        const auto& channel = *record.channel;
        auto& sockets = state.channels[channel].sockets;
        auto sender = std::find_if(sockets.begin(), sockets.end(), [&](auto& s) { return s.first == connection.socketId; });
        if (sender == sockets.end()) {
            sendError("Client event rejected - not subscribed to " + channel);
            return;
        }
        std::optional<std::string> userId;
        if (sender->second)
            userId = sender->second->userId;
        RealtimeClientEvent relayed { channel, event, data, userId, connection.socketId };
        state.clientEvents.push_back(relayed);
        state.broadcast(channel, message(event, channel, record.data, userId), connection.socketId);
        auto virtuals = state.channels[channel].virtuals;
        for (auto& v : virtuals) {
            if (v.on_event)
                v.on_event(relayed);
        }
        return;
    }
}

void RealtimeService::connectionClosed(Connection& connection)
{
    auto& state = *m_state;
    auto channels = connection.channels;
    for (auto& channel : channels)
        state.removeSubscription(connection, channel);
    state.connections.erase(connection.socketId);
}

void RealtimeService::registerAuthorizationRoute()
{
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
        bool wellFormedSocket = socketId.find('.') != std::string::npos
            && std::all_of(socketId.begin(), socketId.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
        if (!wellFormedSocket || !isPrivateOrPresence(channel))
            return Response::error(400, "Invalid socket_id or channel_name");
        // A call's channel belongs to the customer who requested the call.
        bool foreign = m_simulator.store().withData([&](StoreData& data) {
            for (auto& [id, transaction] : data.transactions) {
                if (transaction.channelName == channel)
                    return transaction.customerId != customer->id;
            }
            return false;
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
            for (auto field : { "first_name", "last_name" }) {
                auto it = customer->attributes.find(field);
                if (it != customer->attributes.end() && it->is_string() && !it->get_ref<const std::string&>().empty())
                    name += (name.empty() ? "" : " ") + it->get<std::string>();
            }
            Json channelData = { { "user_id", std::to_string(customer->id) }, { "user_info", { { "name", name }, { "role", "patient" } } } };
            auto text = channelData.dump();
            answer["auth"] = channelAuthorization(key, secret, socketId, channel, text);
            answer["channel_data"] = text;
        } else {
            answer["auth"] = channelAuthorization(key, secret, socketId, channel);
        }
        return Response::json(200, answer);
    });
}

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
        scripted = std::make_shared<ScriptedDoctor>(*this, transaction.id, transaction.channelName, RealtimeMember { userId, info }, fields, m_state->script);
        m_state->doctors[transaction.id] = scripted;
    });
    scripted->join();
}

}
