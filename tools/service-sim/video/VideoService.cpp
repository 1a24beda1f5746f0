/*
 * Simulates a video service on the simulator's WebSocket server. Clients upgrade at Path, then
 * send a connect message with a token signed by createSession or mintToken; after that they
 * publish, subscribe and receive synthetic media packets. State holds each session with its
 * participants and streams. Every change goes through add, publish, destroy or remove, which tell
 * the other participants through deliver or broadcast. A participant whose link is lost stays
 * suspended, holding its messages, until it resumes with its key or the resume window ends. The
 * public methods run their work on the simulator's thread and wait for it.
 */
#include "video/VideoService.h"

#include "OutboxBudget.h"
#include "ServiceSimulator.h"
#include "Store.h"
#include "Upgrade.h"
#include "WebSocketLink.h"
#include "video/VideoToken.h"

#include "Platform/foundation/JsonParsing.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <openssl/crypto.h>

#include <cmath>
#include <deque>
#include <future>
#include <map>

namespace servicesim {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The only "protocol" value a connect message is accepted with.
constexpr int ProtocolVersion = 1;
// Passed to accept as the largest message a client may send, in bytes.
constexpr std::size_t MaximumMessageSize = 64 * 1024;
// Passed to parseJson as the nesting limit of a client's message.
constexpr int MaximumDepth = 8;
constexpr std::size_t MaximumIdLength = 128;
constexpr std::size_t MaximumNameLength = 256;
// Bounds that keep the service's memory in check whatever a client does.
constexpr std::size_t MaximumStreamsPerParticipant = 8;
constexpr std::size_t MaximumSubscriptionsPerParticipant = 32;
// Messages a suspended participant may hold; the next one removes it from the session.
constexpr std::size_t MaximumHeldMessages = 256;
// Counts messages, not bytes, waiting on one socket; reaching it closes the socket as a reader
// that fell behind.
constexpr std::size_t MaximumOutbox = 1024;
// What all the sockets together may have queued for readers that fall behind (as the realtime
// service allows its connections).
constexpr std::size_t OutboxBudgetBytes = 16 << 20;
// The length of records and closeCodes; when one is full, the oldest entry goes first.
constexpr std::size_t MaximumRecords = 1000;
// The time an accepted socket has to be admitted by its connect message before it is dropped.
constexpr std::chrono::seconds HelloTimeout { 10 };

// Error codes of the protocol's "error" message (the client's session error codes).
constexpr int AuthorizationFailure = 1004;
constexpr int InvalidSessionId = 1005;
constexpr int ConnectionFailed = 1006;
constexpr int InvalidApiKey = 1007;
constexpr int ProtocolError = 1020;
constexpr int PublisherFailed = 1500;
constexpr int SubscriberFailed = 1600;
constexpr int SubscriberTimeout = 1542;

// A string field at most `maximum` bytes long. A missing, non-string or too long field gives
// nothing, and so does an empty one unless allowEmpty is set.
std::optional<std::string> textField(const Json& object, const char* key, std::size_t maximum, bool allowEmpty = false)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    auto& text = it->get_ref<const std::string&>();
    if (text.size() > maximum || (text.empty() && !allowEmpty))
        return std::nullopt;
    return text;
}

// An id of 1 to 128 printable ASCII characters without spaces. For example, "conn-1a" passes,
// while "a b" and any non-ASCII byte fail the 0x21 to 0x7e range.
std::optional<std::string> idField(const Json& object, const char* key)
{
    auto text = textField(object, key, MaximumIdLength);
    if (!text)
        return std::nullopt;
    for (unsigned char c : *text) {
        if (c < 0x21 || c > 0x7e)
            return std::nullopt;
    }
    return text;
}

// Only a real boolean counts; 0 or "true" give nothing.
std::optional<bool> flagField(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean())
        return std::nullopt;
    return it->get<bool>();
}

