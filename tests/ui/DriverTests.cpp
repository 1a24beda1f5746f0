/*
 * Drives a screen through Driver, which finds, taps and types into views by storyboard id, outlet
 * or title, and checks what it reports back. The fixture shows a screen with one Send button and
 * counts the button's taps. The tests cover what counts as seen: hidden, transparent or covered
 * views are not found, and neither are views under the keyboard or an alert. They also cover how
 * an ambiguous title is refused with a message naming each candidate, and where a tap that no
 * control takes goes. Finally they check what the text snapshot shows, including masked card data,
 * screens listed front first, and alerts. Tests call settle or finishTransitions wherever a
 * presentation, push or pop must end before Driver looks.
 */
#include "UITestSupport.h"

#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/GestureRecognizer.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/TextField.h"

#include <functional>
#include <ostream>

using namespace platform::ui;

namespace {

// A screen that counts touches on its own view.
class TouchScreen : public ViewController {
    ZUMI_UI_OBJECT(TouchScreen, ViewController)
public:
    // Counts every touch that reaches the controller itself, so a test can see that a tap no
    // subview took went up the responder chain to the screen.
    void touchesBegan(const std::vector<Touch>&) override { ++touches; }
    int touches { 0 };
};

class DriverTest : public uitest::UITest {
protected:
    // Each test gets a fresh fixture, so taps starts at zero. The Send button sits at x 20, y 100,
    // 100 by 44, high enough that the keyboard test can treat it as lying above the keyboard.
    void SetUp() override
    {
        UITest::SetUp();
        screen = std::make_shared<TouchScreen>();
        button = std::make_shared<Button>(Rect::make(20, 100, 100, 44));
        button->setStoryboardId("sendButton");
        button->setTitle("Send");
        // The action captures this, so every touch-up-inside on the button adds to the fixture's
        // taps counter for the rest of the test.
        button->addAction(ControlEventTouchUpInside, [this](auto&) { ++taps; });
        screen->view()->addSubview(button);
        // show comes after the button is added, so Driver can find it from the first line of each
        // test.
        show(screen);
    }

    std::shared_ptr<TouchScreen> screen;
    std::shared_ptr<Button> button;
    int taps { 0 };
};

TEST_F(DriverTest, TapsAControlByNameOrTitle)
{
    // The storyboard id and the visible title reach the same button, so the two taps bring taps to
    // 2.
    EXPECT_TRUE(Driver::tap("sendButton"));
    EXPECT_TRUE(Driver::tap("Send"));
    EXPECT_EQ(taps, 2);
    // A name that matches nothing gives a false result rather than an exception, and its message
    // quotes the name asked for.
    auto missing = Driver::tap("Cancel");
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.message, "nothing on screen is called 'Cancel'");
}

