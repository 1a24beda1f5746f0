/*
 * The kit root holds the child navigation stack in a container view, along with a loading overlay,
 * a close button, the camera preview of one lazily created publisher, and the presentation of the
 * call screen. The overlay and the preview fade asynchronously, and each keeps a generation
 * counter, so a late completion of an older animation cannot undo a newer request. Dismissing a
 * screen that the root presented then asks the last wait screen in the stack to open a due call. A
 * publisher failure pops the stack back to the last confirm screen.
 */
#include "ZumiSDK/ZMSDKViewController.h"

#include "Classes/Libs/CollectionHelpers.h"
#include "Classes/Models/ZMTransaction.h"
#include "Classes/UX/Controllers/ZMCallViewController.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/foundation/Log.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Segue.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/video/Publisher.h"
#include "Platform/videoview/VideoView.h"
#include "ZumiSDK/ZMSDKConfirmViewController.h"
#include "ZumiSDK/ZMSDKWaitViewController.h"


using namespace platform::ui;

void ZMSDKViewController::registerClass(ClassBuilder<ZMSDKViewController>& c)
{
    // The string names must match the storyboard's outlet, action and unwind segue names.
    c.outlet("activityIndicator", &ZMSDKViewController::m_activityIndicator)
        .outlet("closeButton", &ZMSDKViewController::m_closeButton)
        .outlet("containerView", &ZMSDKViewController::m_containerView)
        .action("dismiss", &ZMSDKViewController::dismiss)
        .unwindAction("unwindToSdkAndPresentFinal:", &ZMSDKViewController::unwindToSdkAndPresentFinal);
}

ZUMI_UI_REGISTER(ZMSDKViewController)

void ZMSDKViewController::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The indicator is lifted to the top of the root view and stays hidden until
    // setIsLoading(true).
    if (m_activityIndicator) {
        view()->addSubview(m_activityIndicator);
        view()->bringSubviewToFront(m_activityIndicator);
        m_activityIndicator->setHidden(true);
    }
}

void ZMSDKViewController::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    if (auto navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
}

bool ZMSDKViewController::isCloseButtonEnabled() const
{
    // A missing button counts as disabled.
    return m_closeButton && m_closeButton->isEnabled();
}

void ZMSDKViewController::setIsCloseButtonEnabled(bool enabled, bool animated)
{
    auto button = m_closeButton;
    if (!button)
        return;
    // Enabling takes effect at once; only the alpha animates, and a disabled button fades fully
    // out instead of dimming. Without animation the duration is zero.
    button->setEnabled(enabled);
    Animation::animate(animated ? closeButtonFadeDuration : platform::dispatch::Duration::zero(), [button, enabled] {
        button->setAlpha(enabled ? 1.0 : 0.0);
    });
}

bool ZMSDKViewController::isLoading() const
{
    // A fading-out overlay is still visible, so this reads as loading until its fade completes.
    return m_activityIndicator && !m_activityIndicator->isHidden();
}

void ZMSDKViewController::setIsLoading(bool loading)
{
    auto overlay = m_activityIndicator;
    // While a fade runs, the state asked for last counts: a fade-out is not yet "not loading".
    bool current = m_overlayFading ? m_overlayRequested : isLoading();
    // With no indicator, or a request equal to the current state, nothing happens. For example,
    // setIsLoading(false) during a fade-in has current = true and proceeds, while a repeated false
    // during a fade-out has current = false and returns.
    if (!overlay || current == loading)
        return;
    m_overlayRequested = loading;
    m_overlayFading = true;
    auto superview = view()->superview();
    // The overlay covers the superview's bounds, or an empty rect when the root has no superview.
    overlay->setFrame(superview ? superview->bounds() : Rect {});
    overlay->setHidden(false);
    overlay->setAlpha(loading ? 0 : 1);
    // Each request takes a new generation. After true (1) and then false (2), the completion of
    // fade 1 sees 2 and does nothing, and fade 2's completion clears the fading flag and hides the
    // overlay.
    auto generation = ++m_overlayGeneration;
    std::weak_ptr<ZMSDKViewController> weakSelf = sharedAs<ZMSDKViewController>();
    Animation::animate(overlayFadeDuration, [overlay, loading] { overlay->setAlpha(loading ? 1 : 0); },
        [weakSelf, overlay, loading, generation](bool) {
            auto self = weakSelf.lock();
            // A later request has taken over the overlay: its own completion decides.
            if (!self || self->m_overlayGeneration != generation)
                return;
            self->m_overlayFading = false;
            if (!loading)
                overlay->setHidden(true);
        });
}

void ZMSDKViewController::movePublisherOverSubview(const std::shared_ptr<View>& subview)
{
    if (!subview)
        return;
    auto root = view();
    Rect target;
    auto superview = subview->superview();
    // Inside the root's tree the frame converts straight into root coordinates; here the subview
    // has a superview.
    if (subview->isDescendantOfView(root.get())) {
        target = superview->convertRectToView(subview->frame(), root.get());
    } else {
        // The screen's view is not in the kit root's tree yet (it is about to appear): its place
        // is the one it will have in the navigation stack inside the container view.
        target = superview ? superview->convertRectToView(subview->frame(), nullptr) : subview->frame();
        if (auto navigation = childNavigationController(); navigation && navigation->viewIfLoaded())
            target = target.offsetBy(navigation->viewIfLoaded()->frame().x(), navigation->viewIfLoaded()->frame().y());
        if (m_containerView)
            target = target.offsetBy(m_containerView->frame().x(), m_containerView->frame().y());
    }

    auto preview = platform::video::videoView(*publisher());
    // The bump makes any pending disablePublisherView completion skip its removal.
    ++m_previewGeneration;
    // A preview outside any window is placed invisibly at the target, so the animation only fades
    // it in; a preview already on screen slides from where it is.
    if (!preview->window()) {
        root->addSubview(preview);
        root->bringSubviewToFront(preview);
        preview->setAlpha(0);
        preview->setFrame(target);
    }
    Animation::animate(previewSlideDuration, [preview, target] {
        preview->setFrame(target);
        preview->setAlpha(1);
    });
}

