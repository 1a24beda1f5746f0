#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/dispatch/Timer.h"
#include "Platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::ui {
class View;
}
class ZMSDKViewController;

// An interstitial screen set up in the storyboard: it shows the kit's close button or not, places
// the camera preview over its camera slot and may move on by itself, by a named segue, 4 s after
// it has appeared.
class ZMSDKConfirmViewController : public platform::ui::ViewController {
    ZUMI_UI_OBJECT(ZMSDKConfirmViewController, platform::ui::ViewController)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMSDKConfirmViewController>&);

    static constexpr platform::dispatch::Duration segueDelay = std::chrono::seconds(4);

    // Storyboard attributes and outlet.
    const std::optional<std::string>& segueAfterDelay() const { return m_segueAfterDelay; }
    void setSegueAfterDelay(std::optional<std::string> identifier) { m_segueAfterDelay = std::move(identifier); }
    bool showCloseButton() const { return m_showCloseButton; }
    void setShowCloseButton(bool show) { m_showCloseButton = show; }
    std::shared_ptr<platform::ui::View> cameraView() const { return m_cameraView; }

    std::shared_ptr<ZMSDKViewController> parentSdkViewController() const;

    // The close button as the scene says, without animation; the preview over the camera slot.
    void viewWillAppear(bool animated) override;
    // With segueAfterDelay set: the segue named by it then is performed 4 s later, with the
    // screen as sender, unless the screen has left the kit's stack by then. One appearance's
    // segue at a time: appearing again starts the 4 s anew.
    void viewDidAppear(bool animated) override;

    // Whether a segue is waiting for its time.
    bool isSegueScheduled() const { return m_segueTimer.isActive(); }

private:
    void performDelayedSegue();
    // Still on a navigation stack of a kit that is on screen or covered by its call screen.
    bool isInKit() const;

    std::optional<std::string> m_segueAfterDelay;
    bool m_showCloseButton { false };
    std::shared_ptr<platform::ui::View> m_cameraView;
    platform::dispatch::Timer m_segueTimer;
};
