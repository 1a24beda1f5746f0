#pragma once

#include "KitTest.h"
#include "Platform/interface/Testing.h"
#include "Platform/ui/ViewController.h"
#include "Platform/ui/Window.h"

#include <memory>
#include <string>
#include <vector>

namespace uitest {

// Appearance and loading calls as a list of lines, in the order they happened.
using CallLog = std::vector<std::string>;
CallLog& calls();

// A screen that writes each of its lifecycle calls into calls(), under its name.
class Recorder : public platform::ui::ViewController {
    ZUMI_UI_OBJECT(Recorder, platform::ui::ViewController)
public:
    Recorder() = default;
    explicit Recorder(std::string name)
        : m_name(std::move(name))
    {
    }
    static void registerClass(platform::ui::ClassBuilder<Recorder>&);

    const std::string& name() const { return m_name; }
    void setName(std::string name) { m_name = std::move(name); }

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    void prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender) override;

    // Storyboard actions.
    void close(std::shared_ptr<platform::ui::Object> sender);
    void unwindToHome(const std::shared_ptr<platform::ui::Segue>& segue);

    std::shared_ptr<platform::ui::Object> lastSender;
    std::weak_ptr<platform::ui::View> titleLabel;
    int closeCount { 0 };

private:
    void log(const std::string& what, std::optional<bool> animated = std::nullopt);
    std::string m_name;
};

// The fixture of the interface's tests: a fresh interface, a window, and helpers that move the
// main queue's clock past transitions.
class UITest : public testsupport::KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the screen the window's root and the window the key window, and lets it appear.
    void show(const std::shared_ptr<platform::ui::ViewController>& root);
    // One turn of the main queue (non-animated transitions, zero-length animations).
    void settle() { advance(platform::dispatch::Duration::zero()); }
    // Past every animated transition.
    void finishTransitions() { advanceSeconds(1); }

    std::shared_ptr<platform::ui::Window> window;
};

}
