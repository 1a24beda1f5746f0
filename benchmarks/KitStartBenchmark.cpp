// The kit's start: ZumiSDK::present() until the kit root's first screen (the welcome screen) has
// appeared, its animations skipped on a manual clock; beside reading the same settings file and
// storyboard resource with the bare libraries (the property-list reader and the storyboard
// loader), without and with making the kit root's screens from it.
//
// Every service the kit reaches is the local simulator's: the REST API and the payment service in
// plain text on loopback, the realtime and video services as the settings ship them, over TLS
// ("wss://localhost:<port>", the simulator's certificate trusted through the transport's setting),
// and in a second host bundle in plain text ("ws://127.0.0.1:<port>").
//
// The cold case starts fresh processes of this program (`--cold-child KIND HOST_FOLDER`): one that
// presents the kit over TLS, one over plain text, and one that only reads the resources, each timed
// from just before the call to the first screen (or to the end of the read), in real time and in
// the main thread's CPU time, interleaved so that all three see the same machine.

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/payments/APIClient.h"
#include "Platform/realtime/WebSocket.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/Window.h"
#include "SelfSignedCertificate.h"
#include "ServiceSimulator.h"
#include "video/VideoService.h"
#include "ZumiSDK/ZMSDKViewController.h"
#include "ZumiSDK/ZumiSDK.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using platform::foundation::Json;
namespace fs = std::filesystem;

extern char** environ;

namespace {

class HostDelegate : public platform::ui::ApplicationDelegate {
public:
    std::shared_ptr<platform::ui::Window> window() const override { return m_window; }
    std::shared_ptr<platform::ui::Window> m_window;
};

// The host's bundles (TLS and plain text) and the authority to trust, in a folder of their own, all
// pointing at one simulator.
struct Services {
    testsupport::SelfSignedCertificate certificate = testsupport::SelfSignedCertificate::forHost("localhost");
    servicesim::ServiceSimulator simulator { options() };
    fs::path folder;

