/*
 * Shows one view controller as a child over another and later removes it, tracking the pairing in
 * associated values. The presenter holds the pop-up and its dimming view. The pop-up holds a weak
 * link back, plus a closing flag while dismissal runs. Presenting adds the background and the
 * centred pop-up view, fades the background in, and finishes the child handoff in the animation's
 * completion; dismissing fades it out and tears everything down in its completion. Appearance
 * transitions are sent only when the relevant controller was appearing or had appeared at the
 * start, and each call's own completion runs last.
 */
#include "Platform/interface/PopupPresenter.h"

#include "Platform/foundation/Log.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/View.h"

namespace platform::interface {

namespace {
constexpr const char* popupKey = "popup.controller";
constexpr const char* backgroundKey = "popup.background";
constexpr const char* presenterKey = "popup.presenter";
constexpr const char* closingKey = "popup.closing";

bool isOnScreen(const ui::ViewController& controller)
{
    // Appearing counts as on screen, so a controller that is still mid-transition also gets
    // matched appearance calls.
    return controller.appearState() == ui::AppearState::Appeared || controller.appearState() == ui::AppearState::Appearing;
}
}

std::shared_ptr<ui::ViewController> PopupPresenter::popupViewControllerOf(const ui::ViewController& presenter)
{
    auto* popup = presenter.associatedValueAs<std::shared_ptr<ui::ViewController>>(popupKey);
    return popup ? *popup : nullptr;
}

std::shared_ptr<ui::ViewController> PopupPresenter::presenterOf(const ui::ViewController& popup)
{
    // Stored weakly, so the pop-up's link back does not keep its presenter alive.
    auto* presenter = popup.associatedValueAs<std::weak_ptr<ui::ViewController>>(presenterKey);
    return presenter ? presenter->lock() : nullptr;
}

bool PopupPresenter::presentPopupViewController(const std::shared_ptr<ui::ViewController>& presenter, const std::shared_ptr<ui::ViewController>& popup,
    bool animated, std::function<void()> completion)
{
    if (!presenter || !popup)
        return false;
    if (popupViewControllerOf(*presenter)) {
        foundation::log("Warning: <" + presenter->className() + "> already shows a pop-up; <" + popup->className() + "> is not shown");
        return false;
    }
    if (popup->parentViewController() || popup->presentingViewController()) {
        foundation::log("Warning: <" + popup->className() + "> is already on screen and cannot be shown as a pop-up");
        return false;
    }
    auto host = presenter->view();
    auto background = std::make_shared<ui::View>(host->bounds());
    background->setStoryboardId("popupBackground");
    background->setBackgroundColor(graphics::Color::fromRgba(0, 0, 0, 0.5));
    // Added before the pop-up view, so the background lies beneath it in the host.
    host->addSubview(background);

    presenter->addChildViewController(popup);
    auto view = popup->view();
    auto bounds = host->bounds();
    auto size = view->frame().size;
    // A frame with no size, or one larger than the host, falls back to the host inset by 16 points
    // on each side and 40 at top and bottom. In a 375 by 667 host that gives 343 by 587 at origin
    // (16, 40).
    if (size.width <= 0 || size.height <= 0 || size.width > bounds.width() || size.height > bounds.height())
        size = { bounds.width() - 32, bounds.height() - 80 };
    view->setFrame(ui::Rect::make(bounds.midX() - size.width / 2, bounds.midY() - size.height / 2, size.width, size.height));
    host->addSubview(view);

    presenter->setAssociatedValue(popupKey, popup);
    presenter->setAssociatedValue(backgroundKey, background);
    popup->setAssociatedValue(presenterKey, std::weak_ptr<ui::ViewController>(presenter));

    // Judged once here. The completion relies on this captured value, so every begin transition
    // gets its matching end.
    bool onScreen = isOnScreen(*presenter);
    if (onScreen)
        popup->beginAppearanceTransition(true, animated);
    background->setAlpha(0);
    // A non-animated call still goes through the animation, with zero duration, so the completion
    // path is the same.
    ui::Animation::animate(animated ? animationDuration : dispatch::Duration::zero(), [background] { background->setAlpha(1); },
        [presenter, popup, onScreen, completion = std::move(completion)](bool) {
            if (onScreen)
                popup->endAppearanceTransition();
            popup->didMoveToParentViewController(presenter);
            if (completion)
                completion();
        });
    return true;
}

bool PopupPresenter::dismissPopupViewController(const std::shared_ptr<ui::ViewController>& presenter, bool animated, std::function<void()> completion)
{
    if (!presenter)
        return false;
    auto popup = popupViewControllerOf(*presenter);
    // The closing flag makes a second dismiss during the fade return false without running its
    // completion.
    if (!popup || popup->associatedValue(closingKey))
        return false;
    popup->setAssociatedValue(closingKey, true);
    auto* backgroundValue = presenter->associatedValueAs<std::shared_ptr<ui::View>>(backgroundKey);
    auto background = backgroundValue ? *backgroundValue : nullptr;

    // The pop-up is told it is leaving its parent before its view goes away, matching the didMove
    // call made when presenting.
    popup->willMoveToParentViewController(nullptr);
    bool onScreen = isOnScreen(*popup);
    if (onScreen)
        popup->beginAppearanceTransition(false, animated);
    ui::Animation::animate(animated ? animationDuration : dispatch::Duration::zero(), [background] { if (background) background->setAlpha(0); },
        [presenter, popup, background, onScreen, completion = std::move(completion)](bool) {
            if (onScreen)
                popup->endAppearanceTransition();
            // viewIfLoaded avoids loading a view only to remove it.
            if (auto view = popup->viewIfLoaded())
                view->removeFromSuperview();
            if (background)
                background->removeFromSuperview();
            popup->removeFromParentViewController();
            presenter->setAssociatedValue(popupKey, {});
            presenter->setAssociatedValue(backgroundKey, {});
            popup->setAssociatedValue(presenterKey, {});
            // Every key is cleared, the closing flag included, so the same pop-up can be presented
            // again.
            popup->setAssociatedValue(closingKey, {});
            if (completion)
                completion();
        });
    return true;
}

}
