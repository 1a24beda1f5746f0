// The realtime client's handling of what the service sends: one message per line of the input,
// to a client that has channels of every kind, with a delegate and handlers that read all they get.

#include "FuzzSupport.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/realtime/Client.h"
#include "Platform/realtime/PresenceChannel.h"
#include "Platform/realtime/Protocol.h"

using platform::foundation::Json;
using namespace platform::realtime;

namespace {

class ReadingDelegate final : public ClientDelegate {
public:
    void clientDidFailToSubscribe(Client&, Channel& channel, const platform::foundation::Error& error) override
    {
        text += channel.name() + error.localizedDescription() + error.userInfo.dump();
    }
    void clientDidReceiveErrorEvent(Client&, const Event& event) override { text += event.data.dump(); }
    void clientDidDisconnect(Client&, const platform::foundation::OptionalError& error, bool) override
    {
        if (error)
            text += error->localizedDescription();
    }
    std::string text;
};

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    auto frames = fuzzsupport::lines(fuzzsupport::bytes(data, size));

    protocol::decode(fuzzsupport::bytes(data, size));

    auto delegate = std::make_shared<ReadingDelegate>();
    auto client = Client::create("key", delegate, false);
    client->handleMessageForTesting(R"({"event":"pusher:connection_established","data":"{\"socket_id\":\"1.2\",\"activity_timeout\":30}"})");
    // No authorisation URL: private and presence channels fail their authorisation at once and
    // stay known, so that what the service says of them is still handled.
    std::string seen;
    for (auto name : { "lobby", "private-room", "presence-room" }) {
        auto channel = client->subscribe(name);
        for (auto event : { "client-x", "pusher:subscription_succeeded", "pusher:member_added", "pusher:member_removed" })
            channel->bind(event, [&seen](const Event& e) { seen += e.name + e.data.dump() + e.userId.value_or(""); });
    }
    for (auto& frame : frames)
        client->handleMessageForTesting(frame);
    if (auto presence = std::dynamic_pointer_cast<PresenceChannel>(client->channelNamed("presence-room"))) {
        for (auto& member : presence->members())
            seen += member.userId + member.userInfo.dump();
    }
    client->disconnect();
    platform::dispatch::mainQueue().runPending();
    return 0;
}
