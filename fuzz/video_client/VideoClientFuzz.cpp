// The video session's handling of what the service sends: one message per line of the input, to a
// session that is connecting (no socket: the endpoint is unset), with a publisher, and with a
// subscriber for every stream it learns of. Delegates read all they are told.

#include "FuzzSupport.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/video/Connection.h"
#include "Platform/video/Endpoint.h"
#include "Platform/video/Publisher.h"
#include "Platform/video/PublisherDelegate.h"
#include "Platform/video/Session.h"
#include "Platform/video/SessionDelegate.h"
#include "Platform/video/Stream.h"
#include "Platform/video/Subscriber.h"
#include "Platform/video/SubscriberAudioLevelDelegate.h"
#include "Platform/video/SubscriberDelegate.h"

#include <map>

using namespace platform::video;

namespace {

// One object takes all four delegate roles, so the session, the publisher and every subscriber
// report into the same text. Each callback reads every field it is handed, which runs those
// accessors on whatever the messages produced.
class ReadingDelegate final : public SessionDelegate, public PublisherDelegate, public SubscriberDelegate, public SubscriberAudioLevelDelegate {
public:
    void sessionDidFailWithError(Session&, const platform::foundation::Error& error) override { text += error.localizedDescription(); }
    void sessionStreamCreated(Session&, const std::shared_ptr<Stream>& stream) override { read(*stream); }
    void sessionStreamDestroyed(Session&, const std::shared_ptr<Stream>& stream) override { read(*stream); }
    void sessionConnectionCreated(Session&, const std::shared_ptr<Connection>& connection) override { text += connection->connectionId() + connection->data(); }
    void sessionConnectionDestroyed(Session&, const std::shared_ptr<Connection>& connection) override { text += connection->connectionId(); }
    // A signal may come without a connection; then only its type and data are read.
    void sessionReceivedSignalType(Session&, const std::string& type, const std::shared_ptr<Connection>& from, const std::string& data) override
    {
        text += type + data + (from ? from->connectionId() : std::string());
    }
    void publisherStreamCreated(Publisher&, const std::shared_ptr<Stream>& stream) override { read(*stream); }
    void publisherDidFailWithError(Publisher&, const platform::foundation::Error& error) override { text += error.localizedDescription(); }
    void subscriberDidFailWithError(Subscriber&, const platform::foundation::Error& error) override { text += error.localizedDescription(); }
    void subscriberAudioLevelUpdated(Subscriber&, float level) override { text += std::to_string(level); }

    // This reads a stream's id, name and audio and video flags, plus its connection's id when it
    // has a connection.
    void read(const Stream& stream)
    {
        text += stream.streamId() + stream.name() + (stream.hasAudio() ? "a" : "") + (stream.hasVideo() ? "v" : "");
        if (auto connection = stream.connection())
            text += connection->connectionId();
    }

    std::string text;
};

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    // The static initialiser resets the endpoint on the first input only; the flag exists to hold
    // that one-time call.
    static bool endpointCleared = [] {
        resetServiceEndpoint();
        return true;
    }();
    (void)endpointCleared;
    auto lines = fuzzsupport::lines(fuzzsupport::bytes(data, size));

    auto delegate = std::make_shared<ReadingDelegate>();
    // The session is created and told to connect before any line is handled, so the first message
    // meets a session that is connecting.
    auto session = Session::create("sample-opentok-api-key", "1_MX4sim-session", delegate);
    session->connect("T1==token");
    auto publisher = Publisher::create(delegate, "myCamera");
    std::map<std::string, std::shared_ptr<Subscriber>> subscribers;
    for (auto& line : lines) {
        session->handleMessageForTesting(line);
        // The publisher is published after the first line that leaves the session Connected while
        // the publisher has no session yet.
        if (session->connectionStatus() == ConnectionStatus::Connected && !publisher->session())
            session->publish(publisher);
        // The stream list is scanned after every line, so each stream seen at any point gets a
        // subscriber, even one that a later line removes.
        for (auto& [id, stream] : session->streams()) {
            // Subscribers are keyed by stream id. A stream id seen before gets no second
            // subscriber, even when the id comes back with a new stream.
            if (subscribers.contains(id))
                continue;
            auto subscriber = Subscriber::create(stream, delegate);
            subscriber->setAudioLevelDelegate(delegate);
            session->subscribe(subscriber);
            subscribers[id] = subscriber;
        }
    }
    // Packet counters are read for every subscriber ever made, after all lines.
    for (auto& [id, subscriber] : subscribers)
        delegate->text += std::to_string(subscriber->packetsReceived()) + std::to_string(subscriber->packetsLost());
    // After disconnecting, draining the main queue runs what this input queued while the session
    // and delegate are still alive.
    session->disconnect();
    platform::dispatch::mainQueue().runPending();
    return 0;
}
