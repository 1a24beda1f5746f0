// A storyboard file as the input: loaded, then every scene instantiated, shown in a window and
// every segue of it performed. Faults of the file throw StoryboardError; nothing else may happen.

#include "FuzzSupport.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/Testing.h"
#include "Platform/ui/Window.h"

#include <fstream>

using namespace platform::ui;

namespace {

void settle()
{
    auto& clock = static_cast<platform::dispatch::ManualClock&>(platform::dispatch::mainQueue().clock());
    clock.advance(std::chrono::seconds(1));
}

void exercise(const std::shared_ptr<Storyboard>& storyboard, const StoryboardScene& scene)
{
    std::shared_ptr<ViewController> controller;
    try {
        controller = scene.storyboardIdentifier ? storyboard->instantiateViewControllerWithIdentifier(*scene.storyboardIdentifier)
                                                : storyboard->instantiateInitialViewController();
    } catch (const StoryboardError&) {
        return;
    }
    auto window = std::make_shared<Window>();
    try {
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        settle();
        for (auto& segue : scene.segues) {
            if (segue.kind == SegueKind::Embed || segue.identifier.empty())
                continue;
            try {
                controller->performSegueWithIdentifier(segue.identifier, nullptr);
                settle();
            } catch (const StoryboardError&) {
            }
        }
    } catch (const StoryboardError&) {
    }
    // Taking the screen down loads nothing, so it throws nothing, whatever failed above.
    window->setRootViewController(nullptr);
    settle();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    auto input = fuzzsupport::bytes(data, size);
    auto folder = fuzzsupport::emptyScratchFolder();
    std::ofstream(folder / "Fuzz.storyboard", std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    std::shared_ptr<Storyboard> storyboard;
    try {
        storyboard = Storyboard::storyboardWithName("Fuzz", platform::foundation::Bundle::withPath(folder));
    } catch (const StoryboardError&) {
        return 0;
    }
    for (auto& scene : storyboard->scenes())
        exercise(storyboard, *scene);
    resetForTesting();
    return 0;
}