TEST_F(DriverTest, FindsOnlyWhatAPersonCanSee)
{
    // The button is seen until the case hides it; find gives nothing then, though the button is
    // still in the tree.
    struct Case {
        const char* what;
        std::function<void()> hide;
    };
    // cover is shared so the loop can remove whatever the covering cases added; the cases before
    // those leave it null, and each covering case makes a new one.
    std::shared_ptr<View> cover;
    // step's view gets no background colour, yet the last case shows that a cover holding a
    // controller's view hides the button all the same.
    auto step = std::make_shared<ViewController>();
    const Case cases[] = {
        { "hidden", [&] { button->setHidden(true); } },
        { "transparent", [&] { button->setAlpha(0); } },
        { "inside a hidden view", [&] { screen->view()->setHidden(true); } },
        { "beneath an opaque view", [&] {
             cover = std::make_shared<View>(screen->view()->bounds());
             cover->setBackgroundColor(platform::graphics::Color::white());
             screen->view()->addSubview(cover);
         } },
        { "beneath a view that holds a screen", [&] {
             cover = std::make_shared<View>(screen->view()->bounds());
             cover->addSubview(step->view());
             screen->view()->addSubview(cover);
         } },
    };
    // Each pass first checks the button is found, then hides it one way and checks that every
    // lookup fails, by title and by id. It then undoes all three kinds of hiding, not only its
    // own, so the next case starts from a visible button.
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // ASSERT stops the test at once if an earlier case's undoing left the button unseen,
        // rather than blaming the next case.
        ASSERT_EQ(Driver::find("Send"), button);
        EXPECT_TRUE(Driver::isSeen(*button));
        c.hide();
        EXPECT_FALSE(Driver::isSeen(*button));
        EXPECT_EQ(Driver::find("Send"), nullptr);
        EXPECT_EQ(Driver::find("sendButton"), nullptr);
        EXPECT_TRUE(Driver::findAll("Send").empty());
        EXPECT_EQ(Driver::tap("Send").message, "nothing on screen is called 'Send'");
        button->setHidden(false);
        button->setAlpha(1);
        screen->view()->setHidden(false);
        if (cover)
            cover->removeFromSuperview();
    }

    // A view beneath one it does not fill, or beneath a clear one, is still seen.
    auto strip = std::make_shared<View>(Rect::make(0, 0, 375, 50));
    // The white strip covers y 0 to 50 and the button starts at y 100, so an opaque view that does
    // not overlap leaves it seen. glass fills the whole view but has no colour, so it counts as
    // clear.
    strip->setBackgroundColor(platform::graphics::Color::white());
    screen->view()->addSubview(strip);
    auto glass = std::make_shared<View>(screen->view()->bounds());
    // A plain full-size view like glass refuses a tap (see CoveredByOverlay), yet find still
    // returns the button: being seen and being tappable are judged apart.
    screen->view()->addSubview(glass);
    EXPECT_EQ(Driver::find("Send"), button);
}

TEST_F(DriverTest, TwoButtonsOfOneTitleAreToldApartByOutletOrTakenFromFindAll)
{
    // A number pad's bar above the keyboard has a "Next" of its own, as the screen has.
    auto next = std::make_shared<Button>(Rect::make(20, 300, 100, 44));
    next->setStoryboardId("nextButton");
    next->setTitle("Next");
    int screenNexts = 0;
    next->addAction(ControlEventTouchUpInside, [&](auto&) { ++screenNexts; });
    screen->view()->addSubview(next);
    auto bar = std::make_shared<View>(Rect::make(0, 0, 375, 44));
    // barNext has no storyboard id or outlet, so the ambiguity message below can only name it by
    // its class, 'Button'.
    auto barNext = std::make_shared<Button>(Rect::make(287, 0, 80, 44));
    barNext->setTitle("Next");
    int barNexts = 0;
    barNext->addAction(ControlEventTouchUpInside, [&](auto&) { ++barNexts; });
    bar->addSubview(barNext);
    auto field = std::make_shared<TextField>(Rect::make(20, 200, 200, 30));
    // The bar shows with the keyboard only while the field is first responder; tapping the field
    // below makes it so.
    field->setInputAccessoryView(bar);
    screen->view()->addSubview(field);
    ASSERT_TRUE(Driver::tap(field));

    EXPECT_EQ(Driver::findAll("Next"), (std::vector<std::shared_ptr<View>> { barNext, next })) << "the keyboard's own views come first";
    // find takes the first of several matches instead of refusing them, which makes it barNext by
    // the order checked above.
    EXPECT_EQ(Driver::find("Next"), barNext);
    // tap refuses an ambiguous name rather than picking one. The message lists each candidate (the
    // keyboard's by class, the screen's by storyboard id) and says how to pick one.
    auto ambiguous = Driver::tap("Next");
    EXPECT_FALSE(ambiguous);
    EXPECT_EQ(ambiguous.message, "'Next' names 2 views on screen (the keyboard's 'Button', 'nextButton'): name one by its outlet or "
                                 "storyboard id, or act on one of Driver::findAll(\"Next\")");
    // Neither action ran, so a refused tap does nothing.
    EXPECT_EQ(screenNexts + barNexts, 0);
    ASSERT_TRUE(Driver::tap("nextButton"));
    EXPECT_EQ(screenNexts, 1);
    // front() of findAll is barNext by the keyboard-first order, so acting on a found view settles
    // the ambiguity without any id.
    ASSERT_TRUE(Driver::tap(Driver::findAll("Next").front()));
    EXPECT_EQ(barNexts, 1);

    // Resigning hides the keyboard and its bar, so 'Next' names one view again and tap by title
    // succeeds.
    field->resignFirstResponder();
    EXPECT_TRUE(Driver::tap("Next")) << "without the keyboard one is left";
    EXPECT_EQ(screenNexts, 2);
}

