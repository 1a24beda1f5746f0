#pragma once

#include "Exchange.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace servicesim {

class ServiceSimulator;

// What a call request gets from the video service: the session of the visit and the patient's
// token for it.
struct VideoCredentials {
    std::string sessionId;
    std::string token;
};

// A participant of a session as the service sees it.
struct VideoParticipant {
    std::string connectionId;
    std::string data;
    // Without a socket of its own (the scripted doctor).
    bool isVirtual { false };
    // Its link was lost; the service keeps it for resumption until the resume window ends.
    bool suspended { false };
    // Publisher ids and the streams they publish; subscription ids and the streams they receive.
    std::vector<std::pair<std::string, std::string>> publishers;
    std::vector<std::pair<std::string, std::string>> subscriptions;
};

struct VideoStreamInfo {
    std::string streamId;
    std::string name;
    std::string connectionId;
    bool hasAudio { true };
    bool hasVideo { true };
    bool mediaFlowing { true };
    // The sequence number of the stream's last media packet.
    std::uint64_t sequence { 0 };
};

// A message that a participant's socket sent, as it arrived (kept: the last 1000).
struct VideoMessage {
    std::string connectionId;
    std::string type;
    Json message;
};

// The video side of the simulator: sessions minted for call transactions, tokens signed with a
// secret of the service, and a WebSocket server of the signalling protocol (video/README.md) at
// "/video/v1" on the simulator's port. It relays streams between the participants of a session
// and sends every subscriber of a stream small media packets at a steady rate. The scripted
// doctor joins sessions as a participant without a socket.
//
// It runs on the simulator's thread. Its operations may be called from any thread while the
// simulator runs: from another thread they wait until the simulator's thread has carried them out.
// Operations on a session, connection or stream that the service does not know do nothing.
class VideoService {
public:
    static constexpr const char* DefaultApiKey = "sample-opentok-api-key";
    static constexpr const char* Path = "/video/v1";
    static constexpr std::chrono::milliseconds DefaultMediaInterval { 100 };
    static constexpr std::chrono::milliseconds DefaultResumeWindow { 5000 };
    // How long a token is good for from when it is minted, as the hosted service's default.
    static constexpr std::chrono::seconds DefaultTokenLifetime { 24 * 60 * 60 };

    explicit VideoService(ServiceSimulator& simulator);
    ~VideoService();
    VideoService(const VideoService&) = delete;
    VideoService& operator=(const VideoService&) = delete;

    // The one application the service knows: connections for another API key are refused.
    void setApiKey(std::string key);
    std::string apiKey() const;
    // The pace of media packets, per subscribed stream.
    void setMediaInterval(std::chrono::milliseconds interval);
    // How long a participant whose link was lost can take its connection back.
    void setResumeWindow(std::chrono::milliseconds window);
    // How long the tokens minted from now on are good for; a connection (or a resumption) with an
    // expired token is refused as a bad token (1004).
    void setTokenLifetime(std::chrono::seconds lifetime);
    // The time that tokens are minted and checked by (a test's own clock); null: the system's.
    void setWallClock(std::function<std::chrono::system_clock::time_point()> now);

    // A new session and a token for it whose connections carry `data`.
    VideoCredentials createSession(const std::string& data);
    // Another token for a session (nothing for a session the service does not know).
    std::optional<std::string> mintToken(const std::string& sessionId, const std::string& data);
    bool hasSession(const std::string& sessionId) const;

    // Participants without a socket (the scripted doctor).
    std::optional<std::string> joinVirtual(const std::string& sessionId, const std::string& data);
    // The participant leaves: its streams end, then its connection (a dropped connection).
    void removeParticipant(const std::string& sessionId, const std::string& connectionId);
    // A stream of a virtual participant; its media flows from the start.
    std::optional<std::string> publishVirtual(const std::string& sessionId, const std::string& connectionId, const std::string& name);

    // Streams, whoever publishes them.
    // Ends the stream: its publisher hears "unpublished", everyone else "stream.destroyed".
    void destroyStream(const std::string& sessionId, const std::string& streamId);
    // Stops or restarts the stream's media packets (silence, not loss: sequence numbers pause).
    void setMediaFlowing(const std::string& sessionId, const std::string& streamId, bool flowing);
    // Turns the stream's video off (its subscribers hear "subscriber.video_disabled") or on.
    void setVideoEnabled(const std::string& sessionId, const std::string& streamId, bool enabled);
    // The next `packets` media packets of the stream are lost on the way (sequence numbers go on).
    void loseMedia(const std::string& sessionId, const std::string& streamId, unsigned packets);
    // Every subscription to the stream ends with the subscriber time-out (1542).
    void raiseSubscriberTimeout(const std::string& sessionId, const std::string& streamId);
    // Every stream published over a socket ends with a publisher error (1500).
    void failPublishers(const std::string& sessionId);
    // A signal to every participant with a socket; `from` names the sender's connection.
    void signal(const std::string& sessionId, const std::optional<std::string>& from, const std::string& type, const std::string& data);

    // Faults.
    // Closes every socket at once, without a close frame: a lost link (participants are suspended).
    void dropConnections();
    // Answers WebSocket upgrades with HTTP 503 while set.
    void setRefuseConnections(bool refuse);
    // Refuses every resumption while unset (a lost participant leaves at once).
    void setAllowResume(bool allow);

    // What the sockets may have queued for readers that fall behind: 1024 messages each, and
    // `total` bytes (16 MiB) for all of them together, a message counting its text and its
    // record. A socket over its own limit, or the one furthest behind while the total is over, is
    // dropped (a lost link) and what it queued let go; once much has been let go, the memory is
    // handed back to the system.
    void setOutboxBudget(size_t total);
    // What waits to be written to the sockets now, the most that ever did at once, and how often
    // freed memory was handed back to the system.
    size_t queuedBytes() const;
    size_t peakQueuedBytes() const;
    unsigned memoryReturns() const;

    // What happened so far.
    std::vector<VideoParticipant> participants(const std::string& sessionId) const;
    std::vector<VideoStreamInfo> streams(const std::string& sessionId) const;
    std::vector<VideoMessage> receivedMessages(const std::string& type = {}) const;
    unsigned connectionsAccepted() const;
    size_t openConnectionCount() const;
    // The code of the close frame each client closed its socket with, in the order the sockets
    // ended (the latest 1000); a socket that ended without one is not in it.
    std::vector<int> closeCodesHeard() const;
    std::uint64_t mediaPacketsSent() const;
    void clearRecords();

    // The messages the service answers these messages with, sent in order by one socket of its
    // own that is not on the network (for the fuzz target of the service's message handling); the
    // socket then closes in order.
    std::vector<std::string> answerMessagesForTesting(const std::vector<std::string>& texts);

    // Runs `fn` on the simulator's thread and waits for it (at once when not running or already there).
    void runOnServiceThread(const std::function<void()>& fn) const;
    // Runs `fn` after `delay` on the simulator's thread (nothing when it is not running).
    void runAfter(std::chrono::milliseconds delay, std::function<void()> fn);

private:
    struct State;
    class Socket;
    class MessageHandler;

    void serve(std::shared_ptr<Socket> socket, std::string target);
    void handleMessage(Socket& socket, const std::string& text);
    void socketClosed(Socket& socket, bool orderly);
    void scheduleMedia();
    void sendMedia();

    ServiceSimulator& m_simulator;
    std::unique_ptr<State> m_state;
};

}
