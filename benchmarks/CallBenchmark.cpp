// From the doctor's "client-start_call" to the visit: the time from the moment the simulator sends
// the event on the call's presence channel until the call screen's video session is connected,
// and until the doctor's first media packet has reached the screen. The waiting screen's 0.25 s
// fade and 7 s delay and the 0.35 s push run on a manual clock, so they add nothing: what is
// measured is the kit's own work and the real sockets on loopback (realtime, video signalling,
// media). Each iteration is one call through the kit's screens, set up outside the timing.
//
// The calls share one realtime connection, and the service takes at most 10 client events a
// second from a connection (the 11th closes it with 4301). Each call sends two ("client-
// status_update" when the call screen appears, "client-end_call" when it closes), so calls start
// at least 250 ms apart, which keeps any second under ten. Back to back they would send about
// twenty a second, and the kit's reconnection, timed on the manual clock, would never come.

#include "Classes/Managers/ZMLocationManager.h"
#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMCallViewController.h"
#include "Classes/UX/Controllers/ZMWaitViewController.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/realtime/Endpoint.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/Window.h"
#include "Platform/video/Endpoint.h"
#include "Platform/video/Session.h"
#include "Platform/video/Subscriber.h"
#include "ServiceSimulator.h"
#include "realtime/RealtimeService.h"
#include "realtime/ScriptedDoctor.h"
#include "video/VideoService.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

using platform::foundation::Json;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto ioLimit = std::chrono::seconds(10);
constexpr auto callSpacing = std::chrono::milliseconds(250);

// The simulator, the settings that point at it (with the video service's API key), a signed-in
// customer whose state is known, camera and microphone allowed, the realtime manager connected
// and the kit's storyboard, made once for the program.
struct Environment {
    servicesim::ServiceSimulator simulator;
    std::filesystem::path folder;
    std::shared_ptr<platform::dispatch::ManualClock> clock = std::make_shared<platform::dispatch::ManualClock>();
    std::shared_ptr<platform::ui::Storyboard> storyboard;
    bool ready { false };

    Environment()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zumi-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        platform::foundation::setDataDirectory(folder);
        platform::foundation::setLogSink([](std::string_view) { });
        auto& queue = platform::dispatch::mainQueue();
        queue.bindToCurrentThread();
        queue.setClock(clock);
        simulator.start();
        servicesim::DoctorScript manual;
        manual.answer = servicesim::DoctorScript::Answer::Ignore;
        simulator.realtime().setDoctorScript(manual);
        platform::realtime::setServiceEndpoint({ "127.0.0.1", simulator.port(), false });
        platform::video::setServiceEndpoint({ "127.0.0.1", simulator.port(), false, servicesim::VideoService::Path });

        auto host = folder / "Host.app";
        std::filesystem::create_directories(host);
        platform::foundation::writePropertyListFile(host / "Info.plist", Json { { "ZumiSDKID", "acme" } });
        auto resources = std::filesystem::path(ZUMI_SOURCE_DIR) / "Resources";
        std::filesystem::copy_file(resources / "Dial.mp3", host / "Dial.mp3");
        auto bundle = platform::foundation::Bundle::withPath(host);
        platform::foundation::Bundle::setMain(bundle);
        Json configuration { { "baseUrl", simulator.baseUrl() }, { "defaultApiToken", servicesim::SampleDefaultToken },
            { "pusherApiKey", servicesim::RealtimeService::DefaultAppKey } };
        ZMAppSettings::initSharedWithBundle(bundle, bundle, Json { { "App Settings", {
            { "openTokApiKey", servicesim::VideoService::DefaultApiKey },
            { "configurations", { { "production", configuration } } } } } });

        std::filesystem::copy_file(resources / "ZumiSDK.storyboard", host / "ZumiSDK.storyboard");
        storyboard = platform::ui::Storyboard::storyboardWithName("ZumiSDK", bundle);

        platform::device::configure([](auto& c) {
            c.cameraAuthorization = platform::device::Authorization::Authorized;
            c.microphoneAuthorization = platform::device::Authorization::Authorized;
        });
        auto record = simulator.store().createCustomer(Json { { "email", "bench@example.com" }, { "first_name", "Ada" } }, "secret-password");
        record.cards.push_back(simulator.store().makeCard("Visa", "4242", 3, 2040));
        simulator.store().updateCustomer(record);
        ZMCustomer::newWithDictionary(servicesim::Store::render(record))->useAsCurrentCustomer();
        ZMLocationManager::sharedInstance()->setCurrentState("NY");