// Describes one way of making the fixture's button untappable. arrange changes the button or the
// screen's root view, and reason is a fragment expected somewhere in the refusal message.
struct Refusal {
    const char* name;
    std::function<void(Button&, View& screenView)> arrange;
    const char* reason;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const Refusal& param, std::ostream* out)
{
    *out << param.name;
}

// Reuses DriverTest's screen and button; each parameter runs against a fresh fixture, so one
// case's changes never reach the next.
class RefusedTapTest : public DriverTest
    , public ::testing::WithParamInterface<Refusal> {
};

// Taps the button object itself, so name lookup plays no part. Only the presence of reason inside
// the message is checked, so the wording around it may differ. taps staying 0 shows the action
// never fired.
TEST_P(RefusedTapTest, IsRefusedAndSaysWhy)
{
    GetParam().arrange(*button, *screen->view());
    auto result = Driver::tap(button);
    EXPECT_FALSE(result);
    EXPECT_NE(result.message.find(GetParam().reason), std::string::npos) << result;
    EXPECT_EQ(taps, 0);
}

// The last argument names each generated test by the case's name, so each one shows as, for
// example, Cases/RefusedTapTest.IsRefusedAndSaysWhy/Hidden.
INSTANTIATE_TEST_SUITE_P(Cases, RefusedTapTest,
    ::testing::Values(
        Refusal { "Hidden", [](Button& b, View&) { b.setHidden(true); }, "is hidden" },
        Refusal { "HiddenParent", [](Button&, View& v) { v.setHidden(true); }, "is hidden" },
        Refusal { "Transparent", [](Button& b, View&) { b.setAlpha(0); }, "is hidden" },
        Refusal { "Disabled", [](Button& b, View&) { b.setEnabled(false); }, "is disabled" },
        Refusal { "NoInteraction", [](Button&, View& v) { v.setUserInteractionEnabled(false); }, "takes no touches" },
        Refusal { "Removed", [](Button& b, View&) { b.removeFromSuperview(); }, "is not on screen" },
        Refusal { "CoveredByOverlay",
            [](Button&, View& v) {
                // A plain full-size view with no colour still blocks the tap, and the message
                // names the blocker by its storyboard id.
                auto overlay = std::make_shared<View>(v.bounds());
                overlay->setStoryboardId("overlay");
                v.addSubview(overlay);
            },
            "is covered by 'overlay'" },
        Refusal { "UnderAnAlert", [](Button&, View&) { std::make_shared<Alert>("Title", "Message", "OK")->show(); }, "lies under an alert" }),
    [](auto& info) { return std::string(info.param.name); });

// A full-size label and a hidden full-size view both lie above the button, yet the tap passes.
// Unlike the plain overlay in CoveredByOverlay, neither of these counts as covering it.
TEST_F(DriverTest, ViewsThatTakeNoTouchesCoverNothing)
{
    auto label = std::make_shared<Label>(screen->view()->bounds());
    screen->view()->addSubview(label);
    auto spinner = std::make_shared<View>(screen->view()->bounds());
    spinner->setHidden(true);
    screen->view()->addSubview(spinner);
    EXPECT_TRUE(Driver::tap(button));
}

