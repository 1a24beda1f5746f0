// A host that calls the kit's settings before presenting the kit (to point this user at another
// back end) still gets the kit's own settings file: the realtime client connects to the service
// that file names. The service here is a bare listening socket on loopback; its first connection
// is the proof.
//
//     zumi_consumer_settings_first HOST_BUNDLE_FOLDER   (the bundle the build makes, as for zumi_consumer)
#include "Classes/Models/ZMAppSettings.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"
#include "ZumiSDK/ZumiSDK.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HostDelegate : public platform::ui::ApplicationDelegate {
public:
    std::shared_ptr<platform::ui::Window> window() const override { return m_window; }

private:
    std::shared_ptr<platform::ui::Window> m_window = std::make_shared<platform::ui::Window>();
};

// A listening socket on a free loopback port; -1 when none can be made.
int listenOnLoopback(unsigned short& port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    port = ntohs(address.sin_port);
    return fd;
}

// The built bundle laid out again in `folder`, every entry linked, with a settings file whose
// production environment names this realtime service.
bool layOutBundle(const fs::path& built, const fs::path& folder, const std::string& realtimeUrl)
{
    auto settings = platform::foundation::readPropertyListFile(built / "ZumiSDK.bundle" / "ZumiSDK.plist");
    if (!settings || !settings->is_object())
        return false;
    (*settings)["App Settings"]["configurations"]["production"]["realtimeUrl"] = realtimeUrl;
    std::error_code error;
    fs::create_directories(folder / "ZumiSDK.bundle", error);
    for (auto& entry : fs::directory_iterator(built, error)) {
        if (entry.path().filename() != "ZumiSDK.bundle")
            fs::create_symlink(entry.path(), folder / entry.path().filename(), error);
    }
    for (auto& entry : fs::directory_iterator(built / "ZumiSDK.bundle", error)) {
        if (entry.path().filename() != "ZumiSDK.plist")
            fs::create_symlink(entry.path(), folder / "ZumiSDK.bundle" / entry.path().filename(), error);
    }
    return !error && platform::foundation::writePropertyListFile(folder / "ZumiSDK.bundle" / "ZumiSDK.plist", *settings);
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zumi_consumer_settings_first HOST_BUNDLE_FOLDER\n";
        return 2;
    }
    unsigned short port = 0;
    int listener = listenOnLoopback(port);
    const char* data = std::getenv("ZUMI_DATA_DIR");
    if (listener < 0 || !data) {
        std::cerr << "no loopback socket to listen on, or no ZUMI_DATA_DIR\n";
        return 1;
    }
    auto realtimeUrl = "ws://127.0.0.1:" + std::to_string(port);
    auto bundle = fs::path(data) / "SettingsFirst.app";
    if (!layOutBundle(fs::absolute(argv[1]), bundle, realtimeUrl)) {
        std::cerr << "the host's bundle cannot be laid out in " << bundle << "\n";
        return 1;
    }
    platform::foundation::Bundle::setMain(platform::foundation::Bundle::withPath(bundle));
    auto& queue = platform::dispatch::mainQueue();
    queue.bindToCurrentThread();

    // The host's first word to the kit: this user's back end.
    ZMAppSettings::shared()->setBaseUrl("http://127.0.0.1:" + std::to_string(port) + "/api/v1");

    auto delegate = std::make_shared<HostDelegate>();
    auto home = std::make_shared<platform::ui::ViewController>();
    delegate->window()->setRootViewController(home);
    delegate->window()->makeKeyAndVisible();
    platform::ui::Application::shared().setDelegate(delegate);
    try {
        ZumiSDK::present();
    } catch (const ZumiSDKException& error) {
        std::cerr << "the kit did not start: " << error.what() << "\n";
        return 1;
    }

    bool connected = false;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::function<void()> check = [&] {
        int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        connected = connection >= 0;
        if (connected)
            ::close(connection);
        if (connected || std::chrono::steady_clock::now() > deadline)
            queue.quit();
        else
            queue.after(20ms, check);
    };
    queue.after(20ms, check);
    queue.run();
    ::close(listener);

    if (!connected) {
        std::cerr << "the realtime client did not connect to " << realtimeUrl << ", the settings file's realtimeUrl\n";
        return 1;
    }
    std::cout << "the realtime client connected to " << realtimeUrl << ", the settings file's realtimeUrl\n";
    return 0;
}
