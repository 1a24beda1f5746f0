// The simulator's video service: one message per line of the input, from one socket, to a
// service with a session in which a participant without a socket publishes a stream.

#include "FuzzSupport.h"

#include "ServiceSimulator.h"
#include "video/VideoService.h"

using servicesim::Json;
using servicesim::VideoService;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    struct Fixture {
        servicesim::ServiceSimulator simulator;
        servicesim::VideoCredentials credentials;
    };
    static auto* fixture = [] {
        auto* made = new Fixture();
        made->credentials = made->simulator.video().createSession(R"({"role":"patient"})");
        if (auto doctor = made->simulator.video().joinVirtual(made->credentials.sessionId, R"({"role":"doctor"})"))
            made->simulator.video().publishVirtual(made->credentials.sessionId, *doctor, "drCamera");
        return made;
    }();
    auto& video = fixture->simulator.video();
    auto messages = fuzzsupport::lines(fuzzsupport::bytes(data, size));
    // A line "CONNECT" is a connect message with the session's good token, so that inputs get
    // past the token check; "CONNECT <json>" merges the object's fields over it.
    for (auto& message : messages) {
        if (!message.starts_with("CONNECT"))
            continue;
        Json connect = { { "type", "connect" }, { "protocol", 1 }, { "client", "fuzz" }, { "apiKey", VideoService::DefaultApiKey },
            { "sessionId", fixture->credentials.sessionId }, { "token", fixture->credentials.token } };
        auto extra = Json::parse(message.substr(7), nullptr, false);
        if (extra.is_object())
            connect.update(extra);
        try {
            message = connect.dump();
        } catch (const Json::exception&) {
        }
    }
    for (auto& answer : video.answerMessagesForTesting(messages))
        (void)answer.size();
    video.participants(fixture->credentials.sessionId);
    video.streams(fixture->credentials.sessionId);
    video.clearRecords();
    return 0;
}
