// The smallest complete host: it shows the kit over its own screen, prints what the kit shows
// first and quits. Run it with the folder of its bundle (the build makes HostApp.app beside it).
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"
#include "ZumiSDK/ZumiSDK.h"

#include <chrono>
#include <iostream>
#include <memory>

using namespace std::chrono_literals;

// The platform asks the host for its window: the kit is presented over the window's root screen.
class HostDelegate : public platform::ui::ApplicationDelegate {
public:
    std::shared_ptr<platform::ui::Window> window() const override { return m_window; }

private:
    std::shared_ptr<platform::ui::Window> m_window = std::make_shared<platform::ui::Window>();
};

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: zumi_consumer HOST_BUNDLE_FOLDER\n";
        return 2;
    }
    // The host's bundle: its Info.plist ("ZumiSDKID"), the kit's resource bundle (ZumiSDK.bundle)
    // and the images "valid", "invalid" and "Doctor.jpg".
    platform::foundation::Bundle::setMain(platform::foundation::Bundle::withPath(argv[1]));

    // This thread is the main thread: everything the kit does runs on its main queue.
    auto& queue = platform::dispatch::mainQueue();
    queue.bindToCurrentThread();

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

    // Quit once the kit's first screen is up, or give up after ten seconds.
    bool shown = false;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    std::function<void()> check = [&] {
        shown = home->presentedViewController() && platform::ui::Driver::find("Get Started");
        if (shown || std::chrono::steady_clock::now() > deadline)
            queue.quit();
        else
            queue.after(50ms, check);
    };
    queue.after(50ms, check);
    queue.run();

    if (!shown) {
        std::cerr << "the kit's first screen did not come\n";
        return 1;
    }
    std::cout << platform::ui::Driver::snapshot();
    return 0;
}
