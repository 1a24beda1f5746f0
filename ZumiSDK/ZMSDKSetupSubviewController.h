#pragma once

#include "Platform/foundation/Error.h"
#include "Platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Control;
}
class ZMCustomer;
class ZMModelValidatable;
class ZMSDKSetupContainerViewController;

// The base of each onboarding step inside the setup container: it binds the step's form controls
// (validating text fields and check boxes) to the model the step edits, knows whether the user has
// touched the step since it was last completed (dirty), judges the step valid, keeps the
// container's next button enabled accordingly, and hands over to the container when the step's
// work is done. A step says what it edits (target) and what it does on next (nextButtonPressed).
class ZMSDKSetupSubviewController : public platform::ui::ViewController {
    ZUMI_UI_OBJECT(ZMSDKSetupSubviewController, platform::ui::ViewController)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMSDKSetupSubviewController>&);

    // The step starts dirty.
    void viewDidLoad() override;
    // The first call only reaches the base screen; every later one prepares the step: binds the
    // controls again, starts watching the check boxes and, when the container shows this step,
    // gives the first control the focus (in a window) and sets the next button.
    void viewWillAppear(bool animated) override;
    // Ends editing in the step and stops watching the check boxes.
    void viewWillDisappear(bool animated) override;

    // The bound controls, from the storyboard. With a customer (the step sits in its container),
    // each gets the target and reports its changes to updatedFields.
    const std::vector<std::shared_ptr<platform::ui::Control>>& bindToTarget() const { return m_bindToTarget; }
    void setBindToTarget(std::vector<std::shared_ptr<platform::ui::Control>> controls);

    bool dirty() const { return m_dirty; }
    void setDirty(bool dirty) { m_dirty = dirty; }
    void setToDirty() { m_dirty = true; }
    // A storyboard attribute: while the step is invalid, the next button is off.
    bool disablesNextButton() const { return m_disablesNextButton; }
    void setDisablesNextButton(bool disables) { m_disablesNextButton = disables; }

    std::shared_ptr<ZMSDKSetupContainerViewController> setupContainerViewController() const;
    // The container's customer; nothing outside a container.
    std::shared_ptr<ZMCustomer> customer() const;
    // The model the controls edit; none in the base.
    virtual std::shared_ptr<ZMModelValidatable> target();

    // No control has a message. A step whose choice of Apple Pay stands for its input (the card
    // step) is also valid while the user default "applePay" is true.
    bool isValid() const;
    // The first control's long message, giving that control the focus; nothing when all are valid.
    std::optional<std::string> firstValidationMessage();

    void startObservingCheckboxes();
    void stopObservingCheckboxes();

    // The action of every bound control: the step is dirty and, while the container shows it,
    // the next button follows its validity.
    void updatedFields();
    // Whether the container shows this step.
    bool isCurrentStep() const;
    // The step is done: clean, and the container moves on.
    void continueToNext();
    // The answer of the request that finishes the step: an error is shown by the container and the
    // step stays; without one the step is done.
    void continueUnless(const platform::foundation::OptionalError& error);
    // What the container asks of a dirty step on next; the base goes on at once.
    virtual void nextButtonPressed();

protected:
    // Whether the user default "applePay" makes the step valid whatever its controls hold.
    virtual bool isExcusedByApplePay() const { return false; }

private:
    std::vector<std::shared_ptr<platform::ui::Control>> m_bindToTarget;
    bool m_dirty { true };
    bool m_disablesNextButton { false };
    bool m_hadFirstAppearance { false };
};
