// The example host: a console application that embeds the Zumi kit as any host would, with the
// service's back end simulated in a child process on loopback. A scripted user walks one road
// through the kit; every screen is printed as a person sees it, and again where it changes.
//
//     host-app [--road call|no-answer|appointment] [--speed 1-100] [--service-sim PATH] [--verbose] [--keep]

#include "Options.h"
#include "Roads.h"
#include "RunFolder.h"
#include "RunBundle.h"
#include "ScriptedUser.h"
#include "SimulatorProcess.h"

#include "Platform/calendar/EventStore.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/ScaledClock.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Json.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/net/URLSession.h"
#include "Platform/payments/APIClient.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"
#include "ZumiSDK/ZumiSDK.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// From the doctor's acceptance to the doctor's end of the visit, on the kit's clock: the kit opens
// the call screen 7.25 s after the acceptance, and a visit of a minute or more asks for feedback.
constexpr std::chrono::duration<double> visitLength = 7.25s + 75s;

// A signal (Ctrl-C, SIGTERM, SIGHUP of a closed terminal) ends the simulator at once; the road
// stops at its next wait, and the host cleans up and ends with 128 + the signal's number. A
// second signal ends the host there and then. (SIGKILL cannot be caught: the simulator still
// ends, as it asked to be sent SIGTERM when the host dies, but the run's folder stays.)
volatile std::sig_atomic_t caughtSignal = 0;

void onSignal(int signal)
{
    SimulatorProcess::killRunningGroup();
    if (caughtSignal != 0)
        ::_exit(128 + signal);
    caughtSignal = signal;
    ScriptedUser::interrupt();
}

std::string randomSecret()
{
    std::random_device source;
    std::string secret;
    for (int i = 0; i < 8; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", source());
        secret += part;
    }
    return secret;
}

fs::path executableFolder()
{
    std::error_code error;
    auto self = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path() : self.parent_path();
}

class HostDelegate : public platform::ui::ApplicationDelegate {
public:
    explicit HostDelegate(std::shared_ptr<platform::ui::Window> window)
        : m_window(std::move(window))
    {
    }
    std::shared_ptr<platform::ui::Window> window() const override { return m_window; }

private:
    std::shared_ptr<platform::ui::Window> m_window;
};

// What the back end holds now, from the simulator's read-only record.
std::optional<platform::foundation::Json> fetchRecord(const std::string& rootUrl, const std::string& secret)
{
    auto url = platform::net::URL::withString(rootUrl + "/debug/record");
    if (!url)
        return std::nullopt;
    platform::net::URLRequest request(*url);
    request.setValue(secret, "X-Debug-Secret");
    // The shared session completes on the main queue, which runUntil() turns; an answer that comes
    // after the wait gave up lands in the shared state, not on this function's stack.
    struct Answer {
        std::optional<std::string> body;
        bool done = false;
    };
    auto answer = std::make_shared<Answer>();
    auto task = platform::net::URLSession::shared().dataTaskWithRequest(request, [answer](auto data, auto response, auto error) {
        if (!error && response && response->statusCode() == 200)
            answer->body = std::move(data);
        answer->done = true;
    });
    task->resume();
    platform::dispatch::mainQueue().runUntil([&] { return answer->done; }, 10s);
    auto& body = answer->body;
    if (!body)
        return std::nullopt;
    auto json = platform::foundation::Json::parse(*body, nullptr, false);
    if (json.is_discarded())
        return std::nullopt;
    return json;
}

