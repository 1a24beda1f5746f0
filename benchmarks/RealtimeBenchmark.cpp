// The latency of a doctor's "client-start_call": from the moment the simulator sends the event on
// the call's presence channel to the moment the kit's on-call block runs on the main queue, over
// a real WebSocket on loopback. Each iteration is one event; the median is reported beside the
// mean of Google Benchmark's manual time.
//
// The rate mode sends 1000 events a second for 5 s through the same channel while the main thread
// turns the queue as a host does, with run() (or, for comparison, with runUntil()), and reports
// the latencies' p50, p99 and maximum. Then the host stays idle in the same loop for 2 s with
// nothing due and the main thread's wake-ups are counted.

#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMTransaction.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/realtime/Endpoint.h"
#include "ServiceSimulator.h"
#include "realtime/RealtimeService.h"
#include "realtime/ScriptedDoctor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <thread>

using platform::foundation::Json;
using Clock = std::chrono::steady_clock;

namespace {

// The simulator, the settings that point at it, a signed-in customer and one call whose channel
// is subscribed with the doctor in it, made once for the program.
struct Environment {
    servicesim::ServiceSimulator simulator;
    std::filesystem::path folder;
    std::shared_ptr<ZMTransaction> transaction;
    std::shared_ptr<servicesim::ScriptedDoctor> doctor;
    // Written on the main queue by the on-call block.
    Clock::time_point onCallAt;
    unsigned onCalls { 0 };
    std::function<void()> onEachCall;

    Environment()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zumi-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        platform::foundation::setDataDirectory(folder);
        platform::foundation::setLogSink([](std::string_view) { });
        platform::dispatch::mainQueue().bindToCurrentThread();
        simulator.start();
        servicesim::DoctorScript manual;
        manual.answer = servicesim::DoctorScript::Answer::Ignore;
        simulator.realtime().setDoctorScript(manual);
        platform::realtime::setServiceEndpoint({ "127.0.0.1", simulator.port(), false });

        auto host = folder / "Host.app";
        std::filesystem::create_directories(host);
        platform::foundation::writePropertyListFile(host / "Info.plist", Json { { "ZumiSDKID", "acme" } });
        auto bundle = platform::foundation::Bundle::withPath(host);
        platform::foundation::Bundle::setMain(bundle);
        Json configuration { { "baseUrl", simulator.baseUrl() }, { "defaultApiToken", servicesim::SampleDefaultToken },
            { "pusherApiKey", servicesim::RealtimeService::DefaultAppKey } };
        ZMAppSettings::initSharedWithBundle(bundle, bundle, Json { { "App Settings", { { "configurations", { { "production", configuration } } } } } });

        auto record = simulator.store().createCustomer(Json { { "email", "bench@example.com" }, { "first_name", "Ada" } }, "secret-password");
        record.cards.push_back(simulator.store().makeCard("Visa", "4242", 3, 2040));
        simulator.store().updateCustomer(record);
        ZMCustomer::newWithDictionary(servicesim::Store::render(record))->useAsCurrentCustomer();

        ZMPusherManager::shared()->start();
        auto& queue = platform::dispatch::mainQueue();
        queue.runUntil([] { return ZMPusherManager::shared()->client()->isConnected(); }, std::chrono::seconds(10));
        ZMTransactionManager::shared()->initiateCallWithCompletion(
            [this](std::shared_ptr<ZMTransaction> made, std::optional<std::string>, platform::foundation::OptionalError) { transaction = std::move(made); },
            [this](const std::shared_ptr<ZMTransaction>&) {
                onCallAt = Clock::now();
                ++onCalls;
                if (onEachCall)
                    onEachCall();
            });
        queue.runUntil([&] { return transaction && transaction->channel() && transaction->channel()->isSubscribed(); }, std::chrono::seconds(10));
        if (transaction)
            doctor = simulator.realtime().doctorForTransaction(transaction->transactionId().value_or(-1));
    }

