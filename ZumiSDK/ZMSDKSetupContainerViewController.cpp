/*
 * Runs the kit's setup steps as stacked subviews of one screen. m_setupViews holds one container
 * view per step, m_currentSubviewIndex picks the visible one, and the child controller whose view
 * sits in that container is the current step. pushToNext lets a dirty step handle next itself;
 * otherwise it advances or, after the last step, segues to the prep or appointment screen.
 * popToPrevious steps back or pops the screen. Loading state lives on the ZMSDKViewController
 * root, and while visible the container lifts the next button above the keyboard and then restores
 * m_nextButtonFrame.
 */
#include "ZumiSDK/ZMSDKSetupContainerViewController.h"

#include "Classes/Models/ZMCustomer.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/ClassRegistry.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Segue.h"
#include "ZumiSDK/ZMSDKSetupSubviewController.h"
#include "ZumiSDK/ZMSDKViewController.h"
#include "ZumiSDK/ZumiSDK.h"

using namespace platform::ui;
using platform::foundation::NotificationCenter;

void ZMSDKSetupContainerViewController::registerClass(ClassBuilder<ZMSDKSetupContainerViewController>& c)
{
    c.outletCollection("setupViews", &ZMSDKSetupContainerViewController::m_setupViews)
        .outlet("nextButton", &ZMSDKSetupContainerViewController::m_nextButton)
        .outlet("stepView", &ZMSDKSetupContainerViewController::m_stepView)
        .action("pushToNext", &ZMSDKSetupContainerViewController::pushToNext)
        .action("popToPrevious", &ZMSDKSetupContainerViewController::popToPrevious)
        .unwindAction("unwindToSetup:", &ZMSDKSetupContainerViewController::unwindToSetup);
}

ZUMI_UI_REGISTER(ZMSDKSetupContainerViewController)

void ZMSDKSetupContainerViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // Setting noStep first keeps setCurrentSubviewIndex(0) from being taken as the index already
    // shown, which would make it return early.
    m_currentSubviewIndex = noStep;
    setCurrentSubviewIndex(0);
    if (m_nextButton)
        m_nextButtonFrame = m_nextButton->frame();
    auto root = parentSdkViewController();
    if (root && root->schedulingAppointment()) {
        // Appointment mode keeps only the first two steps and hides the step image, so pushToNext
        // segues to the appointment screen after the second step.
        if (m_setupViews.size() > 2)
            m_setupViews.resize(2);
        if (m_stepView)
            m_stepView->setHidden(true);
    }
}

void ZMSDKSetupContainerViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true, true);
    if (auto root = parentSdkViewController())
        root->setIsCloseButtonEnabled(false, animated);

    // The observations are the container's own: they end when it disappears or goes.
    m_keyboardObservations.clear();
    auto& center = NotificationCenter::shared();
    m_keyboardObservations.push_back(center.observe(KeyboardWillShowNotification, nullptr, [this](auto& notification) { keyboardWillShow(notification); }));
    m_keyboardObservations.push_back(center.observe(KeyboardWillHideNotification, nullptr, [this](auto& notification) { keyboardWillHide(notification); }));
}

void ZMSDKSetupContainerViewController::viewDidDisappear(bool animated)
{
    ViewController::viewDidDisappear(animated);
    m_keyboardObservations.clear();
    // Leaving the container also ends the root's loading overlay, so the overlay does not outlive
    // a segue away.
    setIsLoading(false);
}

void ZMSDKSetupContainerViewController::prepareForSegue(const std::shared_ptr<Segue>& segue, const std::shared_ptr<Object>& sender)
{
    ViewController::prepareForSegue(segue, sender);
    auto destination = segue->destinationViewController();
    if (!destination)
        return;
    // The waiting screen, by its class name as the storyboard knows it.
    auto& registry = ClassRegistry::shared();
    // Only the waiting screen is touched. Its permissionsGranted attribute is set to true through
    // the class registry, and a class without that attribute is skipped.
    if (!registry.isKindOf(*destination, "ZMWaitViewController"))
        return;
    if (auto* info = registry.find(destination->className()))
        if (auto* setter = info->attribute("permissionsGranted"))
            (*setter)(*destination, platform::foundation::Json(true));
}