void printRecord(const platform::foundation::Json& record)
{
    std::cout << "\n=== the back end's record ===\n";
    for (auto& customer : record.value("customers", platform::foundation::Json::array())) {
        std::cout << "customer " << customer.value("id", 0L) << ": " << customer.value("first_name", std::string()) << " "
                  << customer.value("last_name", std::string()) << " <" << customer.value("email", std::string()) << ">"
                  << ", agreed to terms: " << customer.value("agreed_to_terms", platform::foundation::Json()).dump() << "\n";
        for (auto& card : customer.value("cards", platform::foundation::Json::array()))
            std::cout << "  card " << card.value("brand", std::string()) << " ..." << card.value("last4", std::string()) << " expires "
                      << card.value("exp_month", 0) << "/" << card.value("exp_year", 0) << "\n";
    }
    for (auto& transaction : record.value("transactions", platform::foundation::Json::array())) {
        auto& doctor = transaction["doctor"];
        bool ended = false;
        for (auto& event : transaction.value("events", platform::foundation::Json::array()))
            ended = ended || (event.is_string() && event.get<std::string>().find("call ended") != std::string::npos);
        std::cout << "transaction " << transaction.value("id", 0L) << ": " << (ended ? "ended" : transaction.value("status", std::string()))
                  << ", doctor " << (doctor.is_object() ? doctor.value("name", std::string("?")) : std::string("?")) << "\n";
        auto& feedback = transaction["feedback"];
        if (feedback.is_object())
            std::cout << "  rating " << feedback.value("rating", platform::foundation::Json()).dump() << ", experience "
                      << feedback.value("experience", platform::foundation::Json()).dump() << ", explanation "
                      << feedback.value("explanation", platform::foundation::Json()).dump() << "\n";
    }
    for (auto& missed : record.value("missed_calls", platform::foundation::Json::array()))
        std::cout << "missed call: " << missed.dump() << "\n";
    for (auto& appointment : record.value("appointments", platform::foundation::Json::array()))
        std::cout << "appointment: " << appointment.dump() << "\n";
}

// The reminders the kit wrote to the device's calendar.
void printCalendar()
{
    platform::calendar::EventStore store;
    platform::foundation::OptionalError error;
    auto events = store.eventsInCalendar(store.defaultCalendarForNewEvents(), &error);
    for (auto& event : events) {
        auto start = event->startDate() ? platform::foundation::formatDate(*event->startDate(), "EEE d MMM yyyy, HH:mm") : std::string("?");
        std::cout << "calendar reminder: \"" << event->title() << "\" on " << start << "\n";
    }
}

