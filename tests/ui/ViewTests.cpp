/*
 * Tests the view layer. It covers subview order and reparenting, rectangle conversion through
 * frames and bounds origins, and hit testing. It also covers losing focus when a view leaves the
 * window, animations and transitions timed on the fixture's clock, constraint layout passes, and
 * finding images by name in a bundle. Most views are built in code and never shown. Only the focus
 * and appear-time layout tests place a screen in the window, because those behaviours depend on
 * being in it.
 */
#include "UITestSupport.h"

#include "Platform/ui/Animation.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/LayoutConstraint.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/View.h"

#include <filesystem>
#include <fstream>

using namespace platform::ui;

namespace {

class ViewTest : public uitest::UITest {
};

TEST_F(ViewTest, TheTreeKeepsOrderAndMovesViewsBetweenParents)
{
    auto root = std::make_shared<View>();
    auto a = std::make_shared<View>();
    auto b = std::make_shared<View>();
    auto c = std::make_shared<View>();
    root->addSubview(a);
    root->addSubview(b);
    // subviews runs from back to front, so putting c below a places it just before a: c, a, b.
    root->insertSubviewBelowSubview(c, a);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { c, a, b }));
    // Inserting a view that is already a subview moves it rather than adding it twice, so c ends
    // up after b.
    root->insertSubviewAboveSubview(c, b);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { a, b, c }));
    root->bringSubviewToFront(a);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { b, c, a }));
    root->sendSubviewToBack(a);
    EXPECT_EQ(root->subviews(), (std::vector<std::shared_ptr<View>> { a, b, c }));

    // Adding c to a removes it from root, which leaves root with a and b.
    a->addSubview(c);
    EXPECT_EQ(c->superview(), a) << "adding moves a view from its old parent";
    EXPECT_EQ(root->subviews().size(), 2u);
    EXPECT_TRUE(c->isDescendantOfView(root.get()));
    c->setTag(7);
    EXPECT_EQ(root->viewWithTag(7), c);
    c->removeFromSuperview();
    EXPECT_EQ(c->superview(), nullptr);
    EXPECT_TRUE(a->subviews().empty());
}

TEST_F(ViewTest, RectanglesConvertThroughFramesAndScrolling)
{
    auto root = std::make_shared<View>(Rect::make(0, 0, 375, 667));
    auto panel = std::make_shared<View>(Rect::make(10, 20, 200, 300));
    auto inner = std::make_shared<View>(Rect::make(5, 5, 50, 50));
    root->addSubview(panel);
    panel->addSubview(inner);
    // nullptr converts to the top of the tree: inner's origin 5,5 plus panel's 10,20 gives 15,25.
    EXPECT_EQ(inner->convertRectToView(inner->bounds(), nullptr), Rect::make(15, 25, 50, 50));
    EXPECT_EQ(inner->convertRectToView(inner->bounds(), panel.get()), Rect::make(5, 5, 50, 50));
    // From inner to root the offsets add up: 1+5+10 = 16 and 1+5+20 = 26.
    EXPECT_EQ(root->convertRectFromView(Rect::make(1, 1, 2, 2), inner.get()), Rect::make(16, 26, 2, 2));
    // A bounds origin y of 100 shifts panel's content up by 100, so inner's y goes 25 − 100 = −75.
    panel->setBounds(Rect::make(0, 100, 200, 300));
    EXPECT_EQ(inner->convertRectToView(inner->bounds(), nullptr), Rect::make(15, -75, 50, 50)) << "scrolling moves the content up";
    // The reverse conversion: x is 15 − 10 = 5, and y is −75 − 20 + 100 = 5.
    EXPECT_EQ(panel->convertPointFromView({ 15, -75 }, nullptr), (Point { 5, 5 }));
}

TEST_F(ViewTest, HitTestingFindsTheFrontMostViewThatTakesTouches)
{
    auto root = std::make_shared<View>(Rect::make(0, 0, 100, 100));
    auto back = std::make_shared<View>(Rect::make(0, 0, 100, 100));
    auto front = std::make_shared<View>(Rect::make(0, 0, 50, 50));
    root->addSubview(back);
    root->addSubview(front);
    // front was added after back, so it sits above it and wins wherever both cover the point.
    EXPECT_EQ(root->hitTest({ 10, 10 }), front);
    EXPECT_EQ(root->hitTest({ 70, 70 }), back);
    front->setUserInteractionEnabled(false);
    // A view that takes no touches is skipped, and the search continues to the view below.
    EXPECT_EQ(root->hitTest({ 10, 10 }), back);
    back->setHidden(true);
    // With back hidden as well, the point lands on root itself.
    EXPECT_EQ(root->hitTest({ 10, 10 }), root);
    // A point outside root's 100-wide bounds hits nothing.
    EXPECT_EQ(root->hitTest({ 150, 10 }), nullptr);
}

TEST_F(ViewTest, AViewLeavingTheWindowGivesUpTheFocus)
{
    auto root = std::make_shared<ViewController>();
    show(root);
    auto panel = std::make_shared<View>();
    auto field = std::make_shared<TextField>();
    panel->addSubview(field);
    EXPECT_FALSE(field->becomeFirstResponder()) << "a field off the window takes no focus";
    root->view()->addSubview(panel);
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(root->view()->findFirstResponder(), field);
    // Removing the panel takes the field out of the window, which ends both its focus and its
    // editing.
    panel->removeFromSuperview();
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
}