    ~Environment()
    {
        transaction.reset();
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

void BM_StartCallToOnCallBlock(benchmark::State& state)
{
    auto& env = environment();
    if (!env.doctor) {
        state.SkipWithError("no call with a doctor");
        return;
    }
    auto& queue = platform::dispatch::mainQueue();
    std::vector<double> latencies;
    for (auto _ : state) {
        unsigned before = env.onCalls;
        Clock::time_point sentAt;
        // The clock is read on the simulator's thread, just before it writes the event.
        env.simulator.realtime().runOnServiceThread([&] {
            sentAt = Clock::now();
            env.doctor->startCall();
        });
        if (!queue.runUntil([&] { return env.onCalls > before; }, std::chrono::seconds(10))) {
            state.SkipWithError("the on-call block did not run");
            break;
        }
        double seconds = std::chrono::duration<double>(env.onCallAt - sentAt).count();
        latencies.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    if (latencies.empty())
        return;
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_us"] = latencies[latencies.size() / 2] * 1e6;
    state.counters["p90_us"] = latencies[latencies.size() * 9 / 10] * 1e6;
    state.counters["events"] = static_cast<double>(latencies.size());
}
BENCHMARK(BM_StartCallToOnCallBlock)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

// The main thread's voluntary context switches so far: each is a sleep the thread woke from.
long mainThreadSwitches()
{
    rusage usage {};
    ::getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

void BM_StartCallsAtOneThousandPerSecond(benchmark::State& state)
{
    auto& env = environment();
    if (!env.doctor) {
        state.SkipWithError("no call with a doctor");
        return;
    }
    bool useRun = state.range(0) == 0;
    constexpr unsigned events = 5000;
    constexpr auto spacing = std::chrono::milliseconds(1);
    auto& queue = platform::dispatch::mainQueue();
    std::vector<double> latencies;
    double idleWakeupsPerSecond = 0;
    for (auto _ : state) {
        std::vector<Clock::time_point> sentAt(events);
        std::vector<Clock::time_point> arrivedAt;
        arrivedAt.reserve(events);
        std::atomic<unsigned> arrived { 0 };
        env.onEachCall = [&] {
            arrivedAt.push_back(env.onCallAt);
            arrived = static_cast<unsigned>(arrivedAt.size());
            if (arrivedAt.size() == events && useRun)
                queue.quit();
        };
        std::thread sender([&] {
            auto start = Clock::now();
            for (unsigned i = 0; i < events; ++i) {
                std::this_thread::sleep_until(start + spacing * i);
                env.simulator.realtime().runOnServiceThread([&] {
                    sentAt[i] = Clock::now();
                    env.doctor->startCall();
                });
            }
            // A run() that never sees the last event is ended after 10 s.
            auto limit = Clock::now() + std::chrono::seconds(10);
            while (arrived.load() < events && Clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (useRun && arrived.load() < events)
                queue.quit();
        });
        if (useRun)
            queue.run();
        else
            queue.runUntil([&] { return arrivedAt.size() == events; }, std::chrono::seconds(15));
        sender.join();
        env.onEachCall = nullptr;
        if (arrivedAt.size() < events) {
            state.SkipWithError("not every event reached the on-call block");
            return;
        }
        for (unsigned i = 0; i < events; ++i)
            latencies.push_back(std::chrono::duration<double>(arrivedAt[i] - sentAt[i]).count());

        // Idle: nothing is due for 2 s; the end of the wait (a quit, or work that ends runUntil)
        // is the one expected wake-up.
        queue.runPending();
        long before = mainThreadSwitches();
        bool idleEnded = false;
        std::thread quitter([&] {
            std::this_thread::sleep_for(std::chrono::seconds(2));
            if (useRun)
                queue.quit();
            else
                queue.async([&] { idleEnded = true; });
        });
        if (useRun)
            queue.run();
        else
            queue.runUntil([&] { return idleEnded; }, std::chrono::seconds(10));
        quitter.join();
        idleWakeupsPerSecond = static_cast<double>(std::max(0L, mainThreadSwitches() - before - 1)) / 2.0;
    }
    std::sort(latencies.begin(), latencies.end());
    state.counters["p50_us"] = latencies[latencies.size() / 2] * 1e6;
    state.counters["p99_us"] = latencies[latencies.size() * 99 / 100] * 1e6;
    state.counters["max_us"] = latencies.back() * 1e6;
    state.counters["events"] = static_cast<double>(latencies.size());
    state.counters["idle_wakeups_per_s"] = idleWakeupsPerSecond;
}
// 0: the host's run() loop; 1: runUntil(), as a host that waits for a condition turns the queue.
BENCHMARK(BM_StartCallsAtOneThousandPerSecond)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
