#pragma once

#include "Platform/dispatch/Clock.h"

#include <functional>
#include <memory>
#include <vector>

namespace platform::ui {

class View;

// Options of a view animation, as the platform numbers them.
enum AnimationOptions : unsigned {
    AnimationOptionNone = 0,
    AnimationOptionAllowUserInteraction = 1 << 1,
    AnimationOptionBeginFromCurrentState = 1 << 2,
    AnimationOptionCurveEaseInOut = 0 << 16,
    AnimationOptionCurveEaseIn = 1 << 16,
    AnimationOptionCurveEaseOut = 2 << 16,
    AnimationOptionCurveLinear = 3 << 16,
    AnimationOptionTransitionCrossDissolve = 5 << 20,
};

// View animations on the main queue's clock. The animation block runs at once, so every view
// has its final values as soon as the call returns; the completion runs, with `true`, when the
// duration (and delay) has passed on the clock, and on the next turn of the main queue for a
// duration of 0. Nothing is drawn in between.
struct AnimationRecord {
    dispatch::Duration duration {};
    dispatch::Duration delay {};
    unsigned options { 0 };
    bool transition { false };
};

class Animation {
public:
    using Block = std::function<void()>;
    using Completion = std::function<void(bool finished)>;

    static void animate(dispatch::Duration duration, Block animations, Completion completion = {});
    static void animate(dispatch::Duration duration, dispatch::Duration delay, unsigned options, Block animations, Completion completion = {});
    // A transition of one view (a cross-dissolve of its contents): the block changes the view at
    // once; the view's layer holds the "transition" animation until the transition ends.
    static void transition(const std::shared_ptr<View>& view, dispatch::Duration duration, unsigned options, Block animations, Completion completion = {});

    // Whether the code that runs now is inside an animation block.
    static bool isInsideAnimationBlock() { return s_depth > 0; }

    // What was animated since the last clear (for tests).
    static const std::vector<AnimationRecord>& log() { return records(); }
    static void clearLog() { records().clear(); }

    // Runs a block on the clock: after `delay`, or on the next turn of the main queue for 0.
    static void runAfter(dispatch::Duration delay, std::function<void()> block);

private:
    static std::vector<AnimationRecord>& records();

    static inline int s_depth { 0 };
};

}
