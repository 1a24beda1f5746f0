// The kit's start: ZumiSDK::present() until the kit root's first screen (the welcome screen) has
// appeared, its animations skipped on a manual clock; beside reading the same settings file and
// storyboard resource with the bare libraries (the property-list reader and the storyboard
// loader), without and with making the kit root's screens from it.

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/realtime/Endpoint.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/Window.h"
#include "ServiceSimulator.h"
#include "ZumiSDK/ZMSDKViewController.h"
#include "ZumiSDK/ZumiSDK.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

using platform::foundation::Json;
namespace fs = std::filesystem;

namespace {

class HostDelegate : public platform::ui::ApplicationDelegate {
public:
    std::shared_ptr<platform::ui::Window> window() const override { return m_window; }
    std::shared_ptr<platform::ui::Window> m_window;
};

// A host: its bundle with the kit's resource bundle (the repository's Resources, its settings
// pointed at the simulator), a window with a root screen, the main queue on a manual clock.
struct Host {
    servicesim::ServiceSimulator simulator;
    fs::path folder;
    std::shared_ptr<platform::dispatch::ManualClock> clock = std::make_shared<platform::dispatch::ManualClock>();
    std::shared_ptr<HostDelegate> delegate = std::make_shared<HostDelegate>();
    std::shared_ptr<platform::ui::ViewController> root = std::make_shared<platform::ui::ViewController>();

    Host()
    {
        std::string pattern = (fs::temp_directory_path() / "zumi-bench-XXXXXX").string();
        folder = ::mkdtemp(pattern.data());
        platform::foundation::setDataDirectory(folder);
        platform::foundation::setLogSink([](std::string_view) { });
        auto& queue = platform::dispatch::mainQueue();
        queue.bindToCurrentThread();
        queue.setClock(clock);
        simulator.start();
        platform::realtime::setServiceEndpoint({ "127.0.0.1", simulator.port(), false });

        auto host = folder / "Host.app";
        auto resources = host / "ZumiSDK.bundle";
        fs::create_directories(resources);
        platform::foundation::writePropertyListFile(host / "Info.plist", Json { { "ZumiSDKID", "acme" } });
        fs::path source = ZUMI_SOURCE_DIR;
        for (auto& entry : fs::directory_iterator(source / "Resources"))
            if (entry.path().filename() != "ZumiSDK.plist")
                fs::create_symlink(entry.path(), resources / entry.path().filename());
        auto settings = platform::foundation::readPropertyListFile(source / "Resources/ZumiSDK.plist").value_or(Json::object());
        settings["App Settings"]["configurations"]["production"]["baseUrl"] = simulator.baseUrl();
        platform::foundation::writePropertyListFile(resources / "ZumiSDK.plist", settings);
        platform::foundation::Bundle::setMain(platform::foundation::Bundle::withPath(host));

        delegate->m_window = std::make_shared<platform::ui::Window>();
        delegate->m_window->setRootViewController(root);
        delegate->m_window->makeKeyAndVisible();
        platform::ui::Application::shared().setDelegate(delegate);
        settle();
    }

    ~Host()
    {
        simulator.stop();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // Past every animation and transition, on the manual clock.
    void settle() { clock->advance(std::chrono::seconds(1)); }

    fs::path resourceBundle() const { return folder / "Host.app" / "ZumiSDK.bundle"; }
};

Host& host()
{
    static Host shared;
    return shared;
}

bool welcomeScreenShown(const std::shared_ptr<platform::ui::ViewController>& presented)
{
    auto kitRoot = std::dynamic_pointer_cast<ZMSDKViewController>(presented);
    auto navigation = kitRoot ? kitRoot->childNavigationController() : nullptr;
    auto top = navigation ? navigation->topViewController() : nullptr;
    return top && top->appearState() == platform::ui::AppearState::Appeared;
}

void BM_ZumiSDKPresentToFirstScreen(benchmark::State& state)
{
    auto& h = host();
    for (auto _ : state) {
        ZumiSDK::present();
        h.settle();
        if (!welcomeScreenShown(h.root->presentedViewController())) {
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
    auto bundle = platform::foundation::Bundle::withPath(host().resourceBundle());
    for (auto _ : state) {
        auto settings = platform::foundation::readPropertyListFile(*bundle->pathForResource("ZumiSDK", "plist"));
        auto storyboard = platform::ui::Storyboard::storyboardWithName("ZumiSDK", bundle);
        benchmark::DoNotOptimize(settings);
        benchmark::DoNotOptimize(storyboard);
    }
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

}

BENCHMARK_MAIN();