TEST_F(DriverTest, TapsGoToARecogniserOrUpTheResponderChain)
{
    // panel spans x 0 to 100, y 300 to 400 and inner takes its top-left 50 by 50, clear of the
    // Send button at y 100 to 144.
    auto panel = std::make_shared<View>(Rect::make(0, 300, 100, 100));
    panel->setStoryboardId("panel");
    auto inner = std::make_shared<View>(Rect::make(0, 0, 50, 50));
    inner->setStoryboardId("inner");
    panel->addSubview(inner);
    screen->view()->addSubview(panel);

    // inner has no action or recogniser, so the touch travels up through panel to the screen
    // controller.
    ASSERT_TRUE(Driver::tap("inner"));
    EXPECT_EQ(screen->touches, 1) << "untaken touches reach the screen";

    auto recognizer = std::make_shared<TapGestureRecognizer>();
    int recognized = 0;
    recognizer->addAction([&](auto&) { ++recognized; });
    panel->addGestureRecognizer(recognizer);
    // The recogniser on panel, an ancestor of inner, now fires, and screen->touches stays 1, so
    // the recognised tap no longer reaches the responder chain.
    ASSERT_TRUE(Driver::tap("inner"));
    EXPECT_EQ(recognized, 1) << "an ancestor's recogniser takes the tap";
    EXPECT_EQ(screen->touches, 1);
}

TEST_F(DriverTest, TypesIntoAFieldAfterFocusingIt)
{
    auto field = std::make_shared<TextField>(Rect::make(20, 200, 200, 30));
    field->setStoryboardId("nameField");
    std::vector<std::string> events;
    field->addAction(ControlEventEditingDidBegin, [&](auto&) { events.push_back("began"); });
    // The sender arrives as a pointer to the base type and is cast back to read the text after
    // each edit. The recorded events thus show the field's text as each character lands.
    field->addAction(ControlEventEditingChanged, [&](auto& sender) { events.push_back(std::static_pointer_cast<TextField>(sender)->text()); });
    screen->view()->addSubview(field);
    // type focuses the field first, which fires editing-did-begin once. It then sends one
    // editing-changed per character, so "Jo" gives J and then Jo.
    ASSERT_TRUE(Driver::type("nameField", "Jo"));
    EXPECT_EQ(events, (std::vector<std::string> { "began", "J", "Jo" }));
    ASSERT_TRUE(Driver::clear("nameField"));
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(Driver::type("sendButton", "x")) << "a button takes no typing";
    field->setKeyboardType(KeyboardType::NumberPad);
    EXPECT_FALSE(Driver::pressReturn()) << "a number pad has no return key";
}

TEST_F(DriverTest, TheSnapshotShowsNoCardDataWhileTheFieldGivesItsTextToWhoeverAsksIt)
{
    // A snapshot ends up in logs: it masks what a field holds of a card, or a secure field.
    struct Case {
        const char* what;
        TextContentType type;
        bool secure;
        std::string text, shown;
    };
    // Card numbers star every digit but the last four and keep their spaces: 16 digits give 12
    // stars then 4242, five give one star then 2424, and three are shown whole. Security codes are
    // starred in full. A secure field shows one star per character, eight for pässwörd. Digits in
    // an unspecified field are left as typed.
    const Case cases[] = {
        { "card number", TextContentType::CreditCardNumber, false, "4242424242424242", "************4242" },
        { "card number in groups", TextContentType::CreditCardNumber, false, "4242 4242 4242 4242", "**** **** **** 4242" },
        { "card number begun", TextContentType::CreditCardNumber, false, "424", "424" },
        { "card number of five digits", TextContentType::CreditCardNumber, false, "42424", "*2424" },
        { "security code", TextContentType::CreditCardSecurityCode, false, "123", "***" },
        { "security code of four digits", TextContentType::CreditCardSecurityCode, false, "1234", "****" },
        { "secure field", TextContentType::Unspecified, true, "pässwörd", "********" },
        { "other digits", TextContentType::Unspecified, false, "4242424242424242", "4242424242424242" },
        { "expiry", TextContentType::Unspecified, false, "12/30", "12/30" },
    };
    auto field = std::make_shared<TextField>(Rect::make(20, 200, 200, 30));
    field->setStoryboardId("cardField");
    screen->view()->addSubview(field);
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        field->setTextContentType(c.type);
        field->setSecureTextEntry(c.secure);
        field->setText(c.text);
        EXPECT_EQ(field->displayedText(), c.shown);
        // masked applies the same rule to any string handed to it, so it must agree with what the
        // field displays for its own text.
        EXPECT_EQ(field->masked(c.text), c.shown);
        // The snapshot line for a field is the word field, the masked text in quotes, then # and
        // its storyboard id.
        EXPECT_NE(Driver::snapshot().find("field \"" + c.shown + "\" #cardField"), std::string::npos) << Driver::snapshot();
        // Masking touches only display and snapshot; text() still returns exactly what was set.
        EXPECT_EQ(field->text(), c.text);
    }
}

