/*
 * Keeps one process-wide status strip in shared state that is created on first use. Showing makes
 * the strip opaque, sizes it to the screen width, puts it in the key window and records the text.
 * Dismissing fades it out and removes it only if nothing else happened in the meantime. A
 * generation counter, bumped by show, dismiss and reset, ties each fade completion to the call
 * that started it.
 */
#include "Platform/interface/StatusBarOverlay.h"

#include "Platform/dispatch/SharedInstance.h"
#include "Platform/interface/Testing.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Application.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/Window.h"

namespace platform::interface {

namespace {

class StatusBarView : public ui::View {
    ZUMI_UI_OBJECT(StatusBarView, ui::View)
public:
    StatusBarView()
    {
        setUserInteractionEnabled(false);
        setBackgroundColor(graphics::Color::black());
    }
    std::optional<std::string> snapshotText() const override { return "status bar \"" + text + "\" (spinner)"; }
    std::string text;
};

struct State {
    std::shared_ptr<StatusBarView> view;
    bool visible { false };
    // Example: dismiss moves the counter from 3 to 4. A show before the 250 ms fade ends moves it
    // to 5, so the completion sees 5 and leaves the strip in place.
    unsigned generation { 0 };
    std::vector<std::string> shown;
};

State& state()
{
    static auto* s = [] {
        dispatch::registerSharedStateReset("interface", interface::resetForTesting);
        return new State;
    }();
    return *s;
}

}

void StatusBarOverlay::showWithStatus(const std::string& status)
{
    auto& s = state();
    if (!s.view)
        s.view = std::make_shared<StatusBarView>();
    ++s.generation;
    s.visible = true;
    s.view->text = status;
    s.shown.push_back(status);
    s.view->setAlpha(1);
    s.view->setFrame(ui::Rect::make(0, 0, ui::Screen::main().bounds().width(), height));
    // Without a key window the strip is updated but stays off screen.
    if (auto window = ui::Application::shared().keyWindow())
        window->addSubview(s.view);
}

void StatusBarOverlay::dismiss()
{
    auto& s = state();
    // Dismissing a strip that is not visible starts no fade and leaves the generation unchanged.
    if (!s.visible)
        return;
    s.visible = false;
    auto generation = ++s.generation;
    auto view = s.view;
    ui::Animation::animate(std::chrono::milliseconds(250), [view] { view->setAlpha(0); }, [view, generation](bool) {
        if (state().generation == generation)
            view->removeFromSuperview();
    });
}

bool StatusBarOverlay::isVisible()
{
    return state().visible;
}

std::string StatusBarOverlay::status()
{
    return state().view ? state().view->text : std::string {};
}

std::vector<std::string> StatusBarOverlay::shownStatuses()
{
    return state().shown;
}

std::shared_ptr<ui::View> StatusBarOverlay::view()
{
    auto& s = state();
    if (!s.view)
        s.view = std::make_shared<StatusBarView>();
    return s.view;
}

void StatusBarOverlay::resetForTesting()
{
    auto& s = state();
    if (s.view)
        s.view->removeFromSuperview();
    s.view.reset();
    s.visible = false;
    // Bumped so that a fade still running cannot act after the reset.
    ++s.generation;
    s.shown.clear();
}

}