std::shared_ptr<ZMCustomer> ZMSDKSetupContainerViewController::customer()
{
    // The customer is created on the first request and then kept, so every step edits the same
    // object.
    if (!m_customer)
        m_customer = ZMCustomer::newWithDictionary();
    return m_customer;
}

std::shared_ptr<View> ZMSDKSetupContainerViewController::currentSubview() const
{
    // An index at or past the end of the list yields null.
    return m_currentSubviewIndex < m_setupViews.size() ? m_setupViews[m_currentSubviewIndex] : nullptr;
}

std::shared_ptr<ZMSDKSetupSubviewController> ZMSDKSetupContainerViewController::currentSubviewController() const
{
    auto container = currentSubview();
    if (!container)
        return nullptr;
    for (auto& child : childViewControllers()) {
        auto childView = child->viewIfLoaded();
        // A step is matched by its view's superview being the current container, not by its
        // position among the children.
        if (childView && childView->superview() == container)
            return std::dynamic_pointer_cast<ZMSDKSetupSubviewController>(child);
    }
    return nullptr;
}

void ZMSDKSetupContainerViewController::setCurrentSubviewIndex(size_t index, bool animated)
{
    // Choosing the index already shown does nothing: no image change, no fade and no appearance
    // calls.
    if (index == m_currentSubviewIndex)
        return;

    if (m_stepView) {
        auto bundle = ZumiSDK::bundle();
        // Step images are numbered from one, so index 0 shows "step1". Without a bundle, the image
        // is null.
        auto image = bundle ? Image::named("step" + std::to_string(index + 1), bundle) : nullptr;
        auto stepView = m_stepView;
        Animation::transition(stepView, fadeDuration, AnimationOptionTransitionCrossDissolve, [stepView, image] { stepView->setImage(image); });
    }

    auto oldStep = currentSubviewController();
    // Appearance calls are made by hand: will-disappear and will-appear happen now, and did-appear
    // and did-disappear follow after the fade.
    if (oldStep)
        oldStep->viewWillDisappear(true);

    m_currentSubviewIndex = index;
    auto container = currentSubview();
    if (container) {
        container->setHidden(false);
        // The new container starts transparent and on top for the fade-in. The next button is
        // raised above it so that it stays reachable.
        container->setAlpha(0);
        if (auto superview = container->superview())
            superview->bringSubviewToFront(container);
    }
    if (m_nextButton) {
        if (auto superview = m_nextButton->superview())
            superview->bringSubviewToFront(m_nextButton);
    }

    auto newStep = currentSubviewController();
    if (newStep)
        newStep->viewWillAppear(true);
    setIsLoading(false);

    std::weak_ptr<ZMSDKSetupContainerViewController> weakSelf = sharedAs<ZMSDKSetupContainerViewController>();
    // The fade takes zero duration when the change is not animated.
    Animation::animate(animated ? fadeDuration : platform::dispatch::Duration::zero(), [container] {
        if (container)
            container->setAlpha(1);
    },
        [weakSelf, oldStep](bool) {
            if (auto self = weakSelf.lock()) {
                // The current step is looked up again in the completion, so if the index changed
                // during the fade, the step shown by then is the one that gets viewDidAppear.
                if (auto current = self->currentSubviewController())
                    current->viewDidAppear(true);
            }
            if (oldStep)
                oldStep->viewDidDisappear(true);
        });

    // Steps that gate the next button set it from their validity on entry; for other steps the
    // button keeps its previous state.
    if (newStep && newStep->disablesNextButton())
        setNextButtonEnabled(newStep->isValid());
}

std::shared_ptr<ZMSDKViewController> ZMSDKSetupContainerViewController::parentSdkViewController() const
{
    return ancestorViewControllerOfClass<ZMSDKViewController>(*this);
}

bool ZMSDKSetupContainerViewController::isLoading() const
{
    auto root = parentSdkViewController();
    return root && root->isLoading();
}

void ZMSDKSetupContainerViewController::setIsLoading(bool loading)
{
    if (auto root = parentSdkViewController())
        root->setIsLoading(loading);
}