// Wall-clock milliseconds for creationTime. Unlike token times, this ignores the settable
// wallClock.
long long nowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string encode(const Json& message)
{
    // The replace handler writes invalid UTF-8 in client strings as U+FFFD instead of making dump
    // throw.
    return message.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string errorMessage(int code, const std::string& text)
{
    return encode(Json { { "type", "error" }, { "code", code }, { "message", text } });
}

// Different lengths fail at once. Equal lengths are compared with CRYPTO_memcmp, whose time does
// not depend on where the bytes differ.
bool sameSecret(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}

// One WebSocket of a client. Lives on the simulator's thread; its read loop and the handlers of
// its writes keep it alive (the service holds it weakly). What it queues counts against the
// service's outbox budget.
class VideoService::Socket : public std::enable_shared_from_this<Socket>, public OutboxBudget::Reader {
public:
    Socket(tcp::socket socket, std::shared_ptr<OutboxBudget> budget)
        : link(std::move(socket))
        , budget(std::move(budget))
    {
    }

    // Returns to the budget whatever the socket still counts, however it ended, so the shared
    // total stays exact.
    ~Socket() override { budget->remove(outboxBytes); }

    // Ignored once the socket is ending. The message is counted before anything else, so the
    // budget's enforce sees it; enforce may pick this very socket and drop it, and then nothing is
    // written. Writing starts only on an accepted socket with no write under way. A socket that
    // was never opened, as in answerMessagesForTesting, keeps everything in its outbox.
    void send(std::string text)
    {
        if (finished || closing || dropped)
            return;
        if (outbox.size() >= MaximumOutbox) {
            // A client that does not read is a lost link.
            closeSlow();
            return;
        }
        auto cost = costOf(text);
        outbox.push_back(std::move(text));
        outboxBytes += cost;
        budget->add(cost);
        if (budget->queued() > budget->total()) {
            budget->enforce();
            if (dropped)
                return;
        }
        if (open && !writing)
            writeNext();
    }

    // Sends what is queued, then a close frame with the code.
    void closeWith(int code, std::string reason)
    {
        // The close frame follows what is already queued: while a write is under way, writeNext's
        // handler calls closeNow once the outbox is empty. Later sends are ignored, which is why
        // refuse() queues its error before closing.
        if (finished || closing)
            return;
        closing = true;
        closeCode = code;
        closeReason = std::move(reason);
        if (!writing)
            closeNow();
    }

    void drop()
    {
        if (finished)
            return;
        // Marks the end as a lost link: socketClosed then suspends the participant instead of
        // removing it.
        dropped = true;
        link.drop();
    }

    // A reader that falls behind is a lost link: what waits for it is let go, and the memory with it.
    void closeSlow() override
    {
        if (finished || dropped)
            return;
        // Everything except a message being written is freed first; then memory is returned if the
        // whole budget has drained.
        releaseQueued();
        drop();
        budget->trimIfDrained();
    }

    size_t queuedBytes() const override { return outboxBytes; }
    // Tells the budget that the socket is already finished, closing or dropped.
    bool winding() const override { return finished || closing || dropped; }

    // The read loop ended: the socket takes nothing more and lets go of what it queued.
    void finish()
    {
        finished = true;
        releaseQueued();
    }

    // What waits unwritten, oldest first; answerMessagesForTesting reads the answers from here.
    std::vector<std::string> queued() const { return { outbox.begin(), outbox.end() }; }

    WebSocketLink link;
    bool open { false };
    bool finished { false };
    // Set by drop(): the end is a lost link, whatever the read loop saw.
    bool dropped { false };
    // Set when the participant's connection moved to another socket.
    bool replaced { false };
    std::string sessionId;
    std::string connectionId;

private:
    // What a queued message holds in memory: its text and the text's own record.
    static size_t costOf(const std::string& text) { return text.size() + sizeof(std::string); }

    // The front message stays in the outbox while it is written and is popped only after the write
    // succeeds, so its bytes are returned only then. A failed write leaves the queue as it is and
    // ends the chain of writes.
    void writeNext()
    {
        writing = true;
        link.write(outbox.front(), [self = shared_from_this()](boost::system::error_code ec) {
            self->writing = false;
            if (ec || self->outbox.empty())
                return;
            auto cost = costOf(self->outbox.front());
            self->outboxBytes -= cost;
            self->budget->remove(cost);
            self->outbox.pop_front();
            if (!self->outbox.empty())
                self->writeNext();
            else if (self->closing)
                self->closeNow();
        });
    }

    // Lets go of what waits to be written; a write under way still reads the first message (it
    // ends with an error once the socket is closed).
    void releaseQueued()
    {
        // For example, three queued messages while the first is being written keep one and release
        // two.
        auto kept = writing && !outbox.empty() ? 1 : 0;
        size_t released = 0;
        for (auto it = outbox.begin() + kept; it != outbox.end(); ++it)
            released += costOf(*it);
        outbox.erase(outbox.begin() + kept, outbox.end());
        outbox.shrink_to_fit();
        outboxBytes -= released;
        budget->remove(released);
    }

    void closeNow()
    {
        link.close(closeCode, closeReason, [self = shared_from_this()](boost::system::error_code ec) {
            // A close that fails ends as a dropped link.
            if (ec)
                self->drop();
        });
    }

    std::shared_ptr<OutboxBudget> budget;
    std::deque<std::string> outbox;
    size_t outboxBytes { 0 };
    bool writing { false };
    bool closing { false };
    int closeCode { 1000 };
    std::string closeReason;
};

struct VideoService::State {
    std::string apiKey { DefaultApiKey };
    // The service's own secret: tokens it signs are good only here.
    std::string secret { Store::randomHex(32) };
    std::chrono::milliseconds mediaInterval { DefaultMediaInterval };
    std::chrono::milliseconds resumeWindow { DefaultResumeWindow };
    std::chrono::seconds tokenLifetime { DefaultTokenLifetime };
    // The clock for minting and checking tokens only; setWallClock replaces it so expiry can be
    // tested.
    std::function<std::chrono::system_clock::time_point()> wallClock { [] { return std::chrono::system_clock::now(); } };
    bool refuseConnections { false };
    bool allowResume { true };
    // True while a media tick is pending, so that scheduleMedia keeps a single timer.
    bool mediaScheduled { false };
    // Shared with every socket, and each socket adds and removes its own bytes.
    std::shared_ptr<OutboxBudget> outboxes { std::make_shared<OutboxBudget>(OutboxBudgetBytes) };

    struct Participant {
        std::string connectionId;
        std::string data;
        long long creationTime { 0 };
        bool isVirtual { false };
        std::weak_ptr<Socket> socket;
        bool suspended { false };
        // Counts suspensions and resumes. A removal timer acts only if the count is still the one
        // it was set with.
        std::uint64_t suspension { 0 };
        // Sent in "connected" and required, together with the connection id, to resume; it stays
        // the same across resumes.
        std::string resumeKey;
        // Messages kept while suspended; they are sent after the resumed "connected".
        std::deque<std::string> held;
        // publisher id -> stream id; subscription id -> stream id
        std::map<std::string, std::string> publishers;
        std::map<std::string, std::string> subscriptions;
    };
    struct StreamState {
        std::string streamId;
        std::string name;
        std::string connectionId;
        std::string publisherId;
        long long creationTime { 0 };
        bool hasAudio { true };
        bool hasVideo { true };
        bool mediaFlowing { true };
        // Advances on every tick while media flows, including ticks whose packet is lost.
        std::uint64_t sequence { 0 };
        // Ticks still to skip; each skipped tick still advances sequence, so subscribers see a
        // gap.
        unsigned toLose { 0 };
        // The zero of the stream's media timestamps, on the steady clock.
        std::chrono::steady_clock::time_point started { std::chrono::steady_clock::now() };
    };
    struct SessionState {
        std::string sessionId;
        // In the order they joined.
        std::vector<Participant> participants;
        std::vector<StreamState> streams;

        // Linear lookups by id. The pointers they return stay valid only until the vector changes,
        // so callers look them up again after anything that can add or remove.
        Participant* participant(const std::string& id)
        {
            for (auto& p : participants) {
                if (p.connectionId == id)
                    return &p;
            }
            return nullptr;
        }
        StreamState* stream(const std::string& id)
        {
            for (auto& s : streams) {
                if (s.streamId == id)
                    return &s;
            }
            return nullptr;
        }
    };
    std::map<std::string, SessionState> sessions;

    unsigned accepted { 0 };
    std::uint64_t mediaPackets { 0 };
    // Weak, because a socket lives only as long as its read loop and its writes. Expired entries
    // are pruned on accept and on close.
    std::vector<std::weak_ptr<Socket>> sockets;
    std::deque<VideoMessage> records;
    std::deque<int> closeCodes;

    SessionState* session(const std::string& id)
    {
        auto it = sessions.find(id);
        return it == sessions.end() ? nullptr : &it->second;
    }

    // Sends to a participant: at once over its socket, or held while its link is suspended
    // (media is never held: it is lost). A suspended participant that would hold too much is
    // given up.
    void deliver(SessionState& session, Participant& participant, const std::string& text, bool media = false)
    {
        // A virtual participant receives nothing. A live socket that is not suspended gets the
        // text at once. A participant with no socket that is not suspended gets nothing. While
        // suspended, every message except media is held, and the 257th one removes the participant
        // instead.
        if (participant.isVirtual)
            return;
        if (auto socket = participant.socket.lock(); socket && !participant.suspended) {
            socket->send(text);
            return;
        }
        if (!participant.suspended || media)
            return;
        if (participant.held.size() >= MaximumHeldMessages) {
            remove(session, participant.connectionId);
            return;
        }
        participant.held.push_back(text);
    }

    void broadcast(SessionState& session, const std::string& text, const std::string& except = {})
    {
        // The ids are collected first because deliver can remove a participant and shift the
        // vector. Each id is then looked up again and skipped when gone.
        std::vector<std::string> ids;
        for (auto& p : session.participants) {
            if (p.connectionId != except)
                ids.push_back(p.connectionId);
        }
        for (auto& id : ids) {
            if (auto* p = session.participant(id))
                deliver(session, *p, text);
        }
    }

    static Json render(const Participant& p)
    {
        return Json { { "id", p.connectionId }, { "data", p.data }, { "creationTime", p.creationTime } };
    }

    static Json render(const StreamState& s)
    {
        return Json { { "id", s.streamId }, { "name", s.name }, { "connectionId", s.connectionId }, { "hasAudio", s.hasAudio },
            { "hasVideo", s.hasVideo }, { "creationTime", s.creationTime } };
    }

    // Whole seconds of the settable wall clock.
    long long secondsNow() const { return std::chrono::duration_cast<std::chrono::seconds>(wallClock().time_since_epoch()).count(); }

    // Valid from now for tokenLifetime. For example, a token minted at 1000 s with a 3600 s
    // lifetime is refused from 4600 s on.
    std::string mintToken(const std::string& sessionId, const std::string& data) const
    {
        auto now = secondsNow();
        return mintVideoToken(secret, { sessionId, data, now, now + tokenLifetime.count() });
    }

    Participant& add(SessionState& session, std::string data, bool isVirtual)
    {
        // Gets a fresh connection id and resume key. The others hear "connection.created" before
        // the caller gets the participant, which is looked up again by id because the broadcast
        // may have changed the vector.
        Participant p;
        p.connectionId = "conn-" + Store::randomHex(8);
        p.data = std::move(data);
        p.creationTime = nowMilliseconds();
        p.isVirtual = isVirtual;
        p.resumeKey = Store::randomHex(16);
        auto id = p.connectionId;
        auto rendered = render(p);
        session.participants.push_back(std::move(p));
        broadcast(session, encode(Json { { "type", "connection.created" }, { "connection", rendered } }), id);
        return *session.participant(id);
    }

    // The owner learns its stream id from "published" and the others hear "stream.created". The
    // publisherId is mapped to the stream so that unpublish and publisher.update can find it.
    std::string publish(SessionState& session, Participant& owner, const std::string& publisherId, const std::string& name, bool hasAudio, bool hasVideo)
    {
        StreamState stream;
        stream.streamId = "stream-" + Store::randomHex(8);
        stream.name = name;
        stream.connectionId = owner.connectionId;
        stream.publisherId = publisherId;
        stream.creationTime = nowMilliseconds();
        stream.hasAudio = hasAudio;
        stream.hasVideo = hasVideo;
        owner.publishers[publisherId] = stream.streamId;
        session.streams.push_back(stream);
        auto ownerId = owner.connectionId;
        if (!owner.isVirtual)
            deliver(session, owner, encode(Json { { "type", "published" }, { "publisherId", publisherId }, { "stream", render(stream) } }));
        broadcast(session, encode(Json { { "type", "stream.created" }, { "stream", render(stream) } }), ownerId);
        return stream.streamId;
    }

    // Ends a stream: subscriptions to it end, everyone else hears "stream.destroyed", its
    // publisher "unpublished" (unless `tellOwner` is false).
    void destroy(SessionState& session, std::string streamId, bool tellOwner = true)
    {
        auto* stream = session.stream(streamId);
        if (!stream)
            return;
        // A copy, because the erase below invalidates `stream`.
        auto removed = *stream;
        std::erase_if(session.streams, [&](auto& s) { return s.streamId == streamId; });
        // Subscribers get no message for their subscription; they learn of the end from
        // "stream.destroyed".
        for (auto& p : session.participants)
            std::erase_if(p.subscriptions, [&](auto& entry) { return entry.second == streamId; });
        if (auto* owner = session.participant(removed.connectionId)) {
            owner->publishers.erase(removed.publisherId);
            if (tellOwner)
                deliver(session, *owner, encode(Json { { "type", "unpublished" }, { "publisherId", removed.publisherId }, { "streamId", streamId } }));
        }
        broadcast(session, encode(Json { { "type", "stream.destroyed" }, { "streamId", streamId } }), removed.connectionId);
    }

    // A participant leaves: its streams end, then its connection; its socket is closed.
    void remove(SessionState& session, std::string connectionId)
    {
        auto* participant = session.participant(connectionId);
        if (!participant)
            return;
        std::vector<std::string> owned;
        for (auto& s : session.streams) {
            if (s.connectionId == connectionId)
                owned.push_back(s.streamId);
        }
        // The owner is not told about its streams here. The participant is looked up again because
        // those broadcasts may have removed others and moved it.
        for (auto& id : owned)
            destroy(session, id, false);
        participant = session.participant(connectionId);
        if (!participant)
            return;
        if (auto socket = participant->socket.lock())
            socket->closeWith(1000, "left the session");
        std::erase_if(session.participants, [&](auto& p) { return p.connectionId == connectionId; });
        broadcast(session, encode(Json { { "type", "connection.destroyed" }, { "connectionId", connectionId } }));
    }

    void record(const std::string& connectionId, const std::string& type, const Json& message)
    {
        if (records.size() >= MaximumRecords)
            records.pop_front();
        records.push_back({ connectionId, type, message });
    }

    // Media ticks go on while this is true.
    bool anySubscription() const
    {
        for (auto& [id, session] : sessions) {
            for (auto& p : session.participants) {
                if (!p.subscriptions.empty())
                    return true;
            }
        }
        return false;
    }
};

VideoService::VideoService(ServiceSimulator& simulator)
    : m_simulator(simulator)
    , m_state(std::make_unique<State>())
{
    // Each upgrade at Path gets a Socket and a coroutine on the link's executor, and the coroutine
    // keeps the socket alive for the whole connection.
    simulator.addUpgradeHandler(Path, [this](tcp::socket tcpSocket, WebSocketLink::Request request) {
        auto socket = std::make_shared<Socket>(std::move(tcpSocket), m_state->outboxes);
        auto serve = [](VideoService* service, std::shared_ptr<Socket> socket, WebSocketLink::Request request) -> asio::awaitable<void> {
            auto& state = *service->m_state;
            bool orderly = false;
            try {
                // A refused upgrade never reaches the read loop; the socket is dropped after the
                // refusal is sent.
                if (state.refuseConnections) {
                    co_await socket->link.refuse(request);
                    socket->drop();
                    co_return;
                }
                co_await socket->link.accept(request, MaximumMessageSize);
                socket->open = true;
                ++state.accepted;
                // Expired entries are pruned here so that the list does not grow with every
                // connection.
                std::erase_if(state.sockets, [](auto& weak) { return weak.expired(); });
                state.sockets.push_back(socket);
                state.outboxes->enroll(socket);
                // A client that does not say who it is in time is let go.
                std::weak_ptr<Socket> weak = socket;
                // Holds the socket weakly. A socket that is already admitted (its connection id is
                // set) or already gone is left alone.
                service->runAfter(HelloTimeout, [weak] {
                    if (auto s = weak.lock(); s && s->connectionId.empty())
                        s->drop();
                });
                for (;;) {
                    auto text = co_await socket->link.read();
                    try {
                        // An exception ends only this client: it is recorded as a failure and the
                        // socket is dropped, which makes socketClosed treat the end as a lost
                        // link.
                        service->handleMessage(*socket, text);
                    } catch (const std::exception& error) {
                        // Whatever a client sends, the service goes on; this client is let go.
                        state.record(socket->connectionId, "", Json(std::string("failure: ") + error.what()));
                        socket->drop();
                    }
                    service->m_simulator.noteActivity();
                }
            } catch (const boost::system::system_error& error) {
                // The loop ends only through a read error. Whether that error was a close
                // handshake decides between removing the participant and suspending it.
                orderly = WebSocketLink::isOrderlyClose(error.code());
            }
            // Only a nonzero close code from the client is kept, and only the latest
            // MaximumRecords of them.
            if (auto code = socket->link.peerCloseCode()) {
                state.closeCodes.push_back(code);
                if (state.closeCodes.size() > MaximumRecords)
                    state.closeCodes.pop_front();
            }
            // Finished first, so that the closeWith in remove() finds the socket finished and
            // queues nothing.
            socket->finish();
            service->socketClosed(*socket, orderly && !socket->dropped);
            service->m_simulator.noteActivity();
        };
        asio::co_spawn(socket->link.executor(), serve(this, socket, std::move(request)), asio::detached);
    });
}

VideoService::~VideoService() = default;

void VideoService::runOnServiceThread(const std::function<void()>& fn) const
{
    m_simulator.runOnServerThread(fn);
}

void VideoService::runAfter(std::chrono::milliseconds delay, std::function<void()> fn)
{
    m_simulator.runAfter(delay, std::move(fn));
}

void VideoService::setApiKey(std::string key)
{
    runOnServiceThread([&] { m_state->apiKey = std::move(key); });
}

std::string VideoService::apiKey() const
{
    std::string key;
    runOnServiceThread([&] { key = m_state->apiKey; });
    return key;
}

void VideoService::setMediaInterval(std::chrono::milliseconds interval)
{
    // Clamped to at least 1 ms, so 0 gives a tick every millisecond.
    runOnServiceThread([&] { m_state->mediaInterval = std::max(interval, std::chrono::milliseconds(1)); });
}

void VideoService::setResumeWindow(std::chrono::milliseconds window)
{
    // Applies to links lost from now on; a pending removal keeps the window it was set with.
    runOnServiceThread([&] { m_state->resumeWindow = window; });
}

void VideoService::setTokenLifetime(std::chrono::seconds lifetime)
{
    runOnServiceThread([&] { m_state->tokenLifetime = lifetime; });
}

void VideoService::setWallClock(std::function<std::chrono::system_clock::time_point()> now)
{
    // An empty function restores the system clock.
    runOnServiceThread([&] { m_state->wallClock = now ? std::move(now) : [] { return std::chrono::system_clock::now(); }; });
}

VideoCredentials VideoService::createSession(const std::string& data)
{
    VideoCredentials credentials;
    runOnServiceThread([&] {
        // The session id is "1_MX4sim-" followed by 12 random hex characters. The token carries
        // `data`, which becomes the connection data of whoever connects with it.
        auto id = "1_MX4sim-" + Store::randomHex(12);
        m_state->sessions[id].sessionId = id;
        credentials.sessionId = id;
        credentials.token = m_state->mintToken(id, data);
    });
    return credentials;
}

std::optional<std::string> VideoService::mintToken(const std::string& sessionId, const std::string& data)
{
    std::optional<std::string> token;
    runOnServiceThread([&] {
        // Nothing for an unknown session.
        if (m_state->session(sessionId))
            token = m_state->mintToken(sessionId, data);
    });
    return token;
}

bool VideoService::hasSession(const std::string& sessionId) const
{
    bool known = false;
    runOnServiceThread([&] { known = m_state->session(sessionId) != nullptr; });
    return known;
}

std::optional<std::string> VideoService::joinVirtual(const std::string& sessionId, const std::string& data)
{
    std::optional<std::string> id;
    runOnServiceThread([&] {
        // A participant without a socket; the others hear "connection.created". Nothing happens
        // when the session is unknown.
        if (auto* session = m_state->session(sessionId))
            id = m_state->add(*session, data, true).connectionId;
    });
    return id;
}

void VideoService::removeParticipant(const std::string& sessionId, const std::string& connectionId)
{
    runOnServiceThread([&] {
        if (auto* session = m_state->session(sessionId))
            m_state->remove(*session, connectionId);
    });
}

std::optional<std::string> VideoService::publishVirtual(const std::string& sessionId, const std::string& connectionId, const std::string& name)
{
    std::optional<std::string> streamId;
    runOnServiceThread([&] {
        auto* session = m_state->session(sessionId);
        auto* participant = session ? session->participant(connectionId) : nullptr;
        // Only virtual participants publish through here; a socket's participant publishes through
        // its own messages.
        if (!participant || !participant->isVirtual)
            return;
        auto publisherId = "virtual-" + Store::randomHex(4);
        streamId = m_state->publish(*session, *participant, publisherId, name, true, true);
    });
    return streamId;
}

void VideoService::destroyStream(const std::string& sessionId, const std::string& streamId)
{
    runOnServiceThread([&] {
        if (auto* session = m_state->session(sessionId))
            m_state->destroy(*session, streamId);
    });
}

void VideoService::setMediaFlowing(const std::string& sessionId, const std::string& streamId, bool flowing)
{
    // Sends no message; it only decides whether media ticks produce packets for the stream.
    runOnServiceThread([&] {
        auto* session = m_state->session(sessionId);
        if (auto* stream = session ? session->stream(streamId) : nullptr)
            stream->mediaFlowing = flowing;
    });
}

void VideoService::setVideoEnabled(const std::string& sessionId, const std::string& streamId, bool enabled)
{
    runOnServiceThread([&] {
        auto* session = m_state->session(sessionId);
        auto* stream = session ? session->stream(streamId) : nullptr;
        // Only a real change is announced to the others. Disabling also tells each subscription to
        // the stream; the pairs are collected first because deliver can remove participants.
        if (!stream || stream->hasVideo == enabled)
            return;
        stream->hasVideo = enabled;
        auto owner = stream->connectionId;
        m_state->broadcast(*session, encode(Json { { "type", "stream.changed" }, { "streamId", streamId }, { "hasVideo", enabled } }), owner);
        if (enabled)
            return;
        std::vector<std::pair<std::string, std::string>> subscribers;
        for (auto& p : session->participants) {
            for (auto& [subscriptionId, subscribed] : p.subscriptions) {
                if (subscribed == streamId)
                    subscribers.emplace_back(p.connectionId, subscriptionId);
            }
        }
        for (auto& [connectionId, subscriptionId] : subscribers) {
            if (auto* p = session->participant(connectionId))
                m_state->deliver(*session, *p, encode(Json { { "type", "subscriber.video_disabled" }, { "subscriptionId", subscriptionId }, { "reason", 1 } }));
        }
    });
}

void VideoService::loseMedia(const std::string& sessionId, const std::string& streamId, unsigned packets)
{
    runOnServiceThread([&] {
        auto* session = m_state->session(sessionId);
        // The counts add up. For example, loseMedia(3) when seq 10 was the last packet sent makes
        // subscribers see 10 and then 14.
        if (auto* stream = session ? session->stream(streamId) : nullptr)
            stream->toLose += packets;
    });
}

void VideoService::raiseSubscriberTimeout(const std::string& sessionId, const std::string& streamId)
{
    runOnServiceThread([&] {
        auto* session = m_state->session(sessionId);
        if (!session)
            return;
        std::vector<std::pair<std::string, std::string>> ended;
        for (auto& p : session->participants) {
            for (auto& [subscriptionId, subscribed] : p.subscriptions) {
                if (subscribed == streamId)
                    ended.emplace_back(p.connectionId, subscriptionId);
            }
        }
        for (auto& [connectionId, subscriptionId] : ended) {
            auto* p = session->participant(connectionId);
            if (!p)
                continue;
            // The subscription ends on the service's side before the error is sent, so no more
            // media comes for it.
            p->subscriptions.erase(subscriptionId);
            m_state->deliver(*session, *p, encode(Json { { "type", "subscriber.error" }, { "subscriptionId", subscriptionId }, { "code", SubscriberTimeout },
                { "message", "The stream's media did not arrive in time." } }));
        }
    });
}

void VideoService::failPublishers(const std::string& sessionId)
{
    runOnServiceThread([&] {
        auto* session = m_state->session(sessionId);
        if (!session)
            return;
        // Only the streams of participants with a socket fail. Each owner hears "publisher.error"
        // instead of "unpublished", and the others hear "stream.destroyed".
        std::vector<std::pair<std::string, std::string>> failed;
        for (auto& s : session->streams) {
            auto* owner = session->participant(s.connectionId);
            if (owner && !owner->isVirtual)
                failed.emplace_back(s.connectionId, s.streamId);
        }
        for (auto& [connectionId, streamId] : failed) {
            auto* stream = session->stream(streamId);
            auto* owner = session->participant(connectionId);
            if (!stream || !owner)
                continue;
            m_state->deliver(*session, *owner, encode(Json { { "type", "publisher.error" }, { "publisherId", stream->publisherId }, { "code", PublisherFailed },
                { "message", "The video service lost the published stream." } }));
            m_state->destroy(*session, streamId, false);
        }
    });
}

void VideoService::signal(const std::string& sessionId, const std::optional<std::string>& from, const std::string& type, const std::string& data)
{
    runOnServiceThread([&] {
        auto* session = m_state->session(sessionId);
        if (!session)
            return;
        // Broadcast to every participant, the sending connection included; "from" is null when no
        // connection is given.
        Json message { { "type", "signal" }, { "signalType", type }, { "data", data }, { "from", from ? Json(*from) : Json() } };
        m_state->broadcast(*session, encode(message));
    });
}

void VideoService::dropConnections()
{
    runOnServiceThread([&] {
        // The sockets end without a close frame, so while resume is allowed their participants are
        // suspended rather than removed.
        for (auto& weak : m_state->sockets) {
            if (auto socket = weak.lock())
                socket->drop();
        }
    });
}

void VideoService::setRefuseConnections(bool refuse)
{
    runOnServiceThread([&] { m_state->refuseConnections = refuse; });
}

void VideoService::setAllowResume(bool allow)
{
    runOnServiceThread([&] { m_state->allowResume = allow; });
}

std::vector<VideoParticipant> VideoService::participants(const std::string& sessionId) const
{
    std::vector<VideoParticipant> list;
    runOnServiceThread([&] {
        auto* session = m_state->session(sessionId);
        if (!session)
            return;
        for (auto& p : session->participants) {
            VideoParticipant participant { p.connectionId, p.data, p.isVirtual, p.suspended, {}, {} };
            participant.publishers.assign(p.publishers.begin(), p.publishers.end());
            participant.subscriptions.assign(p.subscriptions.begin(), p.subscriptions.end());
            list.push_back(std::move(participant));
        }
    });
    return list;
}

std::vector<VideoStreamInfo> VideoService::streams(const std::string& sessionId) const
{
    std::vector<VideoStreamInfo> list;
    runOnServiceThread([&] {
        auto* session = m_state->session(sessionId);
        if (!session)
            return;
        for (auto& s : session->streams)
            list.push_back({ s.streamId, s.name, s.connectionId, s.hasAudio, s.hasVideo, s.mediaFlowing, s.sequence });
    });
    return list;
}

std::vector<VideoMessage> VideoService::receivedMessages(const std::string& type) const
{
    std::vector<VideoMessage> list;
    runOnServiceThread([&] {
        for (auto& record : m_state->records) {
            // An empty type gives every record.
            if (type.empty() || record.type == type)
                list.push_back(record);
        }
    });
    return list;
}

unsigned VideoService::connectionsAccepted() const
{
    unsigned count = 0;
    runOnServiceThread([&] { count = m_state->accepted; });
    return count;
}

size_t VideoService::openConnectionCount() const
{
    size_t count = 0;
    runOnServiceThread([&] {
        for (auto& weak : m_state->sockets) {
            // Counts sockets whose read loop has not ended yet.
            if (auto s = weak.lock(); s && !s->finished)
                ++count;
        }
    });
    return count;
}

void VideoService::setOutboxBudget(size_t total)
{
    runOnServiceThread([&] { m_state->outboxes->setTotal(total); });
}

size_t VideoService::queuedBytes() const
{
    size_t queued = 0;
    runOnServiceThread([&] { queued = m_state->outboxes->queued(); });
    return queued;
}

size_t VideoService::peakQueuedBytes() const
{
    size_t peak = 0;
    runOnServiceThread([&] { peak = m_state->outboxes->peak(); });
    return peak;
}

unsigned VideoService::memoryReturns() const
{
    unsigned returns = 0;
    runOnServiceThread([&] { returns = m_state->outboxes->trims(); });
    return returns;
}

std::vector<int> VideoService::closeCodesHeard() const
{
    std::vector<int> codes;
    runOnServiceThread([&] { codes.assign(m_state->closeCodes.begin(), m_state->closeCodes.end()); });
    return codes;
}

std::uint64_t VideoService::mediaPacketsSent() const
{
    std::uint64_t count = 0;
    runOnServiceThread([&] { count = m_state->mediaPackets; });
    return count;
}

void VideoService::clearRecords()
{
    // Sessions and participants remain; only the records and counters start over.
    runOnServiceThread([&] {
        m_state->records.clear();
        m_state->closeCodes.clear();
        m_state->accepted = 0;
        m_state->mediaPackets = 0;
    });
}

namespace {

// A client's message as the records keep it: without credentials.
Json withoutCredentials(Json message)
{
    // The records keep the token and resume key replaced, while the message that is handled keeps
    // them.
    if (message.contains("token"))
        message["token"] = "(withheld)";
    if (message.contains("resume") && message["resume"].is_object() && message["resume"].contains("resumeKey"))
        message["resume"]["resumeKey"] = "(withheld)";
    return message;
}

}

// One message of a client, in steps: it is read and recorded; a socket's first message admits it
// (a new connection or a resumed one); every later message is a request of the connected
// participant, carried out by the step its type names (other types are only recorded).
class VideoService::MessageHandler {
public:
    MessageHandler(VideoService& service, Socket& socket)
        : m_service(service)
        , m_state(*service.m_state)
        , m_socket(socket)
    {
    }

    void handle(const std::string& text)
    {
        auto message = read(text);
        if (!message)
            return;
        // A socket's first message that can be read decides its admission, whatever its type.
        if (m_socket.connectionId.empty()) {
            admit(*message);
            return;
        }
        auto* session = m_state.session(m_socket.sessionId);
        auto* participant = session ? session->participant(m_socket.connectionId) : nullptr;
        // After admission a message counts only while its socket is still the participant's. A
        // socket replaced by a resume, or whose participant was removed, is ignored. Types not in
        // the table are only recorded.
        if (!participant || participant->socket.lock().get() != &m_socket)
            return;
        using Step = void (MessageHandler::*)(State::SessionState&, State::Participant&, const Json&);
        static constexpr std::pair<std::string_view, Step> steps[] = {
            { "publish", &MessageHandler::publish },
            { "unpublish", &MessageHandler::unpublish },
            { "publisher.update", &MessageHandler::updatePublisher },
            { "subscribe", &MessageHandler::subscribe },
            { "unsubscribe", &MessageHandler::unsubscribe },
        };
        // read() has already made sure that "type" is a string.
        const auto& type = (*message)["type"].get_ref<const std::string&>();
        for (auto& [name, step] : steps) {
            if (name == type) {
                (this->*step)(*session, *participant, *message);
                return;
            }
        }
    }

private:
    // The message as an object with a type, recorded; nothing when it cannot be read (a socket
    // not yet admitted is then refused).
    std::optional<Json> read(const std::string& text)
    {
        Json message = platform::foundation::parseJson(text, MaximumDepth).value_or(Json(Json::value_t::discarded));
        if (message.is_discarded() || !message.is_object() || !textField(message, "type", 64)) {
            // Unreadable text is recorded as its first 256 characters. Only a socket not yet
            // admitted is refused for it; an admitted one goes on.
            m_state.record(m_socket.connectionId, "", Json(text.substr(0, 256)));
            if (m_socket.connectionId.empty()) {
                m_socket.send(errorMessage(ProtocolError, "The message could not be read."));
                m_socket.closeWith(4001, "protocol error");
            }
            return std::nullopt;
        }
        m_state.record(m_socket.connectionId, message["type"].get<std::string>(), withoutCredentials(message));
        return message;
    }

    void refuse(int code, const std::string& why)
    {
        // The error is queued before the close frame, so the client reads why before the
        // connection ends.
        m_socket.send(errorMessage(code, why));
        m_socket.closeWith(4001, why);
    }

    // The first message says who connects; anything else is refused.
    void admit(const Json& message)
    {
        auto admitted = checkConnect(message);
        if (!admitted)
            return;
        auto& [session, data] = *admitted;
        if (auto resume = message.find("resume"); resume != message.end())
            resumeConnection(*session, *resume);
        else
            join(*session, data);
    }

    // A connect message of the protocol's version, with the service's API key, a session it knows
    // and a token of that session that has not expired: the session and the connection's data.
    std::optional<std::pair<State::SessionState*, std::string>> checkConnect(const Json& message)
    {
        // The checks run in this order: protocol, API key, session, token for that session, then
        // expiry. The first check that fails decides the error code.
        if (message["type"] != "connect" || !message.contains("protocol") || message["protocol"] != ProtocolVersion) {
            refuse(ProtocolError, "The first message must be a connect message of protocol version 1.");
            return std::nullopt;
        }
        auto apiKey = textField(message, "apiKey", MaximumIdLength);
        auto sessionId = textField(message, "sessionId", MaximumIdLength);
        auto token = textField(message, "token", 4096);
        if (!apiKey || !sameSecret(*apiKey, m_state.apiKey)) {
            refuse(InvalidApiKey, "Unknown API key.");
            return std::nullopt;
        }
        auto* session = sessionId ? m_state.session(*sessionId) : nullptr;
        if (!session) {
            refuse(InvalidSessionId, "Unknown session id.");
            return std::nullopt;
        }
        // The token must verify with this service's own secret and name the same session that the
        // message asks for.
        auto claims = token ? verifyVideoToken(m_state.secret, *token) : std::nullopt;
        if (!claims || claims->sessionId != *sessionId) {
            refuse(AuthorizationFailure, "Authorization failure: the token is not valid for this session.");
            return std::nullopt;
        }
        // Expired from expiresAt itself: with expiresAt 4600, a check at 4600 already fails.
        if (m_state.secondsNow() >= claims->expiresAt) {
            refuse(AuthorizationFailure, "Authorization failure: the token has expired.");
            return std::nullopt;
        }
        return std::pair { session, claims->data };
    }

    // A participant that lost its link takes its connection back with the key it was given; this
    // socket replaces any it still had, and what was held for it follows the answer.
    void resumeConnection(State::SessionState& session, const Json& resume)
    {
        auto connectionId = resume.is_object() ? idField(resume, "connectionId") : std::nullopt;
        auto key = resume.is_object() ? idField(resume, "resumeKey") : std::nullopt;
        auto* participant = connectionId ? session.participant(*connectionId) : nullptr;
        // Refused when resumes are off, when the connection is unknown or virtual, or when the key
        // is wrong.
        if (!m_state.allowResume || !participant || participant->isVirtual || !key || !sameSecret(*key, participant->resumeKey)) {
            refuse(ConnectionFailed, "The connection cannot be resumed.");
            return;
        }
        if (auto old = participant->socket.lock(); old && old.get() != &m_socket) {
            // Marked as replaced before it is dropped, so that its own socketClosed leaves the
            // participant alone.
            old->replaced = true;
            old->drop();
        }
        participant->suspended = false;
        // Bumping the count voids the removal timer that was set when the link was lost.
        ++participant->suspension;
        attach(session, *participant, true);
        // Held messages go after "connected", so the client knows its connection before hearing
        // them.
        auto held = std::move(participant->held);
        participant->held.clear();
        for (auto& text : held)
            m_socket.send(std::move(text));
    }

    void join(State::SessionState& session, const std::string& data)
    {
        attach(session, m_state.add(session, data, false), false);
    }

    // The participant's connection is this socket's; the answer tells it who else is in the
    // session and what they publish.
    void attach(State::SessionState& session, State::Participant& participant, bool resumed)
    {
        // Sessions are not told; only this socket's answer lists the other connections and
        // streams.
        participant.socket = m_socket.shared_from_this();
        m_socket.sessionId = session.sessionId;
        m_socket.connectionId = participant.connectionId;
        Json others = Json::array();
        Json streams = Json::array();
        for (auto& p : session.participants) {
            if (p.connectionId != participant.connectionId)
                others.push_back(State::render(p));
        }
        for (auto& s : session.streams) {
            if (s.connectionId != participant.connectionId)
                streams.push_back(State::render(s));
        }
        m_socket.send(encode(Json { { "type", "connected" }, { "resumed", resumed }, { "connection", State::render(participant) },
            { "resumeKey", participant.resumeKey }, { "connections", others }, { "streams", streams } }));
    }

    void publish(State::SessionState& session, State::Participant& participant, const Json& message)
    {
        auto publisherId = idField(message, "publisherId");
        auto name = textField(message, "name", MaximumNameLength, true);
        auto hasAudio = flagField(message, "hasAudio");
        auto hasVideo = flagField(message, "hasVideo");
        // A field that is invalid or a publisherId already in use is ignored without an answer; a
        // ninth stream gets "publisher.error".
        if (!publisherId || !name || !hasAudio || !hasVideo || participant.publishers.contains(*publisherId))
            return;
        if (participant.publishers.size() >= MaximumStreamsPerParticipant) {
            m_socket.send(encode(Json { { "type", "publisher.error" }, { "publisherId", *publisherId }, { "code", PublisherFailed },
                { "message", "Too many streams published on one connection." } }));
            return;
        }
        m_state.publish(session, participant, *publisherId, *name, *hasAudio, *hasVideo);
    }

    void unpublish(State::SessionState& session, State::Participant& participant, const Json& message)
    {
        auto publisherId = idField(message, "publisherId");
        auto it = publisherId ? participant.publishers.find(*publisherId) : participant.publishers.end();
        if (it != participant.publishers.end())
            m_state.destroy(session, it->second);
    }

    // The publisher's audio turned on or off: the others hear "stream.changed".
    void updatePublisher(State::SessionState& session, State::Participant& participant, const Json& message)
    {
        auto publisherId = idField(message, "publisherId");
        auto hasAudio = flagField(message, "hasAudio");
        auto it = publisherId ? participant.publishers.find(*publisherId) : participant.publishers.end();
        auto* stream = it != participant.publishers.end() ? session.stream(it->second) : nullptr;
        if (!stream || !hasAudio || stream->hasAudio == *hasAudio)
            return;
        stream->hasAudio = *hasAudio;
        m_state.broadcast(session, encode(Json { { "type", "stream.changed" }, { "streamId", stream->streamId }, { "hasAudio", *hasAudio } }),
            participant.connectionId);
    }

    void subscribe(State::SessionState& session, State::Participant& participant, const Json& message)
    {
        auto subscriptionId = idField(message, "subscriptionId");
        auto streamId = idField(message, "streamId");
        if (!subscriptionId || !streamId || participant.subscriptions.contains(*subscriptionId))
            return;
        // An unknown stream or a 33rd subscription gets "subscriber.error"; subscribing to one's
        // own stream is allowed.
        if (!session.stream(*streamId) || participant.subscriptions.size() >= MaximumSubscriptionsPerParticipant) {
            m_socket.send(encode(Json { { "type", "subscriber.error" }, { "subscriptionId", *subscriptionId }, { "code", SubscriberFailed },
                { "message", session.stream(*streamId) ? "Too many subscriptions on one connection." : "The stream is not in the session." } }));
            return;
        }
        participant.subscriptions[*subscriptionId] = *streamId;
        m_socket.send(encode(Json { { "type", "subscribed" }, { "subscriptionId", *subscriptionId }, { "streamId", *streamId } }));
        // The first subscription starts the media ticks; later ones find a tick already pending.
        m_service.scheduleMedia();
    }

    void unsubscribe(State::SessionState&, State::Participant& participant, const Json& message)
    {
        // No answer is sent; media for the subscription stops from the next tick.
        if (auto subscriptionId = idField(message, "subscriptionId"))
            participant.subscriptions.erase(*subscriptionId);
    }

    VideoService& m_service;
    State& m_state;
    Socket& m_socket;
};

void VideoService::handleMessage(Socket& socket, const std::string& text)
{
    MessageHandler(*this, socket).handle(text);
}

std::vector<std::string> VideoService::answerMessagesForTesting(const std::vector<std::string>& texts)
{
    // The socket belongs to a private io_context that is never run, and it is never opened, so its
    // answers stay in its outbox. They are copied before finish releases them. Closing it as
    // orderly then removes any participant it admitted.
    asio::io_context io;
    auto socket = std::make_shared<Socket>(tcp::socket(io), m_state->outboxes);
    std::vector<std::string> answers;
    runOnServiceThread([&] {
        m_state->sockets.push_back(socket);
        for (auto& text : texts)
            handleMessage(*socket, text);
        answers = socket->queued();
        socket->finish();
        socketClosed(*socket, true);
    });
    return answers;
}

void VideoService::socketClosed(Socket& socket, bool orderly)
{
    auto& state = *m_state;
    // Also drops the entries of sockets that have already gone.
    std::erase_if(state.sockets, [&](auto& weak) {
        auto s = weak.lock();
        return !s || s.get() == &socket;
    });
    state.outboxes->trimIfDrained();
    // A socket that was never admitted, or was replaced by a resume, leaves sessions untouched.
    if (socket.connectionId.empty() || socket.replaced)
        return;
    auto* session = state.session(socket.sessionId);
    auto* participant = session ? session->participant(socket.connectionId) : nullptr;
    if (!participant || participant->socket.lock().get() != &socket)
        return;
    // An orderly close, or any end while resume is off, removes the participant at once.
    if (orderly || !state.allowResume) {
        state.remove(*session, participant->connectionId);
        return;
    }
    // A lost link: the participant stays, silent, until it resumes or the window ends.
    participant->socket.reset();
    participant->suspended = true;
    // For example, a participant suspended as number 3 resumes (4) and is lost again (5); the
    // first timer then sees 5 rather than 3 and does nothing.
    auto suspension = ++participant->suspension;
    runAfter(state.resumeWindow, [this, sessionId = socket.sessionId, connectionId = socket.connectionId, suspension] {
        auto* session = m_state->session(sessionId);
        auto* participant = session ? session->participant(connectionId) : nullptr;
        if (participant && participant->suspended && participant->suspension == suspension)
            m_state->remove(*session, connectionId);
    });
}

void VideoService::scheduleMedia()
{
    auto& state = *m_state;
    if (state.mediaScheduled)
        return;
    state.mediaScheduled = true;
    // Each tick clears the flag before sending, and sets a new timer only while some subscription
    // exists.
    runAfter(state.mediaInterval, [this] {
        m_state->mediaScheduled = false;
        sendMedia();
        if (m_state->anySubscription())
            scheduleMedia();
    });
}

void VideoService::sendMedia()
{
    auto& state = *m_state;
    auto now = std::chrono::steady_clock::now();
    for (auto& [sessionId, session] : state.sessions) {
        for (auto& stream : session.streams) {
            if (!stream.mediaFlowing)
                continue;
            ++stream.sequence;
            if (stream.toLose > 0) {
                --stream.toLose;
                continue;
            }
            // The audio level follows the sequence as 0.35 plus or minus 0.25, between 0.10 and
            // 0.60, and is 0 without audio.
            double level = stream.hasAudio ? 0.35 + 0.25 * std::sin(static_cast<double>(stream.sequence) * 0.5) : 0.0;
            // Milliseconds since the stream began, the same for each of its subscribers at this
            // tick.
            auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - stream.started).count();
            for (auto& p : session.participants) {
                for (auto& [subscriptionId, subscribed] : p.subscriptions) {
                    if (subscribed != stream.streamId)
                        continue;
                    auto socket = p.socket.lock();
                    if (!socket || p.suspended)
                        continue; // lost while the link is down
                    socket->send(encode(Json { { "type", "media" }, { "subscriptionId", subscriptionId }, { "seq", stream.sequence },
                        { "ts", elapsed }, { "audioLevel", level }, { "video", stream.hasVideo } }));
                    ++state.mediaPackets;
                }
            }
        }
    }
}

}
