#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/video/PublisherDelegate.h"
#include "Platform/ui/ViewController.h"

#include <memory>

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class NavigationController;
class Segue;
class View;
}
namespace platform::video {
class Publisher;
}
class ZMTransaction;

// The kit root: the first screen of the kit's storyboard, presented over the host. It holds the
// kit's navigation stack in its container view and owns the one close button, the one loading
// overlay and the one camera-preview publisher of the kit; it presents the call screen, sends the
// flow to the final screen and closes the kit. Kit screens find it with
// ancestorViewControllerOfClass<ZMSDKViewController>().
class ZMSDKViewController : public platform::ui::ViewController
    , public platform::video::PublisherDelegate {
    ZUMI_UI_OBJECT(ZMSDKViewController, platform::ui::ViewController)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMSDKViewController>&);

    static constexpr platform::dispatch::Duration closeButtonFadeDuration = std::chrono::milliseconds(250);
    static constexpr platform::dispatch::Duration overlayFadeDuration = std::chrono::milliseconds(400);
    static constexpr platform::dispatch::Duration previewSlideDuration = std::chrono::milliseconds(400);
    static constexpr platform::dispatch::Duration previewFadeOutDuration = std::chrono::milliseconds(250);
    // The name of the camera preview's publisher.
    static constexpr const char* publisherName = "myCamera";
    // The segue of the waiting screen that leads to the final screen.
    static constexpr const char* waitToFinalSegue = "waitToFinalSegue";

    // The overlay goes to the front of the view, hidden.
    void viewDidLoad() override;
    // The navigation controller that contains the kit root, if any, hides its bar.
    void viewWillAppear(bool animated) override;

    // Outlets.
    std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator() const { return m_activityIndicator; }
    std::shared_ptr<platform::ui::Button> closeButton() const { return m_closeButton; }
    std::shared_ptr<platform::ui::View> containerView() const { return m_containerView; }

    // The close button: enabled at once, then faded to 1 or 0 over 0.25 s (or at once).
    bool isCloseButtonEnabled() const;
    void setIsCloseButtonEnabled(bool enabled, bool animated = false);

    // The loading overlay, fading in or out over 0.4 s; a request for the state it is in (or is
    // fading to) does nothing.
    bool isLoading() const;
    void setIsLoading(bool loading);

    // The camera preview: placed exactly over a view of the current screen (faded in when it was
    // out of view, slid there when shown), and faded out of view.
    void movePublisherOverSubview(const std::shared_ptr<platform::ui::View>& view);
    void disablePublisherView();

    // Presents the kit's call screen (the scene "ZMSDKCallViewController") for the transaction.
    void presentCall(const std::shared_ptr<ZMTransaction>& transaction);
    // The unwind action of the call and feedback screens: the top screen of the navigation stack
    // (the waiting screen, beneath the call screen) goes on to the final screen. Only a screen
    // that has that segue does, so a second request finds the final screen on top and does nothing.
    void unwindToSdkAndPresentFinal(const std::shared_ptr<platform::ui::Segue>& sender);
    // Closes the whole kit, with any call screen over it; a second request while it closes does nothing.
    void dismiss();
    // A screen that the kit root presents (the host's too) goes: once it has gone, a call that fell
    // due beneath it opens. A host's modal drawn over the kit gives the waiting screen no
    // appearance calls that would ask for it.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) override;

    // The first child that is a navigation controller, or nothing.
    std::shared_ptr<platform::ui::NavigationController> childNavigationController() const;

    // The camera-preview publisher, made on first use; never published by the kit root.
    std::shared_ptr<platform::video::Publisher> publisher();
    void setPublisher(std::shared_ptr<platform::video::Publisher> publisher) { m_publisher = std::move(publisher); }

    bool schedulingAppointment() const { return m_schedulingAppointment; }
    void setSchedulingAppointment(bool scheduling) { m_schedulingAppointment = scheduling; }
    std::shared_ptr<platform::ui::View> cameraPreview() const { return m_cameraPreview; }
    void setCameraPreview(std::shared_ptr<platform::ui::View> view) { m_cameraPreview = std::move(view); }

    // The publisher's callbacks.
    void publisherDidFailWithError(platform::video::Publisher&, const platform::foundation::Error& error) override;
    void publisherStreamCreated(platform::video::Publisher&, const std::shared_ptr<platform::video::Stream>&) override;

private:
    std::shared_ptr<platform::ui::ActivityIndicatorView> m_activityIndicator;
    std::shared_ptr<platform::ui::Button> m_closeButton;
    std::shared_ptr<platform::ui::View> m_containerView;

    std::shared_ptr<platform::video::Publisher> m_publisher;
    std::shared_ptr<platform::ui::View> m_cameraPreview;
    bool m_schedulingAppointment { false };

    // Each overlay fade and each preview fade-out counts here; the completion of one that a later
    // request overtook leaves the view as the later one set it.
    unsigned m_overlayGeneration { 0 };
    bool m_overlayFading { false };
    bool m_overlayRequested { false };
    unsigned m_previewGeneration { 0 };
};
