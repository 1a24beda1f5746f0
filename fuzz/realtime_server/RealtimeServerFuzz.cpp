// The simulator's realtime server: one message per line of the input, from one connection, to a
// service that has a presence channel with a member of its own.

#include "FuzzSupport.h"

#include "ServiceSimulator.h"
#include "realtime/ChannelSignature.h"
#include "realtime/RealtimeService.h"

using servicesim::Json;
using servicesim::RealtimeService;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    static auto* simulator = [] {
        auto* made = new servicesim::ServiceSimulator();
        RealtimeService::VirtualMember doctor;
        doctor.member = { "doctor-1", Json { { "name", "Dr. Fuzz" } } };
        doctor.onEvent = [](const servicesim::RealtimeClientEvent& event) { (void)event.data.dump(); };
        made->realtime().join("presence-room", std::move(doctor));
        return made;
    }();
    auto messages = fuzzsupport::lines(fuzzsupport::bytes(data, size));
    // A line "SIGN <channel> [<channel data>]" is a subscription with a good signature for the
    // connection ("1.1"), so that inputs get past the signature check.
    for (auto& message : messages) {
        if (!message.starts_with("SIGN "))
            continue;
        auto rest = message.substr(5);
        auto space = rest.find(' ');
        auto channel = rest.substr(0, space);
        std::optional<std::string> channelData;
        if (space != std::string::npos)
            channelData = rest.substr(space + 1);
        Json subscription = { { "channel", channel },
            { "auth", servicesim::channelAuthorization(RealtimeService::DefaultAppKey, RealtimeService::DefaultAppSecret, "1.1", channel, channelData) } };
        if (channelData)
            subscription["channel_data"] = *channelData;
        // Bytes that are not UTF-8 cannot be written as JSON; such a line stays as it was.
        try {
            message = Json { { "event", "pusher:subscribe" }, { "data", subscription } }.dump();
        } catch (const Json::exception&) {
        }
    }
    simulator->realtime().answerMessagesForTesting(messages);
    simulator->realtime().clientEvents();
    simulator->realtime().receivedMessages();
    return 0;
}
