/*
 * Base behavior shared by the onboarding steps: binding form controls to a model, tracking whether
 * the step is dirty and valid, and reporting to the setup container that is its parent view
 * controller. Controls reach the step through setBindToTarget. Once a container supplies a
 * customer, it routes their changes to updatedFields, which marks the step dirty and, while this
 * is the container's current step, turns the shared next button on or off. Completion flows back
 * through continueToNext or continueUnless, which clean the step and call the container's
 * pushToNext.
 */
#include "ZumiSDK/ZMSDKSetupSubviewController.h"

#include "Classes/Models/ZMCustomer.h"
#include "Classes/UX/Views/ZMCheckbox.h"
#include "Classes/UX/Views/ZMValidatingControl.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/ui/Control.h"
#include "Platform/ui/View.h"
#include "ZumiSDK/ZMSDKSetupContainerViewController.h"

using namespace platform::ui;

void ZMSDKSetupSubviewController::registerClass(ClassBuilder<ZMSDKSetupSubviewController>& c)
{
    // Storyboard hooks: the bound controls arrive as an outlet collection, and disablesNextButton
    // arrives as an attribute.
    c.outletCollection("bindToTarget", &ZMSDKSetupSubviewController::setBindToTarget)
        .attribute("disablesNextButton", &ZMSDKSetupSubviewController::setDisablesNextButton);
}

ZUMI_UI_REGISTER(ZMSDKSetupSubviewController)

void ZMSDKSetupSubviewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    m_dirty = true;
}

void ZMSDKSetupSubviewController::setBindToTarget(std::vector<std::shared_ptr<Control>> controls)
{
    m_bindToTarget = std::move(controls);
    // Outside a container there is no customer, so the controls are kept but get no target and no
    // action; the next appearance binds them again.
    if (!customer())
        return;
    auto model = target();
    std::weak_ptr<ZMSDKSetupSubviewController> weakSelf = sharedAs<ZMSDKSetupSubviewController>();
    for (auto& control : m_bindToTarget) {
        if (auto validating = std::dynamic_pointer_cast<ZMValidatingControl>(control))
            validating->setTarget(model);
        // Check boxes report on touch up inside and every other control on each edit; the action
        // holds only a weak pointer, so a control does not keep the step alive.
        bool isCheckbox = std::dynamic_pointer_cast<ZMCheckbox>(control) != nullptr;
        control->addTarget(this, "updatedFields", isCheckbox ? ControlEventTouchUpInside : ControlEventEditingChanged, [weakSelf](auto&) {
            if (auto self = weakSelf.lock())
                self->updatedFields();
        });
    }
}

void ZMSDKSetupSubviewController::viewWillAppear(bool animated)
{
    // The first appearance returns right after the base call, so it neither binds, nor focuses,
    // nor touches the next button.
    if (!m_hadFirstAppearance) {
        m_hadFirstAppearance = true;
        ViewController::viewWillAppear(animated);
        return;
    }
    setBindToTarget(m_bindToTarget);
    // The container forwards its appearance to every step it holds; only the step it shows takes
    // the focus and sets the shared next button.
    bool shown = isCurrentStep();
    auto ownView = view();
    if (shown && ownView->window() && !m_bindToTarget.empty())
        m_bindToTarget.front()->becomeFirstResponder();
    startObservingCheckboxes();
    if (shown)
        setupContainerViewController()->setNextButtonEnabled(!m_disablesNextButton || isValid());
}

void ZMSDKSetupSubviewController::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    if (auto ownView = viewIfLoaded()) {
        // Again and again, since a field that ends editing may hand the focus to the next one;
        // after one round per control, a responder that refuses is made to give it up.
        size_t rounds = m_bindToTarget.size() + 1;
        // Example: three bound controls give four rounds, so up to eight passes; passes zero to
        // three ask politely, passes four to seven force, and the loop stops as soon as nothing
        // holds the focus.
        for (size_t round = 0; round < 2 * rounds && ownView->findFirstResponder(); ++round)
            ownView->endEditing(round >= rounds);
    }
    stopObservingCheckboxes();
}

std::shared_ptr<ZMSDKSetupContainerViewController> ZMSDKSetupSubviewController::setupContainerViewController() const
{
    return std::dynamic_pointer_cast<ZMSDKSetupContainerViewController>(parentViewController());
}

std::shared_ptr<ZMCustomer> ZMSDKSetupSubviewController::customer() const
{
    auto container = setupContainerViewController();
    return container ? container->customer() : nullptr;
}

std::shared_ptr<ZMModelValidatable> ZMSDKSetupSubviewController::target()
{
    return nullptr;
}

bool ZMSDKSetupSubviewController::isValid() const
{
    // Checked before the controls, so an excused step is valid even while its fields carry
    // messages.
    if (isExcusedByApplePay() && platform::foundation::UserDefaults::standard()->boolForKey("applePay"))
        return true;
    for (auto& control : m_bindToTarget) {
        auto validating = std::dynamic_pointer_cast<ZMValidatingControl>(control);
        if (validating && validating->longValidationMessage())
            return false;
    }
    return true;
}

std::optional<std::string> ZMSDKSetupSubviewController::firstValidationMessage()
{
    for (auto& control : m_bindToTarget) {
        auto validating = std::dynamic_pointer_cast<ZMValidatingControl>(control);
        if (!validating)
            continue;
        if (auto message = validating->longValidationMessage()) {
            control->becomeFirstResponder();
            return message;
        }
    }
    return std::nullopt;
}

void ZMSDKSetupSubviewController::startObservingCheckboxes()
{
    for (auto& control : m_bindToTarget)
        if (auto box = std::dynamic_pointer_cast<ZMCheckbox>(control))
            box->startObserving();
}

void ZMSDKSetupSubviewController::stopObservingCheckboxes()
{
    for (auto& control : m_bindToTarget)
        if (auto box = std::dynamic_pointer_cast<ZMCheckbox>(control))
            box->stopObserving();
}

void ZMSDKSetupSubviewController::updatedFields()
{
    m_dirty = true;
    if (isCurrentStep())
        setupContainerViewController()->setNextButtonEnabled(!m_disablesNextButton || isValid());
}

bool ZMSDKSetupSubviewController::isCurrentStep() const
{
    auto container = setupContainerViewController();
    return container && container->currentSubviewController().get() == this;
}

void ZMSDKSetupSubviewController::continueToNext()
{
    // Cleared before pushToNext, because the container asks a dirty step to do its work instead of
    // moving on.
    m_dirty = false;
    if (auto container = setupContainerViewController())
        container->pushToNext();
}

void ZMSDKSetupSubviewController::continueUnless(const platform::foundation::OptionalError& error)
{
    if (!error) {
        continueToNext();
        return;
    }
    // The step stays dirty, so the next press runs its work again.
    if (auto container = setupContainerViewController())
        container->presentError(*error);
}

void ZMSDKSetupSubviewController::nextButtonPressed()
{
    continueToNext();
}