int runHost(const HostOptions& options, RunFolder& runFolder)
{
    // The host's main thread is the kit's main queue; its clock runs `speed` times faster.
    auto clock = std::make_shared<platform::dispatch::ScaledClock>(options.speed);
    auto& queue = platform::dispatch::mainQueue();
    queue.bindToCurrentThread();
    queue.setClock(clock);

    // A device of its own for each run, in a folder nobody else can reach: the simulator starts
    // empty too.
    auto dataFolder = runFolder.path() / "device";
    platform::foundation::setDataDirectory(dataFolder);

    // The kit's own log goes to a private file beside it; the screens go to the terminal.
    auto logPath = runFolder.path() / "kit.log";
    auto log = std::make_shared<PrivateLog>(logPath);
    platform::foundation::setLogSink([log](std::string_view entry) { log->write(entry); });
    std::cout << "host-app: the kit's log is " << logPath.string() << (options.keepRunFolder ? " (kept)" : " (removed at the end; --keep keeps it)") << "\n";

    auto bundleFolder = executableFolder() / "HostApp.app";
    if (!fs::exists(bundleFolder / "Info.plist"))
        throw RoadBlocked("the host's bundle is missing at " + bundleFolder.string());
    RunBundle bundle(bundleFolder);

    // The back end, in a process of its own, knowing the keys of the host's settings file; a
    // doctor accepts at once and ends a visit a little over a minute long (kit time), or nobody
    // answers.
    std::vector<std::string> simulatorArguments { "--debug-record" };
    auto pass = [&](const char* option, const std::string& value) {
        if (!value.empty())
            simulatorArguments.insert(simulatorArguments.end(), { option, value });
    };
    pass("--pusher-key", bundle.productionValue("pusherApiKey"));
    // Secrets go in the simulator's environment, not on its command line, which other users see.
    // The realtime secret stays between the simulator's channel authorisation and its own check;
    // the record is read only by this host.
    auto recordSecret = randomSecret();
    std::vector<std::pair<std::string, std::string>> simulatorSecrets { { "SERVICE_SIM_PUSHER_SECRET", randomSecret() },
        { "SERVICE_SIM_DEBUG_SECRET", recordSecret } };
    if (auto token = bundle.productionValue("defaultApiToken"); !token.empty())
        simulatorSecrets.emplace_back("SERVICE_SIM_DEFAULT_TOKEN", token);
    pass("--video-api-key", bundle.appSetting("openTokApiKey"));
    if (options.road == "no-answer") {
        simulatorArguments.insert(simulatorArguments.end(), { "--doctor", "ignore" });
    } else {
        auto visit = visitLength / options.speed;
        simulatorArguments.insert(simulatorArguments.end(), { "--doctor", "accept", "--doctor-end-after-ms",
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(visit).count()) });
    }
    SimulatorProcess simulator;
    simulator.start(options.serviceSim, simulatorArguments, simulatorSecrets);
    std::cout << "host-app: the service simulator serves " << simulator.baseUrl() << " (road \"" << options.road << "\", clock x" << options.speed << ")\n";

    // Point the kit at it: the run's settings file names the realtime and video services, the
    // back-end address override the REST API; the payment service is a platform setting.
    auto loopback = "ws://127.0.0.1:" + std::to_string(simulator.port());
    platform::foundation::Json services { { "realtimeUrl", loopback }, { "videoUrl", loopback + "/video/v1" } };
    platform::foundation::Bundle::setMain(platform::foundation::Bundle::withPath(bundle.layOut(runFolder.path(), services)));
    platform::foundation::UserDefaults::standard()->setObject("overrideBaseUrl", simulator.baseUrl());
    platform::payments::APIClient::setBaseURL(simulator.rootUrl());

    auto window = std::make_shared<platform::ui::Window>();
    auto home = std::make_shared<platform::ui::ViewController>();
    home->setTitle("The host's home screen");
    window->setRootViewController(home);
    window->makeKeyAndVisible();
    auto delegate = std::make_shared<HostDelegate>(window);
    platform::ui::Application::shared().setDelegate(delegate);

    roads::Host host {
        [] { ZumiSDK::present(); },
        [] { ZumiSDK::presentAppointmentScheduler(); },
        [home] { return home->presentedViewController() != nullptr; },
    };
    ScriptedUser user(std::cout, clock, options.speed, options.verbose);
    if (options.road == "call")
        roads::call(user, host);
    else if (options.road == "no-answer")
        roads::noAnswer(user, host);
    else
        roads::appointment(user, host);
    user.say("the kit has closed; the host's screen is back");

    auto record = fetchRecord(simulator.rootUrl(), recordSecret);
    if (ScriptedUser::interrupted())
        throw RoadInterrupted();
    if (!record)
        throw RoadBlocked("the back end's record could not be read");
    printRecord(*record);
    printCalendar();
    simulator.stop();
    return 0;
}

}

int main(int argc, char** argv)
{
    HostOptions defaults;
    defaults.serviceSim = ZUMI_SERVICE_SIM_PATH;
    auto arguments = parseHostArguments({ argv + 1, argv + argc }, defaults);
    if (arguments.outcome == HostArguments::Outcome::Help) {
        std::cout << hostUsage();
        return 0;
    }
    if (arguments.outcome == HostArguments::Outcome::Invalid) {
        std::cerr << "host-app: " << arguments.problem << "\n" << hostUsage();
        return 2;
    }
    auto& options = arguments.options;
    // The handlers wake the main queue: it exists before they can run.
    platform::dispatch::mainQueue();
    for (int signal : { SIGINT, SIGTERM, SIGHUP })
        std::signal(signal, onSignal);
    std::optional<RunFolder> runFolder;
    try {
        runFolder.emplace();
        if (options.keepRunFolder)
            runFolder->keep();
        return runHost(options, *runFolder);
    } catch (const ZumiSDKException& exception) {
        std::cerr << "host-app: the kit did not start: " << exception.name() << " " << exception.reason() << "\n";
    } catch (const RoadInterrupted&) {
        std::cerr << "\nhost-app: interrupted; the service simulator has been stopped\n";
        return 128 + (caughtSignal != 0 ? static_cast<int>(caughtSignal) : SIGINT);
    } catch (const RoadBlocked& blocked) {
        std::cerr << "\nhost-app: the road \"" << options.road << "\" cannot finish: " << blocked.what() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "\nhost-app: " << error.what() << "\n";
    }
    // What went wrong is in the kit's log: the run's folder stays for it.
    if (runFolder) {
        runFolder->keep();
        std::cerr << "host-app: the kit's log stays in " << runFolder->path().string() << "\n";
    }
    return 1;
}
