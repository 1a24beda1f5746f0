// One REST call through the kit's client, from requestPath() to its completion on the main queue,
// beside a bare libcurl request to the same simulator endpoint; and the connections that 100
// sequential calls open. The kit's call runs as a first-time user makes it (a one-key Info.plist,
// no login) and as a host app makes it (a 32-key Info.plist, a remembered login in the keychain).

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMUserData.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/net/URLSession.h"
#include "Platform/security/Keychain.h"
#include "ServiceSimulator.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

using platform::foundation::Json;

namespace {

// The simulator and the settings that point at it, made once for the program.
struct Environment {
    servicesim::ServiceSimulator simulator;
    std::filesystem::path folder;
    std::filesystem::path host;
    std::shared_ptr<platform::foundation::Bundle> bundle;

    Environment()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "zumi-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        platform::foundation::setDataDirectory(folder);
        platform::foundation::setLogSink([](std::string_view) { });
        platform::foundation::setDebugBuildForTesting(false);
        platform::dispatch::mainQueue().bindToCurrentThread();
        simulator.start();

        host = folder / "Host.app";
        std::filesystem::create_directories(host);
        writeInfo(false);
        bundle = platform::foundation::Bundle::withPath(host);
        platform::foundation::Bundle::setMain(bundle);
        Json configuration { { "baseUrl", simulator.baseUrl() }, { "defaultApiToken", servicesim::SampleDefaultToken } };
        ZMAppSettings::initSharedWithBundle(bundle, bundle, Json { { "App Settings", { { "configurations", { { "production", configuration } } } } } });
    }

    // The host's Info.plist: only the kit's key, or the kit's key among the 31 others an app ships.
    void writeInfo(bool realistic)
    {
        Json info { { "ZumiSDKID", "acme" } };
        if (realistic) {
            info.update(Json {
                { "CFBundleDevelopmentRegion", "en" },
                { "CFBundleDisplayName", "Acme Health" },
                { "CFBundleExecutable", "AcmeHealth" },
                { "CFBundleIdentifier", "com.acme.health" },
                { "CFBundleInfoDictionaryVersion", "6.0" },
                { "CFBundleName", "AcmeHealth" },
                { "CFBundlePackageType", "APPL" },
                { "CFBundleShortVersionString", "3.4.1" },
                { "CFBundleSignature", "????" },
                { "CFBundleVersion", "3410" },
                { "CFBundleURLTypes", Json::array({ { { "CFBundleURLName", "com.acme.health" }, { "CFBundleURLSchemes", { "acmehealth", "fb1234567890" } } } }) },
                { "FacebookAppID", "1234567890" },
                { "FacebookDisplayName", "Acme Health" },
                { "ITSAppUsesNonExemptEncryption", false },
                { "LSApplicationQueriesSchemes", { "fbapi", "fb-messenger-api", "fbauth2", "fbshareextension", "tel", "mailto" } },
                { "LSRequiresIPhoneOS", true },
                { "NSAppTransportSecurity", { { "NSAllowsArbitraryLoads", false }, { "NSExceptionDomains", { { "acme.com", { { "NSIncludesSubdomains", true }, { "NSTemporaryExceptionMinimumTLSVersion", "TLSv1.2" } } } } } } },
                { "NSCameraUsageDescription", "Your doctor sees you during a video visit." },
                { "NSContactsUsageDescription", "Share a contact with your doctor." },
                { "NSLocationWhenInUseUsageDescription", "We find doctors licensed where you are." },
                { "NSMicrophoneUsageDescription", "Your doctor hears you during a video visit." },
                { "NSPhotoLibraryUsageDescription", "Send a photo to your doctor." },
                { "UIBackgroundModes", { "audio", "voip", "remote-notification" } },
                { "UILaunchStoryboardName", "LaunchScreen" },
                { "UIMainStoryboardFile", "Main" },
                { "UIRequiredDeviceCapabilities", { "armv7", "video-camera", "microphone" } },
                { "UIStatusBarHidden", false },
                { "UIStatusBarStyle", "UIStatusBarStyleLightContent" },
                { "UISupportedInterfaceOrientations", { "UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight" } },
                { "UIViewControllerBasedStatusBarAppearance", false },
                { "UIAppFonts", { "Acme-Regular.ttf", "Acme-Bold.ttf", "Acme-Light.ttf" } },
            });
        }
        platform::foundation::writePropertyListFile(host / "Info.plist", info);
        // The bundle reads its Info.plist once; it is told of the rewrite.
        if (bundle)
            bundle->reloadInfoDictionary();
    }