TEST_F(DriverTest, TheKeyboardCoversTheBottomOfTheScreen)
{
    auto field = std::make_shared<TextField>(Rect::make(20, 200, 200, 30));
    screen->view()->addSubview(field);
    // Low sits at y 600, where the keyboard will lie, while Send at y 100 stays above it.
    auto low = std::make_shared<Button>(Rect::make(20, 600, 100, 44));
    low->setTitle("Low");
    screen->view()->addSubview(low);
    ASSERT_TRUE(Driver::tap(field));
    auto result = Driver::tap("Low");
    EXPECT_FALSE(result);
    EXPECT_NE(result.message.find("covered by the keyboard"), std::string::npos) << result;
    EXPECT_TRUE(Driver::tap("Send")) << "the top of the screen stays free";
    field->resignFirstResponder();
    EXPECT_TRUE(Driver::tap("Low"));
}

TEST_F(DriverTest, PressesAlertButtonsOfTheFrontAlertOnly)
{
    // Arguments run title, message, cancel title, other titles. first has Cancel and OK; second
    // has no title and no cancel button.
    auto first = std::make_shared<Alert>("First", std::nullopt, "Cancel", std::vector<std::string> { "OK" });
    auto second = std::make_shared<Alert>(std::nullopt, "Second", std::nullopt, std::vector<std::string> { "Sure" });
    first->show();
    second->show();
    // The alert shown last is the front one, and pressAlertButton looks only at its buttons.
    EXPECT_EQ(Alert::frontAlert(), second);
    EXPECT_FALSE(Driver::pressAlertButton("Cancel")) << "the alert behind cannot be reached";
    EXPECT_TRUE(Driver::pressAlertButton("Sure"));
    EXPECT_EQ(Alert::frontAlert(), first);
    // The cancel button takes index 0 and the other titles follow it, so OK is at 1.
    EXPECT_EQ(first->cancelButtonIndex(), 0);
    EXPECT_EQ(first->buttonTitleAtIndex(1), "OK");
    EXPECT_TRUE(Driver::pressAlertButton("Cancel"));
    // After Cancel no alert is shown, so there is nothing left to press.
    EXPECT_FALSE(Driver::pressAlertButton("OK"));
    EXPECT_TRUE(Alert::visibleAlerts().empty());
}

class AlertListener : public AlertDelegate {
public:
    // Records each click along with whether the alert was still visible at that moment, so the
    // order of click and dismissal can be checked.
    void alertViewClickedButtonAtIndex(Alert& alert, long index) override { events.push_back("clicked " + std::to_string(index) + (alert.isVisible() ? " shown" : " gone")); }
    void alertViewDidDismissWithButtonIndex(Alert&, long index) override { events.push_back("dismissed " + std::to_string(index)); }
    std::vector<std::string> events;
};

