/*
 * Runs animation blocks at once and defers only their completions to the main queue's clock,
 * logging each call for tests. s_depth counts nested blocks, so isInsideAnimationBlock stays true
 * inside inner animations too. A transition also puts a fade on the view's layer under the key
 * "transition" and removes it when its time is up.
 */
#include "Platform/ui/Animation.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/ui/Testing.h"
#include "Platform/ui/View.h"

namespace platform::ui {

std::vector<AnimationRecord>& Animation::records()
{
    static auto* log = [] {
        dispatch::registerSharedStateReset("ui", ui::resetForTesting);
        return new std::vector<AnimationRecord>;
    }();
    return *log;
}

void Animation::runAfter(dispatch::Duration delay, std::function<void()> block)
{
    dispatch::assertMainThread();
    // A negative delay is clamped to zero, so the block runs on the next turn of the queue rather
    // than being rejected.
    dispatch::after(std::max(delay, dispatch::Duration::zero()), std::move(block));
}

void Animation::animate(dispatch::Duration duration, Block animations, Completion completion)
{
    dispatch::assertMainThread();
    animate(duration, {}, AnimationOptionNone, std::move(animations), std::move(completion));
}

void Animation::animate(dispatch::Duration duration, dispatch::Duration delay, unsigned options, Block animations, Completion completion)
{
    dispatch::assertMainThread();
    records().push_back({ duration, delay, options, false });
    if (animations) {
        ++s_depth;
        animations();
        --s_depth;
    }
    if (completion)
        runAfter(duration + delay, [completion = std::move(completion)] { completion(true); });
}

void Animation::transition(const std::shared_ptr<View>& view, dispatch::Duration duration, unsigned options, Block animations, Completion completion)
{
    dispatch::assertMainThread();
    records().push_back({ duration, {}, options, true });
    if (view) {
        LayerAnimation fade;
        fade.transitionType = "fade";
        fade.duration = duration;
        view->layer().addAnimation(fade, "transition");
    }
    if (animations) {
        ++s_depth;
        animations();
        --s_depth;
    }
    std::weak_ptr<View> weakView = view;
    // Scheduled even without a completion, so the layer's fade is always removed; the weak pointer
    // means a view released in the meantime is simply skipped.
    runAfter(duration, [weakView, completion = std::move(completion)] {
        if (auto view = weakView.lock())
            view->layer().removeAnimationForKey("transition");
        if (completion)
            completion(true);
    });
}

}