        ZMPusherManager::shared()->start();
        ready = queue.runUntil([] { return ZMPusherManager::shared()->client()->isConnected(); }, ioLimit);
    }

    ~Environment()
    {
        ZMPusherManager::resetSharedForTesting();
        simulator.stop();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

Environment& environment()
{
    static Environment shared;
    return shared;
}

bool realtimeConnected()
{
    return ZMPusherManager::shared()->client()->isConnected();
}

// One call on the key window: the waiting screen in call mode, its request answered and the
// patient in the call's channel with the doctor. `failure` says what did not happen.
struct Call {
    std::shared_ptr<platform::ui::Window> window = std::make_shared<platform::ui::Window>();
    std::shared_ptr<ZMWaitViewController> wait;
    std::shared_ptr<servicesim::ScriptedDoctor> doctor;
    const char* failure { nullptr };

    explicit Call(Environment& env)
    {
        wait = env.storyboard->instantiateViewControllerWithIdentifier<ZMWaitViewController>("ZMWaitViewController");
        wait->setPermissionsGranted(true);
        auto navigation = std::make_shared<platform::ui::NavigationController>();
        navigation->setViewControllers({ std::make_shared<platform::ui::ViewController>(), wait });
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();
        env.clock->advance(ZMWaitViewController::previewFade);
        bool joined = platform::dispatch::mainQueue().runUntil([&] {
            if (!doctor && wait->transaction())
                doctor = env.simulator.realtime().doctorForTransaction(wait->transaction()->transactionId().value_or(-1));
            return doctor && doctor->patientPresent();
        }, ioLimit);
        if (!joined)
            failure = !realtimeConnected() ? "the realtime connection was lost"
                : !doctor                  ? "no call with a doctor"
                                           : "the patient did not join the call's channel";
    }

    ~Call() { window->tearDown(); }
};

void BM_StartCallToVisit(benchmark::State& state)
{
    auto& env = environment();
    if (!env.ready) {
        state.SkipWithError("the realtime service could not be reached");
        return;
    }
    auto& queue = platform::dispatch::mainQueue();
    std::vector<double> connected;
    std::vector<double> firstMedia;
    std::optional<Clock::time_point> lastCallStart;
    for (auto _ : state) {
        state.PauseTiming();
        if (lastCallStart) {
            // Turning the queue, so that the realtime connection answers the service meanwhile.
            auto rest = *lastCallStart + callSpacing - Clock::now();
            if (rest > Clock::duration::zero())
                queue.runUntil([] { return false; }, rest);
        }
        lastCallStart = Clock::now();
        Call call(env);
        if (call.failure) {
            state.SkipWithError(call.failure);
            break;
        }
        state.ResumeTiming();

        Clock::time_point sentAt;
        // The clock is read on the simulator's thread, just before it writes the event.
        env.simulator.realtime().runOnServiceThread([&] {
            sentAt = Clock::now();
            call.doctor->startCall();
        });
        if (!queue.runUntil([&] { return !call.wait->isRingTimeoutRunning(); }, ioLimit)) {
            state.SkipWithError(realtimeConnected() ? "the doctor's start did not arrive" : "the realtime connection was lost");
            break;
        }
        env.clock->advance(ZMWaitViewController::acceptanceFade + ZMWaitViewController::callDelay + platform::ui::ViewController::transitionDuration);
        auto screen = std::dynamic_pointer_cast<ZMCallViewController>(call.wait->navigationController()->topViewController());
        if (!screen) {
            state.SkipWithError("the call screen did not open");
            break;
        }
        std::optional<Clock::time_point> connectedAt;
        std::optional<Clock::time_point> mediaAt;
        bool done = queue.runUntil([&] {
            auto now = Clock::now();
            if (!connectedAt && screen->mySession() && screen->mySession()->connectionStatus() == platform::video::ConnectionStatus::Connected)
                connectedAt = now;
            if (!mediaAt && screen->subscriber() && screen->subscriber()->packetsReceived() > 0)
                mediaAt = now;
            return connectedAt && mediaAt;
        }, ioLimit);
        if (!done) {
            state.SkipWithError("the visit did not start");
            break;
        }
        double toConnected = std::chrono::duration<double>(*connectedAt - sentAt).count();
        double toMedia = std::chrono::duration<double>(*mediaAt - sentAt).count();
        connected.push_back(toConnected);
        firstMedia.push_back(toMedia);
        state.SetIterationTime(toMedia);

        state.PauseTiming();
        screen.reset();
        state.ResumeTiming();
    }
    auto percentile = [](std::vector<double> values, double p) {
        std::sort(values.begin(), values.end());
        return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))] * 1e3;
    };
    if (connected.empty())
        return;
    state.counters["connected_median_ms"] = percentile(connected, 0.5);
    state.counters["connected_p90_ms"] = percentile(connected, 0.9);
    state.counters["media_median_ms"] = percentile(firstMedia, 0.5);
    state.counters["media_p90_ms"] = percentile(firstMedia, 0.9);
    state.counters["calls"] = static_cast<double>(connected.size());
}
BENCHMARK(BM_StartCallToVisit)->UseManualTime()->Iterations(100)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
