/*
 * Tests the order of the appearance calls (viewDidLoad, viewWillAppear, viewDidAppear and the
 * disappearing pair) that screens get in several cases: a window shows them, a navigation stack
 * pushes, pops or is replaced, a screen is presented or dismissed, a container embeds children, or
 * a pop-up opens. Each screen is a Recorder whose calls land in the shared calls() log under its
 * name, with " animated" added when the call is animated. The expected logs spell out that order.
 * Tests clear the log after setup so only the step under test is compared. They check will-calls
 * at once and did-calls only after settle, advanceSeconds, advance or finishTransitions has let
 * the transition complete.
 */
#include "UITestSupport.h"

#include "Platform/interface/PopupPresenter.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <functional>
#include <ostream>

using namespace platform::ui;
using platform::interface::PopupPresenter;
using uitest::calls;
using uitest::CallLog;
using uitest::Recorder;

namespace {

// Each Recorder writes its calls into calls() prefixed with this name, which is how the expected
// logs tell screens apart.
std::shared_ptr<Recorder> screen(const char* name)
{
    return std::make_shared<Recorder>(name);
}

class AppearanceTest : public uitest::UITest {
protected:
    // Builds a stack from the screens, bottom first, shows it and empties the log, so a test's
    // first comparison sees only the calls of its own steps and none from the stack's own
    // appearance.
    std::shared_ptr<NavigationController> shownStack(std::initializer_list<std::shared_ptr<Recorder>> screens)
    {
        auto navigation = std::make_shared<NavigationController>();
        navigation->setViewControllers(std::vector<std::shared_ptr<ViewController>>(screens.begin(), screens.end()));
        show(navigation);
        calls().clear();
        return navigation;
    }
};

TEST_F(AppearanceTest, AWindowsRootAppearsAtOnceAndHasAppearedOnTheNextTurn)
{
    auto root = screen("A");
    window->setRootViewController(root);
    EXPECT_TRUE(calls().empty()) << "a hidden window shows nothing";
    // Becoming visible loads the root and sends its will-appear at once; its did-appear waits
    // until settle lets the pending turn finish.
    window->makeKeyAndVisible();
    EXPECT_EQ(calls(), (CallLog { "A viewDidLoad", "A viewWillAppear" }));
    settle();
    EXPECT_EQ(calls(), (CallLog { "A viewDidLoad", "A viewWillAppear", "A viewDidAppear" }));
    EXPECT_EQ(root->appearState(), AppearState::Appeared);
}

// One parameter of PushPopTest: name becomes the test's suffix through the lambda in
// INSTANTIATE_TEST_SUITE_P, and animated picks the animated or the instant path.
struct StackCase {
    const char* name;
    bool animated;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const StackCase& param, std::ostream* out)
{
    *out << param.name;
}

class PushPopTest : public AppearanceTest
    , public ::testing::WithParamInterface<StackCase> {
};

TEST_P(PushPopTest, PushAndPopSendTheCallsOfBothScreensInThePlatformsOrder)
{
    bool animated = GetParam().animated;
    // Animated calls are logged with this suffix, so one expected log serves both cases; in the
    // instant case it is empty and the entries stay bare.
    std::string flag = animated ? " animated" : "";
    auto a = screen("A");
    auto b = screen("B");
    auto navigation = shownStack({ a });

    navigation->pushViewController(b, animated);
    // Push sends B's load and will-appear and A's will-disappear right away, A's before B's
    // appear; the did-calls wait for the transition.
    EXPECT_EQ(calls(), (CallLog { "B viewDidLoad", "A viewWillDisappear" + flag, "B viewWillAppear" + flag }));
    EXPECT_EQ(navigation->topViewController(), b) << "the stack changes at once";
    EXPECT_TRUE(b->isMovingToParentViewController());
    calls().clear();
    // 0.35 s is enough for the animated push to finish; the instant push needs only the pending
    // work settled.
    if (animated)
        advanceSeconds(0.35);
    else
        settle();
    // The did-calls follow the order of the will-calls, the leaving screen first, and B no longer
    // reports that it is moving to its parent.
    EXPECT_EQ(calls(), (CallLog { "A viewDidDisappear" + flag, "B viewDidAppear" + flag }));
    EXPECT_FALSE(b->isMovingToParentViewController());
    EXPECT_FALSE(a->view()->window()) << "the screen below leaves the window";

    calls().clear();
    auto popped = navigation->popViewControllerAnimated(animated);
    EXPECT_EQ(popped, b);
    // Pop mirrors push: the leaving B is told first, and A, already loaded, gets no second
    // viewDidLoad.
    EXPECT_EQ(calls(), (CallLog { "B viewWillDisappear" + flag, "A viewWillAppear" + flag }));
    EXPECT_EQ(b->parentViewController(), navigation) << "the popped screen leaves its parent when the transition ends";
    calls().clear();
    finishTransitions();
    EXPECT_EQ(calls(), (CallLog { "B viewDidDisappear" + flag, "A viewDidAppear" + flag }));
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_EQ(navigation->popViewControllerAnimated(animated), nullptr) << "the root stays";
}

// Names the two instances Animated and Instant after StackCase::name, which GoogleTest needs to be
// letters, digits or underscores only.
INSTANTIATE_TEST_SUITE_P(Flags, PushPopTest, ::testing::Values(StackCase { "Animated", true }, StackCase { "Instant", false }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(AppearanceTest, PopToRootGivesCallsOnlyToTheTopAndTheRoot)
{
    auto a = screen("A");
    auto b = screen("B");
    auto c = screen("C");
    auto navigation = shownStack({ a, b, c });
    EXPECT_FALSE(b->isViewLoaded()) << "screens below the top load when they are needed";

    // Popping to the root takes B and C off in stack order; only C was loaded and on screen, so B
    // gets no call at all, and A loads now, its viewDidLoad coming before C's will-disappear.
    auto popped = navigation->popToRootViewControllerAnimated(true);
    EXPECT_EQ(popped, (std::vector<std::shared_ptr<ViewController>> { b, c }));
    finishTransitions();
    EXPECT_EQ(calls(), (CallLog { "A viewDidLoad", "C viewWillDisappear animated", "A viewWillAppear animated",
                           "C viewDidDisappear animated", "A viewDidAppear animated" }));
    EXPECT_TRUE(navigation->popToViewController(a, true).empty()) << "popping to the top pops nothing";
    EXPECT_TRUE(navigation->popToViewController(c, true).empty()) << "nor to a screen off the stack";
}

TEST_F(AppearanceTest, AChangeDuringATransitionCompletesItFirst)
{
    auto a = screen("A");
    auto b = screen("B");
    auto c = screen("C");
    auto navigation = shownStack({ a });
    // The second push comes while the first still animates; the log shows the first push's
    // did-calls completed before C even loads, so the two transitions never overlap.
    navigation->pushViewController(b, true);
    navigation->pushViewController(c, true);
    finishTransitions();
    EXPECT_EQ(calls(), (CallLog { "B viewDidLoad", "A viewWillDisappear animated", "B viewWillAppear animated",
                           "A viewDidDisappear animated", "B viewDidAppear animated",
                           "C viewDidLoad", "B viewWillDisappear animated", "C viewWillAppear animated",
                           "B viewDidDisappear animated", "C viewDidAppear animated" }));
}

TEST_F(AppearanceTest, PushingAScreenTwiceDoesNothing)
{
    auto a = screen("A");
    auto navigation = shownStack({ a });
    // A is already the top, so the push is refused with a logged message, leaving one screen and
    // no calls.
    navigation->pushViewController(a, true);
    finishTransitions();
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(log().contains("Pushing the same view controller instance more than once"));
}

TEST_F(AppearanceTest, AStackOffScreenChangesSilentlyAndItsNewTopAppearsWithIt)
{
    auto presenter = screen("P");
    show(presenter);
    auto a = screen("A");
    // The stack is presented rather than shown and is then covered by Cover, so it is in the
    // window hierarchy but not visible when B is pushed.
    auto navigation = NavigationController::withRootViewController(a);
    presenter->presentViewController(navigation, false);
    settle();
    calls().clear();

    auto cover = screen("Cover");
    navigation->presentViewController(cover, false);
    settle();
    calls().clear();

    auto b = screen("B");
    navigation->pushViewController(b, true);
    finishTransitions();
    EXPECT_TRUE(calls().empty()) << "a covered stack sends no appearance calls";

    // Dismissing Cover brings the stack back with its new top: B loads and appears inside Cover's
    // disappearance, its did-appear coming before Cover's did-disappear.
    cover->dismissViewControllerAnimated(false);
    settle();
    EXPECT_EQ(calls(), (CallLog { "Cover viewWillDisappear", "B viewDidLoad", "B viewWillAppear", "B viewDidAppear", "Cover viewDidDisappear" }));
}

TEST_F(AppearanceTest, SettingTheStackReplacesTheTopLikeAPush)
{
    auto a = screen("A");
    auto b = screen("B");
    auto c = screen("C");
    auto navigation = shownStack({ a, b });
    // Replacing the top B with C while keeping the root acts like an instant push from B to C; B
    // is detached from the navigation controller and C attached.
    navigation->setViewControllers({ a, c }, false);
    settle();
    EXPECT_EQ(calls(), (CallLog { "C viewDidLoad", "B viewWillDisappear", "C viewWillAppear", "B viewDidDisappear", "C viewDidAppear" }));
    EXPECT_EQ(b->parentViewController(), nullptr);
    EXPECT_EQ(c->parentViewController(), navigation);
    // The children list follows the stack exactly, B gone and C in its place.
    EXPECT_EQ(navigation->childViewControllers(), navigation->viewControllers());

    calls().clear();
    // Only the root changes, from A to B; B comes back below the top without being shown, so it
    // gets no call either.
    navigation->setViewControllers({ b, c }, false);
    settle();
    EXPECT_TRUE(calls().empty()) << "the same top gets no calls";
}

TEST_F(AppearanceTest, AFullScreenModalCoversItsPresenterAndBringsItBack)
{
    auto p = screen("P");
    auto m = screen("M");
    show(p);
    calls().clear();
    bool presented = false;
    // Presenting sends the will-calls at once, the presenter's will-disappear before the modal's
    // will-appear, marks M as being presented and sets both links; the completion waits for the
    // animation.
    p->presentViewController(m, true, [&] { presented = true; });
    EXPECT_EQ(calls(), (CallLog { "M viewDidLoad", "P viewWillDisappear animated", "M viewWillAppear animated" }));
    EXPECT_TRUE(m->isBeingPresented());
    EXPECT_EQ(p->presentedViewController(), m);
    EXPECT_EQ(m->presentingViewController(), p);
    calls().clear();
    advanceSeconds(0.35);
    // At the end the order flips: M's did-appear comes before P's did-disappear, the completion
    // has run and P's view has left the window.
    EXPECT_EQ(calls(), (CallLog { "M viewDidAppear animated", "P viewDidDisappear animated" }));
    EXPECT_TRUE(presented);
    EXPECT_FALSE(p->view()->window()) << "the covered screen leaves the window";

    calls().clear();
    bool dismissed = false;
    // Dismissing reverses the roles: M is told first, then P comes back and gets its did-appear
    // before M's did-disappear; the links are cleared and the completion run by the end of the
    // animation.
    m->dismissViewControllerAnimated(true, [&] { dismissed = true; });
    EXPECT_EQ(calls(), (CallLog { "M viewWillDisappear animated", "P viewWillAppear animated" }));
    EXPECT_TRUE(m->isBeingDismissed());
    calls().clear();
    advanceSeconds(0.35);
    EXPECT_EQ(calls(), (CallLog { "P viewDidAppear animated", "M viewDidDisappear animated" }));
    EXPECT_TRUE(dismissed);
    EXPECT_EQ(p->presentedViewController(), nullptr);
    EXPECT_EQ(m->presentingViewController(), nullptr);
    EXPECT_TRUE(p->view()->window());
}

TEST_F(AppearanceTest, AnOverFullScreenModalLeavesItsPresenterAlone)
{
    auto p = screen("P");
    auto m = screen("M");
    // OverFullScreen keeps P's view in the window, so P gets no disappear or appear call in either
    // direction; only M's own calls are logged.
    m->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    show(p);
    calls().clear();
    p->presentViewController(m, false);
    settle();
    m->dismissViewControllerAnimated(false);
    settle();
    EXPECT_EQ(calls(), (CallLog { "M viewDidLoad", "M viewWillAppear", "M viewDidAppear", "M viewWillDisappear", "M viewDidDisappear" }));
}

TEST_F(AppearanceTest, DismissingFromTheBottomRemovesEveryScreenAboveAndOnlyTheTopAnimates)
{
    auto p = screen("P");
    auto m1 = screen("M1");
    auto m2 = screen("M2");
    show(p);
    p->presentViewController(m1, false);
    settle();
    m1->presentViewController(m2, false);
    settle();
    calls().clear();

    // P dismisses the whole chain; M1 sits in the middle and is not visible, so only M2 disappears
    // and P appears, while M1 gets no call.
    p->dismissViewControllerAnimated(true);
    EXPECT_EQ(calls(), (CallLog { "M2 viewWillDisappear animated", "P viewWillAppear animated" }));
    calls().clear();
    finishTransitions();
    EXPECT_EQ(calls(), (CallLog { "P viewDidAppear animated", "M2 viewDidDisappear animated" }));
    EXPECT_EQ(p->presentedViewController(), nullptr);
    EXPECT_EQ(m1->presentedViewController(), nullptr);
    EXPECT_FALSE(m1->view()->window());
    EXPECT_FALSE(m2->view()->window());
    EXPECT_TRUE(p->view()->window()) << "the presenter comes back although M2 covered M1";
    // P's view is left as the window's single subview once both modal screens are gone.
    EXPECT_EQ(window->subviews().size(), 1u);
}

TEST_F(AppearanceTest, ASecondDismissalWhileOneRunsDoesNothing)
{
    auto p = screen("P");
    auto m = screen("M");
    show(p);
    p->presentViewController(m, false);
    settle();
    calls().clear();

    int completions = 0;
    // The first dismissal starts the animation; the second, asked of M, and the third, not
    // animated, come while it runs and are dropped with their completions, so the count ends at 1
    // and the log holds one dismissal.
    p->dismissViewControllerAnimated(true, [&] { ++completions; });
    m->dismissViewControllerAnimated(true, [&] { ++completions; });
    p->dismissViewControllerAnimated(false, [&] { ++completions; });
    finishTransitions();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(calls(), (CallLog { "M viewWillDisappear animated", "P viewWillAppear animated", "P viewDidAppear animated", "M viewDidDisappear animated" }));

    calls().clear();
    p->dismissViewControllerAnimated(true, [&] { ++completions; });
    finishTransitions();
    EXPECT_EQ(completions, 1) << "nothing left to dismiss";
    EXPECT_TRUE(calls().empty());
}

TEST_F(AppearanceTest, PresentingIsRefusedWhereThePlatformRefusesIt)
{
    auto p = screen("P");
    auto m = screen("M");
    auto other = screen("Other");
    // P has not been shown yet, so the presentation is refused and logged; M is still free to be
    // presented once P is shown.
    p->presentViewController(m, false);
    EXPECT_EQ(p->presentedViewController(), nullptr) << "a presenter off the window presents nothing";
    EXPECT_TRUE(log().contains("whose view is not in the window hierarchy"));

    show(p);
    p->presentViewController(m, true);
    // Presenting again while M is coming in is refused, and Other is never even loaded.
    p->presentViewController(other, true);
    EXPECT_TRUE(log().contains("which is already presenting"));
    finishTransitions();
    EXPECT_EQ(p->presentedViewController(), m);
    EXPECT_FALSE(other->isViewLoaded());

}

TEST_F(AppearanceTest, ADismissalAskedForWhileAPresentationRunsFollowsIt)
{
    auto p = screen("P");
    auto m = screen("M");
    auto over = screen("Over");
    over->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    show(p);
    p->presentViewController(m, false);
    settle();

    // The user answers on the screen that is still coming in: the whole stack goes once it is in.
    bool presented = false;
    int dismissed = 0;
    m->presentViewController(over, true, [&] { presented = true; });
    // The dismissal is queued, not dropped: Over stays presented until 350 ms have passed, then
    // its completion runs and the dismissal of the whole chain begins.
    p->dismissViewControllerAnimated(true, [&] { ++dismissed; });
    EXPECT_EQ(m->presentedViewController(), over);
    advance(std::chrono::milliseconds(350));
    EXPECT_TRUE(presented);
    EXPECT_TRUE(over->isBeingDismissed()) << "the dismissal starts as the presentation ends";
    finishTransitions();
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(p->presentedViewController(), nullptr);
    // After the queued dismissal P is the only screen left in the window and is back in the
    // Appeared state, with the completion run once.
    EXPECT_EQ(p->appearState(), AppearState::Appeared);
    EXPECT_TRUE(p->view()->window());
    EXPECT_FALSE(m->view()->window());
    EXPECT_FALSE(over->view()->window());

    // A screen dismissed while it is being presented leaves right after it came.
    calls().clear();
    // A dismissal that is not animated, asked during an animated presentation, waits for it: the
    // log shows the whole animated presentation, then the dismissal without the suffix.
    p->presentViewController(m, true);
    m->dismissViewControllerAnimated(false);
    finishTransitions();
    EXPECT_EQ(p->presentedViewController(), nullptr);
    EXPECT_EQ(calls(), (CallLog { "P viewWillDisappear animated", "M viewWillAppear animated", "M viewDidAppear animated", "P viewDidDisappear animated",
                           "M viewWillDisappear", "P viewWillAppear", "P viewDidAppear", "M viewDidDisappear" }));
}

TEST_F(AppearanceTest, AChildPresentsThroughItsTopParent)
{
    auto a = screen("A");
    auto navigation = shownStack({ a });
    auto m = screen("M");
    // A sits inside the navigation controller, so the presentation goes through it: the navigation
    // controller is the presenter, and A reports the same presented screen.
    a->presentViewController(m, false);
    settle();
    EXPECT_EQ(navigation->presentedViewController(), m);
    EXPECT_EQ(a->presentedViewController(), m);
    EXPECT_EQ(m->presentingViewController(), navigation);
    // NavigationController is not a Recorder, so the log shows only A, which gets its disappear
    // calls forwarded from the stack.
    EXPECT_EQ(calls(), (CallLog { "M viewDidLoad", "A viewWillDisappear", "M viewWillAppear", "M viewDidAppear", "A viewDidDisappear" }));
}

// A presenter that notes each dismissal it is asked for.
class NotingPresenter : public Recorder {
public:
    using Recorder::Recorder;
    // Logs the request before passing it on, so a test can count how many dismissals reach P
    // whichever screen was asked.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) override
    {
        calls().push_back(name() + " asked to dismiss");
        Recorder::dismissViewControllerAnimated(animated, std::move(completion));
    }
};

TEST_F(AppearanceTest, ADismissalAskedOfThePresentedScreenOrAChildIsThePresentersOnce)
{
    auto p = std::make_shared<NotingPresenter>("P");
    auto child = screen("C");
    // C is a child of P only as a view controller; the loop below asks it to dismiss and expects
    // the request to land on P.
    p->addChildViewController(child);
    child->didMoveToParentViewController(p);
    auto m = screen("M");
    m->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    show(p);

    struct Case {
        const char* name;
        std::shared_ptr<ViewController> asked;
    };
    // Each pass presents M again and asks either M or the child to dismiss; both ways P is asked
    // once, the completion runs once and M is gone.
    for (auto& c : { Case { "the presented screen", m }, Case { "a child of the presenter", child } }) {
        SCOPED_TRACE(c.name);
        p->presentViewController(m, false);
        settle();
        calls().clear();
        int completions = 0;
        c.asked->dismissViewControllerAnimated(false, [&] { ++completions; });
        settle();
        EXPECT_EQ(p->presentedViewController(), nullptr);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(std::count(calls().begin(), calls().end(), "P asked to dismiss"), 1);
    }

    // Asked while the presentation still runs, the dismissal waits for it and reaches the
    // presenter once.
    p->presentViewController(m, true);
    // The log is cleared after the presentation starts, so the count below sees only the dismissal
    // asked of M.
    calls().clear();
    m->dismissViewControllerAnimated(false);
    finishTransitions();
    EXPECT_EQ(p->presentedViewController(), nullptr);
    EXPECT_EQ(std::count(calls().begin(), calls().end(), "P asked to dismiss"), 1);
}

// A container whose children are laid side by side; it may forward appearance itself.
class Container : public Recorder {
public:
    // manual set to true turns automatic forwarding off, so the container's children hear
    // appearance calls only when sent by hand.
    Container(std::string name, bool manual)
        : Recorder(std::move(name))
        , m_manual(manual)
    {
    }
    bool shouldAutomaticallyForwardAppearanceMethods() const override { return !m_manual; }
    // Attaches a child in three steps: added as a child, its view put into the container's view,
    // then told it has moved; a child left without the middle step gets no forwarded calls, as the
    // next test shows.
    void embed(const std::shared_ptr<ViewController>& child)
    {
        addChildViewController(child);
        view()->addSubview(child->view());
        child->didMoveToParentViewController(sharedAs<ViewController>());
    }

private:
    bool m_manual;
};

TEST_F(AppearanceTest, ContainersForwardTheirCallsToChildrenInTheirView)
{
    auto container = std::make_shared<Container>("P", false);
    auto one = screen("C1");
    auto two = screen("C2");
    auto offView = screen("C3");
    container->embed(one);
    container->embed(two);
    // C3 is a child, but its view is never put into the container's view.
    container->addChildViewController(offView);
    calls().clear();
    show(container);
    // The container's will-appear comes first, then its children's in the order they were
    // embedded; the did-calls follow in the same order.
    EXPECT_EQ(calls(), (CallLog { "P viewWillAppear", "C1 viewWillAppear", "C2 viewWillAppear", "P viewDidAppear", "C1 viewDidAppear", "C2 viewDidAppear" }))
        << "a child whose view is not in the container's view gets nothing";
}

TEST_F(AppearanceTest, AContainerThatForwardsByHandDecidesWhatItsChildrenHear)
{
    auto container = std::make_shared<Container>("P", true);
    auto child = screen("C");
    container->embed(child);
    calls().clear();
    show(container);
    // With forwarding off, showing the container reaches only the container itself.
    EXPECT_EQ(calls(), (CallLog { "P viewWillAppear", "P viewDidAppear" }));

    calls().clear();
    // Repeating a begin or an end in the same direction is ignored, so two of each give one
    // will-appear and one did-appear.
    child->beginAppearanceTransition(true, true);
    child->beginAppearanceTransition(true, true);
    child->endAppearanceTransition();
    child->endAppearanceTransition();
    EXPECT_EQ(calls(), (CallLog { "C viewWillAppear animated", "C viewDidAppear animated" })) << "no call twice in a row";
}

TEST_F(AppearanceTest, APopupAppearsOverItsPresenterWhichStays)
{
    auto presenter = screen("P");
    show(presenter);
    calls().clear();
    auto popup = screen("Popup");
    // The pop-up becomes a child of the presenter, linked both ways, and only the pop-up gets
    // calls; the presenter stays on screen with no disappear call.
    ASSERT_TRUE(PopupPresenter::presentPopupViewController(presenter, popup, true));
    EXPECT_EQ(calls(), (CallLog { "Popup viewDidLoad", "Popup viewWillAppear animated" }));
    EXPECT_EQ(popup->parentViewController(), presenter);
    EXPECT_EQ(PopupPresenter::presenterOf(*popup), presenter);
    EXPECT_EQ(PopupPresenter::popupViewControllerOf(*presenter), popup);
    calls().clear();
    finishTransitions();
    EXPECT_EQ(calls(), (CallLog { "Popup viewDidAppear animated" }));

    EXPECT_FALSE(PopupPresenter::presentPopupViewController(presenter, screen("Second"), true)) << "one pop-up at a time";

    calls().clear();
    EXPECT_TRUE(PopupPresenter::dismissPopupViewController(presenter, true));
    EXPECT_FALSE(PopupPresenter::dismissPopupViewController(presenter, true)) << "a second close while one runs";
    finishTransitions();
    EXPECT_EQ(calls(), (CallLog { "Popup viewWillDisappear animated", "Popup viewDidDisappear animated" }));
    // After the closing animation the pop-up is detached, and the presenter, which got no call
    // throughout, is still Appeared.
    EXPECT_EQ(popup->parentViewController(), nullptr);
    EXPECT_EQ(PopupPresenter::popupViewControllerOf(*presenter), nullptr);
    EXPECT_EQ(presenter->appearState(), AppearState::Appeared);
    EXPECT_FALSE(PopupPresenter::dismissPopupViewController(presenter, true)) << "nothing to close";
}

TEST_F(AppearanceTest, APopupLeavesWithItsPresenter)
{
    auto a = screen("A");
    auto navigation = shownStack({ a });
    auto popup = screen("Popup");
    // The pop-up is a child of A, so when B is pushed over A the pop-up's disappear calls come
    // right after A's, each before B's matching call.
    PopupPresenter::presentPopupViewController(a, popup, false);
    settle();
    calls().clear();
    navigation->pushViewController(screen("B"), false);
    settle();
    EXPECT_EQ(calls(), (CallLog { "B viewDidLoad", "A viewWillDisappear", "Popup viewWillDisappear", "B viewWillAppear",
                           "A viewDidDisappear", "Popup viewDidDisappear", "B viewDidAppear" }));
}

}