    // A login remembered from an earlier session (no current customer), or none.
    void rememberLogin(bool remembered)
    {
        auto defaults = ZMUserDefaults::shared();
        if (!remembered) {
            defaults->setLastCustomerEmail(std::nullopt);
            return;
        }
        auto customer = simulator.store().createCustomer(Json { { "email", "bench@acme.test" }, { "first_name", "Bench" } }, "secret", "acme");
        auto id = std::to_string(customer.id);
        platform::security::Keychain::setPassword(customer.token, "zumi", id);
        platform::security::Keychain::setPassword(id, "zumi", "bench@acme.test");
        defaults->setLastCustomerEmail("bench@acme.test");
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
    // Shared with the completion, which may come after a wait that gave up.
    struct Outcome {
        bool done = false;
        bool ok = false;
    };
    auto outcome = std::make_shared<Outcome>();
    ZMBaseAPIManager::shared()->requestPath("geo", std::nullopt, "POST", [outcome](auto json, auto, auto error) {
        outcome->ok = !error && json;
        outcome->done = true;
    });
    return platform::dispatch::mainQueue().runUntil([&] { return outcome->done; }, std::chrono::seconds(10)) && outcome->ok;
}

// Arguments: a 32-key Info.plist (0 or 1), a remembered login (0 or 1).
void BM_RestCallThroughRequestPath(benchmark::State& state)
{
    auto& env = environment();
    env.writeInfo(state.range(0) != 0);
    env.rememberLogin(state.range(1) != 0);
    for (auto _ : state) {
        if (!callThroughKit()) {
            state.SkipWithError("the call failed");
            break;
        }
    }
    env.writeInfo(false);
    env.rememberLogin(false);
}
BENCHMARK(BM_RestCallThroughRequestPath)->ArgNames({ "info32", "login" })->ArgsProduct({ { 0, 1 }, { 0, 1 } })->Unit(benchmark::kMicrosecond);

// The two look-ups each call makes before it is sent, apart: the remembered login (the REST
// client asks for it twice a call) and the white-labeling value from the 32-key Info.plist.
void BM_RememberedLoginLookup(benchmark::State& state)
{
    auto& env = environment();
    env.rememberLogin(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZMUserData::lastAuthenticationToken());
    env.rememberLogin(false);
}
BENCHMARK(BM_RememberedLoginLookup)->Unit(benchmark::kMicrosecond);

void BM_WhiteLabelingLookup(benchmark::State& state)
{
    auto& env = environment();
    env.writeInfo(true);
    for (auto _ : state)
        benchmark::DoNotOptimize(ZMAppSettings::shared()->whiteLabeling());
    env.writeInfo(false);
}
BENCHMARK(BM_WhiteLabelingLookup)->Unit(benchmark::kMicrosecond);

size_t ignoreBody(char*, size_t size, size_t count, void*)
{
    return size * count;
}

// The kit's call made by hand: one easy handle, set up once, for the same endpoint and headers.
// Like the kit's, it leaves signals alone (CURLOPT_NOSIGNAL), as a program with threads must;
// without it libcurl installs and restores a SIGPIPE handler around each call, eight system
// calls a request that the kit does not make.
struct RawRequest {
    CURL* easy { curl_easy_init() };
    std::string url;
    curl_slist* headers { nullptr };

    explicit RawRequest(Environment& env, bool noSignal = true)
        : url(env.simulator.baseUrl() + "/geo")
    {
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, noSignal ? 1L : 0L);
        headers = curl_slist_append(headers, "white-labeling: acme");
        headers = curl_slist_append(headers, (std::string("Authorization: Token token=") + servicesim::SampleDefaultToken).c_str());
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &ignoreBody);
    }
    ~RawRequest()
    {
        curl_slist_free_all(headers);
        curl_easy_cleanup(easy);
    }
    RawRequest(const RawRequest&) = delete;
    RawRequest& operator=(const RawRequest&) = delete;

    bool perform() { return curl_easy_perform(easy) == CURLE_OK; }
};

void BM_RawLibcurlEasyRequest(benchmark::State& state)
{
    auto& env = environment();
    RawRequest request(env);
    for (auto _ : state) {
        if (!request.perform()) {
            state.SkipWithError("the request failed");
            break;
        }
    }
}
BENCHMARK(BM_RawLibcurlEasyRequest)->Unit(benchmark::kMicrosecond);

// The kit's call and a raw libcurl request one after the other in each iteration, so that both
// see the same machine: the ratio of their medians (kit / raw), and each median. Argument: the raw
// request sets CURLOPT_NOSIGNAL (1, the fair floor) or leaves libcurl's signal handling on (0).
void BM_KitToRawRatioInterleaved(benchmark::State& state)
{
    auto& env = environment();
    RawRequest request(env, state.range(0) != 0);
    using Clock = std::chrono::steady_clock;
    std::vector<double> kit;
    std::vector<double> raw;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!callThroughKit()) {
            state.SkipWithError("the call failed");
            break;
        }
        auto middle = Clock::now();
        if (!request.perform()) {
            state.SkipWithError("the request failed");
            break;
        }
        auto end = Clock::now();
        kit.push_back(std::chrono::duration<double, std::micro>(middle - start).count());
        raw.push_back(std::chrono::duration<double, std::micro>(end - middle).count());
    }
    if (kit.empty())
        return;
    std::sort(kit.begin(), kit.end());
    std::sort(raw.begin(), raw.end());
    double kitMedian = kit[kit.size() / 2];
    double rawMedian = raw[raw.size() / 2];
    state.counters["kit_median_us"] = kitMedian;
    state.counters["raw_median_us"] = rawMedian;
    state.counters["kit_to_raw"] = kitMedian / rawMedian;
}
BENCHMARK(BM_KitToRawRatioInterleaved)->ArgName("nosignal")->Arg(1)->Arg(0)->Iterations(2000)->Unit(benchmark::kMicrosecond);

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