    Services()
    {
        std::string pattern = (fs::temp_directory_path() / "zumi-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        simulator.start();
        std::ofstream(folder / "authorities.pem") << certificate.certificatePem;
        std::ofstream(folder / "payments-url") << simulator.rootUrl();
        auto tls = "localhost:" + std::to_string(simulator.tlsPort());
        auto plain = "127.0.0.1:" + std::to_string(simulator.port());
        writeHostBundle(folder / "Tls.app", "wss://" + tls, "wss://" + tls + servicesim::VideoService::Path);
        writeHostBundle(folder / "Plain.app", "ws://" + plain, "ws://" + plain + servicesim::VideoService::Path);
    }

    ~Services()
    {
        simulator.stop();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    servicesim::Options options() const
    {
        servicesim::Options options;
        options.tls = servicesim::Options::Tls { certificate.certificatePem, certificate.keyPem };
        return options;
    }

    // The repository's resources, the settings pointed at the simulator.
    void writeHostBundle(const fs::path& host, const std::string& realtimeUrl, const std::string& videoUrl)
    {
        auto resources = host / "ZumiSDK.bundle";
        fs::create_directories(resources);
        platform::foundation::writePropertyListFile(host / "Info.plist", Json { { "ZumiSDKID", "acme" } });
        fs::path source = ZUMI_SOURCE_DIR;
        for (auto& entry : fs::directory_iterator(source / "Resources"))
            if (entry.path().filename() != "ZumiSDK.plist")
                fs::create_symlink(entry.path(), resources / entry.path().filename());
        auto settings = platform::foundation::readPropertyListFile(source / "Resources/ZumiSDK.plist").value_or(Json::object());
        for (auto environment : { "production", "staging" }) {
            auto& configuration = settings["App Settings"]["configurations"][environment];
            configuration["baseUrl"] = simulator.baseUrl();
            configuration["realtimeUrl"] = realtimeUrl;
            configuration["videoUrl"] = videoUrl;
        }
        platform::foundation::writePropertyListFile(resources / "ZumiSDK.plist", settings);
    }
};

// A host process's side: its data folder, the services' settings, its window with a root screen,
// the main queue on a manual clock.
struct Host {
    std::shared_ptr<platform::dispatch::ManualClock> clock = std::make_shared<platform::dispatch::ManualClock>();
    std::shared_ptr<HostDelegate> delegate = std::make_shared<HostDelegate>();
    std::shared_ptr<platform::ui::ViewController> root = std::make_shared<platform::ui::ViewController>();
    fs::path data;
    fs::path bundle;

    Host(const fs::path& services, const fs::path& hostBundle)
        : bundle(hostBundle)
    {
        std::string pattern = (services / "data-XXXXXX").string();
        data = ::mkdtemp(pattern.data());
        platform::foundation::setDataDirectory(data);
        platform::foundation::setLogSink([](std::string_view) { });
        platform::realtime::setTrustedAuthorities(platform::foundation::readFile(services / "authorities.pem").value_or(""));
        platform::payments::APIClient::setBaseURL(platform::foundation::readFile(services / "payments-url").value_or(""));
        auto& queue = platform::dispatch::mainQueue();
        queue.bindToCurrentThread();
        queue.setClock(clock);
        platform::foundation::Bundle::setMain(platform::foundation::Bundle::withPath(hostBundle));

        delegate->m_window = std::make_shared<platform::ui::Window>();
        delegate->m_window->setRootViewController(root);
        delegate->m_window->makeKeyAndVisible();
        platform::ui::Application::shared().setDelegate(delegate);
        settle();
    }

    // Past every animation and transition, on the manual clock.
    void settle() { clock->advance(std::chrono::seconds(1)); }

    fs::path resourceBundle() const { return bundle / "ZumiSDK.bundle"; }
};

Services& services()
{
    static Services shared;
    return shared;
}

Host& host()
{
    static Host shared(services().folder, services().folder / "Tls.app");
    return shared;
}

bool welcomeScreenShown(const std::shared_ptr<platform::ui::ViewController>& presented)
{
    auto kitRoot = std::dynamic_pointer_cast<ZMSDKViewController>(presented);
    auto navigation = kitRoot ? kitRoot->childNavigationController() : nullptr;
    auto top = navigation ? navigation->topViewController() : nullptr;
    return top && top->appearState() == platform::ui::AppearState::Appeared;
}

[[gnu::noinline]] void readBareResources(const fs::path& resourceBundle)
{
    auto bundle = platform::foundation::Bundle::withPath(resourceBundle);
    auto settings = platform::foundation::readPropertyListFile(*bundle->pathForResource("ZumiSDK", "plist"));
    auto storyboard = platform::ui::Storyboard::storyboardWithName("ZumiSDK", bundle);
    benchmark::DoNotOptimize(settings);
    benchmark::DoNotOptimize(storyboard);
}

// Not inlined, so that a profiler can take the presentation apart from the host's set-up
// (valgrind --tool=callgrind --trace-children=yes --toggle-collect='*presentToFirstScreen*').
[[gnu::noinline]] bool presentToFirstScreen(Host& h)
{
    ZumiSDK::present();
    h.settle();
    return welcomeScreenShown(h.root->presentedViewController());
}

void BM_ZumiSDKPresentToFirstScreen(benchmark::State& state)
{
    auto& h = host();
    for (auto _ : state) {
        if (!presentToFirstScreen(h)) {
            state.SkipWithError("the kit's first screen did not appear");
            break;
        }
        state.PauseTiming();
        h.root->dismissViewControllerAnimated(false);
        h.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ZumiSDKPresentToFirstScreen)->Unit(benchmark::kMicrosecond);

void BM_BareSettingsAndStoryboardRead(benchmark::State& state)
{
    auto resources = host().resourceBundle();
    for (auto _ : state)
        readBareResources(resources);
}
BENCHMARK(BM_BareSettingsAndStoryboardRead)->Unit(benchmark::kMicrosecond);

void BM_BareReadAndKitRootScreensMade(benchmark::State& state)
{
    auto bundle = platform::foundation::Bundle::withPath(host().resourceBundle());
    for (auto _ : state) {
        auto settings = platform::foundation::readPropertyListFile(*bundle->pathForResource("ZumiSDK", "plist"));
        auto storyboard = platform::ui::Storyboard::storyboardWithName("ZumiSDK", bundle);
        auto kitRoot = storyboard->instantiateInitialViewController();
        kitRoot->loadViewIfNeeded();
        benchmark::DoNotOptimize(settings);
        benchmark::DoNotOptimize(kitRoot);
    }
}
BENCHMARK(BM_BareReadAndKitRootScreensMade)->Unit(benchmark::kMicrosecond);

double threadCpuMicros()
{
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The child's side of the cold case: prints the microseconds, in real time and in the main
// thread's CPU time, from just before the call to the first screen ("present-tls",
// "present-plain") or to the end of the read ("bare"), or -1 when the screen did not come.
int runColdChild(const std::string& kind, const fs::path& servicesFolder)
{
    Host h(servicesFolder, servicesFolder / (kind == "present-plain" ? "Plain.app" : "Tls.app"));
    using Clock = std::chrono::steady_clock;
    double micros = -1;
    auto cpuStart = threadCpuMicros();
    auto start = Clock::now();
    if (kind == "bare") {
        readBareResources(h.resourceBundle());
        micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    } else if (presentToFirstScreen(h)) {
        micros = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    }
    auto cpu = threadCpuMicros() - cpuStart;
    std::printf("%.1f %.1f\n", micros, cpu);
    std::fflush(stdout);
    std::error_code ignored;
    fs::remove_all(h.data, ignored);
    // The kit's threads and connections end with the process.
    std::_Exit(micros < 0 ? 1 : 0);
}

struct ColdTime {
    double real { 0 };
    double cpu { 0 };
};

// Runs this program as a cold child of that kind; the microseconds it printed, or nothing.
std::optional<ColdTime> coldChild(const std::string& kind)
{
    int out[2];
    if (::pipe(out) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    auto self = fs::read_symlink("/proc/self/exe").string();
    auto folder = services().folder.string();
    std::string flag = "--cold-child";
    char* argv[] = { self.data(), flag.data(), const_cast<char*>(kind.c_str()), folder.data(), nullptr };
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(n));
    ::close(out[0]);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    ColdTime time;
    if (std::sscanf(text.c_str(), "%lf %lf", &time.real, &time.cpu) != 2)
        return std::nullopt;
    return time;
}

void BM_ColdFirstPresentInterleaved(benchmark::State& state)
{
    const std::vector<std::string> kinds { "present-tls", "present-plain", "bare" };
    const std::vector<std::string> names { "wss", "ws", "bare" };
    std::vector<std::vector<double>> real(kinds.size());
    std::vector<std::vector<double>> cpu(kinds.size());
    size_t round = 0;
    for (auto _ : state) {
        // Each kind goes first in turn.
        for (size_t i = 0; i < kinds.size(); ++i) {
            auto k = (round + i) % kinds.size();
            auto time = coldChild(kinds[k]);
            if (!time) {
                state.SkipWithError(("a cold child (" + kinds[k] + ") did not report").c_str());
                return;
            }
            real[k].push_back(time->real);
            cpu[k].push_back(time->cpu);
        }
        ++round;
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> realMedians;
    std::vector<double> cpuMedians;
    for (size_t k = 0; k < kinds.size(); ++k) {
        realMedians.push_back(median(real[k]));
        cpuMedians.push_back(median(cpu[k]));
        state.counters[names[k] + "_median_us"] = realMedians[k];
        state.counters[names[k] + "_min_us"] = real[k].front();
        state.counters[names[k] + "_max_us"] = real[k].back();
        state.counters[names[k] + "_cpu_median_us"] = cpuMedians[k];
    }
    state.counters["wss_to_bare"] = realMedians[0] / realMedians[2];
    state.counters["ws_to_bare"] = realMedians[1] / realMedians[2];
    state.counters["wss_cpu_to_bare"] = cpuMedians[0] / cpuMedians[2];
    state.counters["ws_cpu_to_bare"] = cpuMedians[1] / cpuMedians[2];
}
BENCHMARK(BM_ColdFirstPresentInterleaved)->Iterations(31)->Unit(benchmark::kMillisecond);

}

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--cold-child") == 0)
        return runColdChild(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