TEST_F(ViewTest, AnimationsSetFinalValuesAtOnceAndCompleteOnTheClock)
{
    auto view = std::make_shared<View>();
    std::vector<std::string> events;
    // The block runs at once, so alpha is 0.3 straight away; the completion waits for 250 ms on
    // the clock.
    Animation::animate(std::chrono::milliseconds(250), [&] { view->setAlpha(0.3); }, [&](bool finished) { events.push_back(finished ? "done" : "cut"); });
    EXPECT_DOUBLE_EQ(view->alpha(), 0.3);
    EXPECT_TRUE(events.empty());
    advanceSeconds(0.249);
    EXPECT_TRUE(events.empty());
    // After 0.249 s, 1 ms is left; the completion fires exactly at 250 ms with finished set to
    // true.
    advanceSeconds(0.001);
    EXPECT_EQ(events, std::vector<std::string> { "done" });

    Animation::animate({}, [&] { view->setAlpha(1); }, [&](bool) { events.push_back("zero"); });
    EXPECT_EQ(events.size(), 1u) << "a zero-length animation completes on the next turn, not during the call";
    settle();
    EXPECT_EQ(events.back(), "zero");

    // A 100 ms duration after a 400 ms delay puts the completion at 500 ms, so 490 ms is still too
    // early.
    Animation::animate(std::chrono::milliseconds(100), std::chrono::milliseconds(400), AnimationOptionCurveEaseIn, nullptr,
        [&](bool) { events.push_back("delayed"); });
    advanceSeconds(0.49);
    EXPECT_EQ(events.back(), "zero");
    advanceSeconds(0.01);
    EXPECT_EQ(events.back(), "delayed");
    ASSERT_EQ(Animation::log().size(), 3u);
    // The third logged animation is the delayed one, and it keeps its ease-in option.
    EXPECT_EQ(Animation::log()[2].options, unsigned(AnimationOptionCurveEaseIn));
}

TEST_F(ViewTest, ACrossDissolveKeepsATransitionOnTheLayerUntilItEnds)
{
    auto view = std::make_shared<View>();
    bool done = false;
    // The changes block runs immediately. A "fade" transition stays on the layer under the key
    // "transition" until the 250 ms have passed.
    Animation::transition(view, std::chrono::milliseconds(250), AnimationOptionTransitionCrossDissolve, [&] { view->setTag(2); }, [&](bool) { done = true; });
    EXPECT_EQ(view->tag(), 2);
    ASSERT_TRUE(view->layer().animationForKey("transition"));
    EXPECT_EQ(view->layer().animationForKey("transition")->transitionType, "fade");
    finishTransitions();
    EXPECT_TRUE(done);
    EXPECT_FALSE(view->layer().animationForKey("transition"));
}

TEST_F(ViewTest, ConstraintsApplyAtTheNextLayoutPass)
{
    auto root = std::make_shared<View>(Rect::make(0, 0, 300, 300));
    auto box = std::make_shared<View>(Rect::make(0, 0, 100, 90));
    root->addSubview(box);
    auto height = std::make_shared<LayoutConstraint>(box, LayoutConstraint::Attribute::Height, 90);
    root->addConstraint(height);
    // Changing the constant only marks layout as needed; the frame stays at 90 until
    // layoutIfNeeded runs.
    height->setConstant(0);
    EXPECT_EQ(box->frame().height(), 90) << "not before layout";
    root->layoutIfNeeded();
    EXPECT_EQ(box->frame().height(), 0);
}

// A view that counts its layout passes.
class CountingView : public View {
public:
    // Counts each pass and does no layout of its own.
    void layoutSubviews() override { ++passes; }
    int passes { 0 };
};

TEST_F(ViewTest, AScreensViewsAreLaidOutBeforeItHasAppeared)
{
    auto screen = std::make_shared<ViewController>();
    auto counting = std::make_shared<CountingView>();
    auto box = std::make_shared<View>(Rect::make(0, 0, 100, 90));
    screen->view()->addSubview(counting);
    screen->view()->addSubview(box);
    screen->view()->addConstraint(std::make_shared<LayoutConstraint>(box, LayoutConstraint::Attribute::Height, 0));
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    // Making the window key lays nothing out; the pass comes on the next turn of the main queue.
    EXPECT_EQ(counting->passes, 0);
    settle();
    // That single pass also applied the zero height constraint to box.
    EXPECT_EQ(counting->passes, 1);
    EXPECT_EQ(box->frame().height(), 0);
    counting->layoutIfNeeded();
    EXPECT_EQ(counting->passes, 1) << "a pass only when the view needs one";
    counting->setNeedsLayout();
    counting->layoutIfNeeded();
    EXPECT_EQ(counting->passes, 2);
}

TEST_F(ViewTest, ImagesAreFoundByNameInABundle)
{
    auto folder = dataDirectory() / "bundle";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "valid@2x.png", std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x1e\0\0\0\x14", 24);
    std::ofstream(folder / "Doctor.jpg", std::ios::binary) << std::string("\xFF\xD8\xFF\xE0", 4);
    auto bundle = platform::foundation::Bundle::withPath(folder);
    auto valid = Image::named("valid", bundle);
    ASSERT_TRUE(valid);
    EXPECT_EQ(valid->name(), "valid");
    EXPECT_EQ(valid->format(), "png");
    EXPECT_EQ(valid->size(), (Size { 30, 20 }));
    ASSERT_TRUE(Image::named("Doctor.jpg", bundle));
    // A .jpg file is reported with the format "jpeg".
    EXPECT_EQ(Image::named("Doctor.jpg", bundle)->format(), "jpeg");
    EXPECT_FALSE(Image::named("invalid", bundle));
    EXPECT_FALSE(Image::named("../bundle/valid@2x.png", bundle)) << "names stay inside the bundle";
    // Data that is not a recognised image yields no image rather than an error.
    EXPECT_FALSE(Image::withData("not an image"));
}

}
