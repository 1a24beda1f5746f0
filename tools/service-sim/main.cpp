// service-sim: the service's back end on loopback, for the example host and for trying the kit
// by hand. Serves until interrupted.

#include "RestRoutes.h"
#include "ServiceSimulator.h"
#include "realtime/RealtimeService.h"
#include "realtime/ScriptedDoctor.h"
#include "video/VideoService.h"

#include <chrono>
#include <csignal>
#include <optional>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

// Written only by onSignal and polled by main's loop; the volatile sig_atomic_t type makes that
// write from a handler well defined.
volatile std::sig_atomic_t interrupted = 0;

void onSignal(int)
{
    // Only sets the flag; stopping the simulator happens back in main once pause() returns.
    interrupted = 1;
}

int usage()
{
    std::cerr << "usage: service-sim [--port N] [--address A] [--api-prefix /api/v1] [--white-label ID]...\n"
                 "                   [--pusher-key K] [--doctor accept|decline|ignore]\n"
                 "                   [--doctor-delay-ms N] [--doctor-end-after-ms N] [--video-api-key K] [--debug-record]\n"
                 "secrets come from the environment, never the command line (other users see it):\n"
                 "  SERVICE_SIM_DEFAULT_TOKEN, SERVICE_SIM_PUSHER_SECRET, SERVICE_SIM_DEBUG_SECRET (needed by --debug-record)\n";
    // Exit status 2 marks a usage or configuration error, distinct from 1 for a failed listen.
    return 2;
}

// A secret from the environment, taken out of it so that no child inherits it.
std::optional<std::string> takeSecret(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable and an empty one are treated alike, so an empty secret cannot be
    // configured.
    if (!value || !*value)
        return std::nullopt;
    // Copied before unsetenv, because the pointer getenv returned may not stay valid once the
    // variable is removed.
    std::string secret = value;
    ::unsetenv(name);
    return secret;
}

}

int main(int argc, char** argv)
{
    servicesim::Options options;
    // 0 unless --port is given; the URLs printed later use simulator.port(), not this value.
    unsigned short port = 0;
    std::string address = "127.0.0.1";
    std::optional<std::string> pusherKey;
    std::optional<std::string> videoApiKey;
    servicesim::DoctorScript doctor;
    bool debugRecord = false;
    // Flags are matched in order; an unknown flag, or one that needs a value but comes last, ends
    // the run through usage(). For --doctor, the first branch consumes the value and the next two
    // reuse `value` without calling next() again, so "--doctor decline" reads one argument, and
    // any word other than the three reaches usage().
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // Advances i only when another argument follows; otherwise it returns nullptr, which makes
        // the branch's condition false.
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* value = nullptr;
        // --port and the two millisecond flags use atoi/atol without checks: non-numeric text
        // gives 0, and a port of 70000 wraps to 4464 in the unsigned short cast.
        if (argument == "--port" && (value = next()))
            port = static_cast<unsigned short>(std::atoi(value));
        else if (argument == "--address" && (value = next()))
            address = value;
        else if (argument == "--api-prefix" && (value = next()))
            options.apiPrefix = value;
        else if (argument == "--white-label" && (value = next()))
            options.whiteLabels.insert(value);
        else if (argument == "--pusher-key" && (value = next()))
            pusherKey = value;
        else if (argument == "--debug-record")
            debugRecord = true;
        else if (argument == "--video-api-key" && (value = next()))
            videoApiKey = value;
        else if (argument == "--doctor" && (value = next()) && std::string_view(value) == "accept")
            doctor.answer = servicesim::DoctorScript::Answer::Accept;
        else if (argument == "--doctor" && value && std::string_view(value) == "decline")
            doctor.answer = servicesim::DoctorScript::Answer::Decline;
        else if (argument == "--doctor" && value && std::string_view(value) == "ignore")
            doctor.answer = servicesim::DoctorScript::Answer::Ignore;
        else if (argument == "--doctor-delay-ms" && (value = next()))
            doctor.answerDelay = std::chrono::milliseconds(std::atol(value));
        else if (argument == "--doctor-end-after-ms" && (value = next()))
            doctor.endAfter = std::chrono::milliseconds(std::atol(value));
        else
            return usage();
    }

    // All three secrets are taken out of the environment even when unused, for example the debug
    // secret without --debug-record.
    if (auto token = takeSecret("SERVICE_SIM_DEFAULT_TOKEN"))
        options.defaultToken = *token;
    auto pusherSecret = takeSecret("SERVICE_SIM_PUSHER_SECRET");
    auto debugSecret = takeSecret("SERVICE_SIM_DEBUG_SECRET");
    // Checked before the simulator is built, so a missing secret ends the run with status 2, like
    // a usage error.
    if (debugRecord && !debugSecret) {
        std::cerr << "service-sim: --debug-record needs the secret its callers send, in SERVICE_SIM_DEBUG_SECRET\n";
        return 2;
    }

    servicesim::ServiceSimulator simulator(options);
    // Either value alone is enough to reconfigure the app; the missing half falls back to the
    // service's default, so a key without a secret is paired with DefaultAppSecret.
    if (pusherKey || pusherSecret)
        simulator.realtime().setApp(pusherKey.value_or(servicesim::RealtimeService::DefaultAppKey), pusherSecret.value_or(servicesim::RealtimeService::DefaultAppSecret));
    // Set even without --doctor flags, in which case the script's own defaults apply.
    simulator.realtime().setDoctorScript(doctor);
    // debugSecret is present here, as checked above.
    if (debugRecord)
        servicesim::registerDebugRoutes(simulator, *debugSecret);
    if (videoApiKey)
        simulator.video().setApiKey(*videoApiKey);
    // A failure to bind is reported with the address and the requested port, and ends the run with
    // status 1.
    try {
        simulator.start(port, address);
    } catch (const std::exception& error) {
        std::cerr << "service-sim: cannot listen on " << address << ":" << port << ": " << error.what() << "\n";
        return 1;
    }
    std::cout << "service-sim: serving " << simulator.baseUrl() << std::endl;
    // The realtime and video endpoints share the simulator's port; the path is /app/ followed by
    // the current app key.
    std::cout << "service-sim: realtime ws://" << address << ":" << simulator.port() << "/app/" << simulator.realtime().appKey() << std::endl;
    std::cout << "service-sim: video ws://" << address << ":" << simulator.port() << servicesim::VideoService::Path << " (API key " << simulator.video().apiKey() << ")" << std::endl;

    // The handlers are installed only once serving has started, so an interrupt before then takes
    // the default action.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // pause() sleeps until a handled signal arrives; the flag is checked again after each wake-up.
    while (!interrupted)
        ::pause();
    // Runs on the main thread once SIGINT or SIGTERM has set the flag.
    simulator.stop();
    return 0;
}