void ZMSDKViewController::disablePublisherView()
{
    auto preview = platform::video::videoView(*publisher());
    auto generation = ++m_previewGeneration;
    std::weak_ptr<ZMSDKViewController> weakSelf = sharedAs<ZMSDKViewController>();
    Animation::animate(previewFadeOutDuration, [preview] { preview->setAlpha(0); }, [weakSelf, preview, generation](bool) {
        auto self = weakSelf.lock();
        // Moved over a screen again meanwhile: the preview stays.
        if (self && self->m_previewGeneration != generation)
            return;
        preview->removeFromSuperview();
    });
}

void ZMSDKViewController::presentCall(const std::shared_ptr<ZMTransaction>& transaction)
{
    auto board = storyboard();
    if (!board) {
        platform::foundation::log("ZumiSDK: the kit root has no storyboard to take the call screen from");
        return;
    }
    // A missing storyboard or a scene that is no call screen is logged, and nothing is presented.
    auto call = std::dynamic_pointer_cast<ZMCallViewController>(board->instantiateViewControllerWithIdentifier("ZMSDKCallViewController"));
    if (!call) {
        platform::foundation::log("ZumiSDK: the scene \"ZMSDKCallViewController\" is no call screen; the call cannot be shown");
        return;
    }
    // The call screen connects when its view loads: it has the transaction before it is presented.
    call->setTransaction(transaction);
    presentViewController(call, true);
}

void ZMSDKViewController::unwindToSdkAndPresentFinal(const std::shared_ptr<Segue>&)
{
    auto navigation = childNavigationController();
    auto top = navigation ? navigation->topViewController() : nullptr;
    // The segue runs only when the top screen of the stack has a storyboard scene that defines it.
    if (!top || !top->storyboardScene() || !top->storyboardScene()->segue(waitToFinalSegue)) {
        platform::foundation::log(std::string("ZumiSDK: no screen on top of the kit's stack leads to the final screen; ") + waitToFinalSegue + " not performed");
        return;
    }
    // The kit root is passed as the segue's sender.
    top->performSegueWithIdentifier(waitToFinalSegue, sharedAs<ZMSDKViewController>());
}

void ZMSDKViewController::dismiss()
{
    // The kit root is dismissed by whatever presented it; with no presenter the close does
    // nothing.
    if (auto presenter = presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}

void ZMSDKViewController::dismissViewControllerAnimated(bool animated, std::function<void()> completion)
{
    // Presenting nothing, the kit root itself is dismissed: no call opens in a kit that goes.
    if (!presentedViewController())
        return ViewController::dismissViewControllerAnimated(animated, std::move(completion));
    std::weak_ptr<ZMSDKViewController> weak = sharedAs<ZMSDKViewController>();
    // The caller's completion runs first; then the last wait screen in the stack, if any, is asked
    // to open a due call.
    ViewController::dismissViewControllerAnimated(animated, [weak, completion = std::move(completion)] {
        if (completion)
            completion();
        auto self = weak.lock();
        auto navigation = self ? self->childNavigationController() : nullptr;
        if (auto wait = navigation ? lastObjectOfClass<ZMSDKWaitViewController>(navigation->viewControllers()) : nullptr)
            wait->openDueCallSoon();
    });
}

std::shared_ptr<NavigationController> ZMSDKViewController::childNavigationController() const
{
    // The first navigation controller among the children is taken as the kit's stack.
    return firstObjectOfClass<NavigationController>(childViewControllers());
}

std::shared_ptr<platform::video::Publisher> ZMSDKViewController::publisher()
{
    // The publisher is created once, with the kit root as its delegate, and every later caller
    // reuses it.
    if (!m_publisher) {
        std::shared_ptr<platform::video::PublisherDelegate> delegate = sharedAs<ZMSDKViewController>();
        m_publisher = platform::video::Publisher::create(delegate, publisherName);
    }
    return m_publisher;
}

void ZMSDKViewController::publisherDidFailWithError(platform::video::Publisher&, const platform::foundation::Error& error)
{
    // After the error is shown, the stack returns to the last confirm screen, if it holds one.
    presentError(*this, error);
    auto navigation = childNavigationController();
    if (!navigation)
        return;
    if (auto confirm = lastObjectOfClass<ZMSDKConfirmViewController>(navigation->viewControllers()))
        navigation->popToViewController(confirm, true);
}

void ZMSDKViewController::publisherStreamCreated(platform::video::Publisher&, const std::shared_ptr<platform::video::Stream>&)
{
    // The preview becomes fully visible once the publisher's stream exists.
    auto preview = platform::video::videoView(*publisher());
    Animation::animate(previewSlideDuration, [preview] { preview->setAlpha(1); });
}