TEST_F(DriverTest, AnAlertShowsWithoutBlockingAndStaysAliveWhileShown)
{
    auto listener = std::make_shared<AlertListener>();
    std::weak_ptr<Alert> weak;
    {
        // alert is the only local owner and goes out of scope at once; only the weak pointer is
        // kept.
        auto alert = std::make_shared<Alert>("Messages", "Thank you", std::nullopt, std::vector<std::string> { "OK" });
        alert->setDelegate(listener);
        alert->show();
        weak = alert;
    }
    ASSERT_FALSE(weak.expired()) << "the platform keeps a shown alert";
    // A snapshot line for an alert is alert, its title, a colon, its message and its button titles
    // in brackets, and it comes first.
    EXPECT_TRUE(Driver::snapshot().starts_with("alert \"Messages\": \"Thank you\" [OK]\n")) << Driver::snapshot();
    EXPECT_TRUE(Driver::pressAlertButton("OK"));
    // OK is at index 0 because there is no cancel button. The click callback runs while the alert
    // is still shown, and the dismissal callback follows it.
    EXPECT_EQ(listener->events, (std::vector<std::string> { "clicked 0 shown", "dismissed 0" }));
    // Once dismissed the platform lets go, and nothing else held the alert, so it is destroyed.
    EXPECT_TRUE(weak.expired());
}

TEST_F(DriverTest, TheSnapshotListsWhatTheUserSeesFrontFirst)
{
    auto label = std::make_shared<Label>(Rect::make(20, 40, 300, 30));
    label->setText("Connecting...");
    // Setting the storyboard.outlet value gives the label an outlet name, which the snapshot shows
    // after # just as it shows a storyboard id.
    label->setAssociatedValue("storyboard.outlet", std::string("callToActionLabel"));
    // Inserted at index 0, the label goes behind the button and is listed before it: within a
    // screen, subviews are listed in index order.
    screen->view()->insertSubviewAtIndex(label, 0);
    auto hidden = std::make_shared<Label>();
    hidden->setText("Secret");
    hidden->setHidden(true);
    screen->view()->addSubview(hidden);
    auto spinner = std::make_shared<ActivityIndicatorView>();
    screen->view()->addSubview(spinner);
    spinner->startAnimating();

    auto cover = std::make_shared<ViewController>();
    cover->setTitle("Cover");
    // Over-full-screen leaves the screen beneath in view, so both screens are listed, the
    // presented one first.
    cover->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
    auto note = std::make_shared<Label>();
    note->setText("On top");
    cover->view()->addSubview(note);
    screen->presentViewController(cover, false);
    settle();

    // The hidden Secret label is left out. The titled controller shows its title in quotes, while
    // the untitled one shows only its class name.
    EXPECT_EQ(Driver::snapshot(),
        "screen ViewController \"Cover\"\n"
        "  label \"On top\"\n"
        "screen TouchScreen\n"
        "  label \"Connecting...\" #callToActionLabel\n"
        "  button \"Send\" #sendButton\n"
        "  spinner\n");
}

TEST_F(DriverTest, TheBackButtonPopsTheStack)
{
    auto first = std::make_shared<ViewController>();
    first->setTitle("First");
    auto navigation = NavigationController::withRootViewController(first);
    show(navigation);
    // The root controller has nothing to go back to, so tapBackButton reports failure.
    EXPECT_FALSE(Driver::tapBackButton()) << "no back button on the root";
    auto second = std::make_shared<ViewController>();
    navigation->pushViewController(second, false);
    settle();
    // After the push the bar shows a back button titled with the previous controller's title.
    EXPECT_NE(Driver::snapshot().find("button \"First\""), std::string::npos) << Driver::snapshot();
    ASSERT_TRUE(Driver::tapBackButton());
    // The pop animates, so the stack is checked only after transitions finish.
    finishTransitions();
    EXPECT_EQ(navigation->topViewController(), first);

    navigation->pushViewController(second, false);
    settle();
    second->navigationItem().setHidesBackButton(true);
    // Hiding the back button or the whole bar each makes tapBackButton fail, even though there is
    // something to pop.
    EXPECT_FALSE(Driver::tapBackButton());
    navigation->setNavigationBarHidden(true);
    EXPECT_FALSE(Driver::tapBackButton());
}

}
