// One REST call through the kit's client, from requestPath() to its completion on the main queue,
// beside a bare libcurl request to the same simulator endpoint; and the connections that 100
// sequential calls open.

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/net/URLSession.h"
#include "ServiceSimulator.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdlib>
#include <filesystem>

using platform::foundation::Json;

namespace {

// The simulator and the settings that point at it, made once for the program.
struct Environment {
    servicesim::ServiceSimulator simulator;
    std::filesystem::path folder;

    Environment()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zumi-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        platform::foundation::setDataDirectory(folder);
        platform::foundation::setLogSink([](std::string_view) { });
        platform::foundation::setDebugBuildForTesting(false);
        platform::dispatch::mainQueue().bindToCurrentThread();
        simulator.start();

        auto host = folder / "Host.app";
        std::filesystem::create_directories(host);
        platform::foundation::writePropertyListFile(host / "Info.plist", Json { { "ZumiSDKID", "acme" } });
        auto bundle = platform::foundation::Bundle::withPath(host);
        platform::foundation::Bundle::setMain(bundle);
        Json configuration { { "baseUrl", simulator.baseUrl() }, { "defaultApiToken", servicesim::SampleDefaultToken } };
        ZMAppSettings::initSharedWithBundle(bundle, bundle, Json { { "App Settings", { { "configurations", { { "production", configuration } } } } } });
    }

    ~Environment()
    {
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

bool callThroughKit()
{
    bool done = false;
    bool ok = false;
    ZMBaseAPIManager::shared()->requestPath("geo", std::nullopt, "POST", [&](auto json, auto, auto error) {
        ok = !error && json;
        done = true;
    });
    platform::dispatch::mainQueue().runUntil([&] { return done; }, std::chrono::seconds(10));
    return ok;
}

void BM_RestCallThroughRequestPath(benchmark::State& state)
{
    environment();
    for (auto _ : state) {
        if (!callThroughKit()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
}
BENCHMARK(BM_RestCallThroughRequestPath)->Unit(benchmark::kMicrosecond);

size_t ignoreBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

void BM_RawLibcurlEasyRequest(benchmark::State& state)
{
    auto& env = environment();
    CURL* easy = curl_easy_init();
    std::string url = env.simulator.baseUrl() + "/geo";
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "white-labeling: acme");
    headers = curl_slist_append(headers, (std::string("Authorization: Token token=") + servicesim::SampleDefaultToken).c_str());
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ignoreBody);
    for (auto _ : state) {
        if (curl_easy_perform(easy) != CURLE_OK) {
            state.SkipWithError("the request failed");
            break;
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
}
BENCHMARK(BM_RawLibcurlEasyRequest)->Unit(benchmark::kMicrosecond);

void BM_ConnectionsFor100SequentialCalls(benchmark::State& state)
{
    environment();
    for (auto _ : state) {
        size_t before = platform::net::URLSession::shared().connectionsOpened();
        for (int i = 0; i < 100; ++i) {
            if (!callThroughKit()) {
                state.SkipWithError("a call failed");
                return;
            }
        }
        state.counters["connections"] = static_cast<double>(platform::net::URLSession::shared().connectionsOpened() - before);
        state.counters["connections_since_start"] = static_cast<double>(platform::net::URLSession::shared().connectionsOpened());
    }
}
BENCHMARK(BM_ConnectionsFor100SequentialCalls)->Iterations(3)->Unit(benchmark::kMillisecond);

}

BENCHMARK_MAIN();
