#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/foundation/Error.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/foundation/Observation.h"
#include "Platform/ui/Geometry.h"
#include "Platform/ui/ViewController.h"

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace platform::ui {
class Button;
class ImageView;
class View;
}
class ZMCustomer;
class ZMSDKSetupSubviewController;
class ZMSDKViewController;

// The paged onboarding: one screen that holds every setup step (name, card, consent) in its own
// container view, shows one at a time with a cross-fade under a numbered step image, and owns the
// next button the steps share. It keeps the customer being set up, lets a dirty step do its work
// before moving on, lifts the next button above the keyboard, shows the steps' errors, and after
// the last step leaves for the waiting screen ("sdkConsentToPrepSegue") or, in appointment mode
// (two steps, no step image), for the appointment screen ("sdkSetupToAppointmentSegue").
class ZMSDKSetupContainerViewController : public platform::ui::ViewController {
    ZUMI_UI_OBJECT(ZMSDKSetupContainerViewController, platform::ui::ViewController)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMSDKSetupContainerViewController>&);

    static constexpr const char* termsSegue = "sdkSetupToTermsSegue";
    static constexpr const char* prepSegue = "sdkConsentToPrepSegue";
    static constexpr const char* appointmentSegue = "sdkSetupToAppointmentSegue";
    static constexpr size_t noStep = std::numeric_limits<size_t>::max();
    static constexpr platform::dispatch::Duration fadeDuration = std::chrono::milliseconds(250);
    // The space between the lifted next button and the keyboard.
    static constexpr double keyboardMargin = 10;
    static constexpr double disabledNextButtonAlpha = 0.3;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // A waiting screen that a segue leads to requests the call at once.
    void prepareForSegue(const std::shared_ptr<platform::ui::Segue>& segue, const std::shared_ptr<platform::ui::Object>& sender) override;

    // Outlets.
    const std::vector<std::shared_ptr<platform::ui::View>>& setupViews() const { return m_setupViews; }
    std::shared_ptr<platform::ui::Button> nextButton() const { return m_nextButton; }
    std::shared_ptr<platform::ui::ImageView> stepView() const { return m_stepView; }

    // The customer being set up, made empty on first use.
    std::shared_ptr<ZMCustomer> customer();
    void setCustomer(std::shared_ptr<ZMCustomer> customer) { m_customer = std::move(customer); }

    size_t currentSubviewIndex() const { return m_currentSubviewIndex; }
    void setCurrentSubviewIndex(size_t index, bool animated = false);
    std::shared_ptr<platform::ui::View> currentSubview() const;
    std::shared_ptr<ZMSDKSetupSubviewController> currentSubviewController() const;

    std::shared_ptr<ZMSDKViewController> parentSdkViewController() const;
    // The kit root's loading overlay.
    bool isLoading() const;
    void setIsLoading(bool loading);

    bool nextButtonEnabled() const;
    // Enabled at once; faded to 1 or 0.3 over 0.25 s.
    void setNextButtonEnabled(bool enabled);

    // The next button's action: a dirty step does its work first; after the last step, the
    // container leaves by its segue.
    void pushToNext();
    // The back action: the previous step, or off the navigation stack from the first.
    void popToPrevious();
    void presentTerms();
    // The unwind action that brings the terms screen back here.
    void unwindToSetup(const std::shared_ptr<platform::ui::Segue>&) { }

    // The steps' error displays, whose OK also ends the loading overlay: a text of the step's own
    // in an alert without a title; a failed operation's error in the kit's error alert ("Error",
    // the error's text).
    void presentErrorMessage(const std::string& message);
    void presentError(const platform::foundation::Error& error);

    void keyboardWillShow(const platform::foundation::Notification& notification);
    void keyboardWillHide(const platform::foundation::Notification& notification);

    // The next button's place when the view loaded.
    platform::ui::Rect nextButtonOriginalFrame() const { return m_nextButtonFrame; }

private:
    // What OK does on the steps' error alerts.
    std::function<void()> endLoadingAction();

    std::vector<std::shared_ptr<platform::ui::View>> m_setupViews;
    std::shared_ptr<platform::ui::Button> m_nextButton;
    std::shared_ptr<platform::ui::ImageView> m_stepView;

    std::shared_ptr<ZMCustomer> m_customer;
    size_t m_currentSubviewIndex { noStep };
    platform::ui::Rect m_nextButtonFrame;
    std::vector<platform::foundation::Observation> m_keyboardObservations;
};