bool ZMSDKSetupContainerViewController::nextButtonEnabled() const
{
    return m_nextButton && m_nextButton->isEnabled();
}

void ZMSDKSetupContainerViewController::setNextButtonEnabled(bool enabled)
{
    auto button = m_nextButton;
    if (!button)
        return;
    button->setEnabled(enabled);
    Animation::animate(fadeDuration, [button, enabled] { button->setAlpha(enabled ? 1.0 : disabledNextButtonAlpha); });
}

void ZMSDKSetupContainerViewController::pushToNext()
{
    auto step = currentSubviewController();
    // A step that reports dirty takes over the press through nextButtonPressed, and the index
    // stays where it is.
    if (step && step->dirty()) {
        step->nextButtonPressed();
        return;
    }
    // Past the last step the screen segues instead of advancing. For example, at index 1 of the
    // two views kept in appointment mode, 1 + 1 >= 2.
    if (m_currentSubviewIndex + 1 >= m_setupViews.size()) {
        auto root = parentSdkViewController();
        bool appointment = root && root->schedulingAppointment();
        performSegueWithIdentifier(appointment ? appointmentSegue : prepSegue, sharedAs<ZMSDKSetupContainerViewController>());
        return;
    }
    setCurrentSubviewIndex(m_currentSubviewIndex + 1, true);
}

void ZMSDKSetupContainerViewController::popToPrevious()
{
    // At the first step, or with no step selected, back pops the whole container.
    if (m_currentSubviewIndex > 0 && m_currentSubviewIndex != noStep) {
        setCurrentSubviewIndex(m_currentSubviewIndex - 1, true);
        return;
    }
    if (auto navigation = navigationController())
        navigation->popViewControllerAnimated(true);
}

void ZMSDKSetupContainerViewController::presentTerms()
{
    performSegueWithIdentifier(termsSegue, nullptr);
}

void ZMSDKSetupContainerViewController::presentErrorMessage(const std::string& message)
{
    // A text of a step's own: no title, the text and "OK", which also ends the loading overlay.
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(std::nullopt, message, std::nullopt, endLoadingAction());
}

void ZMSDKSetupContainerViewController::presentError(const platform::foundation::Error& error)
{
    // A failed operation: the kit's error alert ("Error", its text, "OK"), whose OK here also ends
    // the loading overlay.
    ::presentError(*this, error)->setAction(endLoadingAction());
}

std::function<void()> ZMSDKSetupContainerViewController::endLoadingAction()
{
    // The alert action holds the container only weakly; if the container is gone when OK is
    // tapped, nothing happens.
    std::weak_ptr<ZMSDKSetupContainerViewController> weakSelf = sharedAs<ZMSDKSetupContainerViewController>();
    return [weakSelf] {
        if (auto self = weakSelf.lock())
            self->setIsLoading(false);
    };
}

void ZMSDKSetupContainerViewController::keyboardWillShow(const platform::foundation::Notification& notification)
{
    auto button = m_nextButton;
    auto superview = button ? button->superview() : nullptr;
    auto keyboard = keyboardFrameEnd(notification);
    if (!superview || !keyboard)
        return;
    auto keyboardInSuperview = superview->convertRectFromView(*keyboard, nullptr);
    // The target puts the button's bottom keyboardMargin above the keyboard's top, in the
    // superview's coordinates. For example, a keyboard top of 500, a button height of 44 and a
    // margin of 10 give 446.
    double y = keyboardInSuperview.minY() - button->frame().height() - keyboardMargin;
    // The button only ever moves up: if its resting frame already clears the keyboard, it stays
    // where it is.
    if (y >= m_nextButtonFrame.y())
        return;
    auto target = m_nextButtonFrame.withY(y);
    Animation::animate(fadeDuration, [button, target] { button->setFrame(target); });
}

void ZMSDKSetupContainerViewController::keyboardWillHide(const platform::foundation::Notification&)
{
    auto button = m_nextButton;
    if (!button)
        return;
    auto original = m_nextButtonFrame;
    // The button returns to the frame stored at load, not to wherever it stood before the keyboard
    // showed.
    Animation::animate(fadeDuration, [button, original] { button->setFrame(original); });
}
