#pragma once

#include "Classes/UX/Controllers/ZMNoAnswerVC.h"
#include "Platform/foundation/NotificationCenter.h"

class ZMSDKViewController;

// The no-answer screen inside the kit, pushed by the kit's waiting screen (or the appointment
// screen of the setup container). It turns the kit's close button on, lifts the kit's navigation
// view by 100 points while the keyboard shows, and closes the whole kit whenever the base screen
// ends itself. Outside a kit root it behaves as the base screen.
class ZMSDKNoAnswerViewController : public ZMNoAnswerVC {
    ZUMI_UI_OBJECT(ZMSDKNoAnswerViewController, ZMNoAnswerVC)
public:
    static constexpr double keyboardLift = 100;
    static constexpr platform::dispatch::Duration liftDuration = std::chrono::milliseconds(300);

    static void registerClass(platform::ui::ClassBuilder<ZMSDKNoAnswerViewController>&) { }

    std::shared_ptr<ZMSDKViewController> sdkController() const;
    double originalSdkY() const { return m_originalSdkY; }

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void keyboardWillShow(const platform::foundation::Notification* notification);
    void keyboardWillHide(const platform::foundation::Notification* notification);

    void dismissView() override;
    void dismissSDK();

private:
    // Moves the kit's navigation view to the origin y, over 0.3 s.
    void moveNavigationView(double y);

    double m_originalSdkY { 0 };
    platform::foundation::Observation m_keyboardShowObservation;
    platform::foundation::Observation m_keyboardHideObservation;
};
