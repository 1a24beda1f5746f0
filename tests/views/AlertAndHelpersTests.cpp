/*
 * Tests for the alert and screen helpers the app's views build on. They cover how ZMAlertView lays
 * out buttons and when it reads and releases its blocks, a table of the texts userTextForError
 * produces, presentError, popping and pop-up dismissal on a navigation stack, the search for an
 * ancestor controller, firstResponder, the white-label styles, and the classes a storyboard
 * creates. Alert buttons are pressed by title through the Driver, and settle or finishAnimations
 * runs pending UI work before a check.
 */
#include "ViewsTestSupport.h"

#include "Classes/UX/Views/ZMAlertView.h"
#include "Classes/UX/Views/ZMButton.h"
#include "Classes/UX/Views/ZMButtonBackground.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Classes/UX/Views/ZMViewHelpers.h"
#include "Platform/interface/PopupPresenter.h"
#include "Platform/ui/Alert.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/TextField.h"

#include <ostream>

using namespace platform::ui;
using platform::foundation::Error;
using platform::foundation::Json;
using platform::graphics::Color;
using platform::interface::PopupPresenter;

namespace {

class AlertViewTest : public viewstest::ViewsTest {
};

TEST_F(AlertViewTest, TheShortFormAddsOKBesideTheCancelButtonAndCancelRunsNothing)
{
    int actions = 0;
    // In the short form, the given cancel title comes first and OK is added after it. The action
    // belongs to OK only.
    auto alert = ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction("Messages", "Are you sure you'd like to end this call?", "Cancel",
        [&] { ++actions; });
    ASSERT_TRUE(alert->isVisible()) << "shown at once, without waiting";
    EXPECT_EQ(alert->buttonTitles(), (std::vector<std::string> { "Cancel", "OK" }));
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    ASSERT_TRUE(Driver::pressAlertButton("Cancel"));
    EXPECT_EQ(actions, 0);
    EXPECT_FALSE(alert->isVisible());

    // Without a cancel title the alert has a single OK button, which runs the action.
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction("Messages", "Thank you for your call.", std::nullopt, [&] { ++actions; });
    EXPECT_EQ(Alert::frontAlert()->buttonTitles(), std::vector<std::string> { "OK" }) << "no cancel title, one button";
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    EXPECT_EQ(actions, 1);
}

TEST_F(AlertViewTest, BlocksAreReadWhenTheButtonIsPressed)
{
    std::vector<std::string> ran;
    auto alert = ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(
        std::string(""), "If you'd like us to call you, we need a phone number with area code", "Go Back and Fix It", "Just Email Me",
        [&] { ran.push_back("email"); }, nullptr);
    // The actions are read when a button is pressed, so one set after presenting replaces the one
    // passed in.
    alert->setCancelAction([&] { ran.push_back("fix"); });
    ASSERT_TRUE(Driver::pressAlertButton("Go Back and Fix It"));
    EXPECT_EQ(ran, std::vector<std::string> { "fix" });

    auto second = ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(
        std::string("Appointment set"), std::nullopt, std::nullopt, "Sure", [&] { ran.push_back("first"); }, nullptr);
    second->setAction([&] { ran.push_back("replaced"); });
    ASSERT_TRUE(Driver::pressAlertButton("Sure"));
    EXPECT_EQ(ran.back(), "replaced");

    // With both actions null, pressing either button just closes the alert.
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::nullopt, "x", "Close", "Go", nullptr, nullptr);
    EXPECT_TRUE(Driver::pressAlertButton("Go")) << "a button without a block only closes the alert";
    EXPECT_TRUE(Alert::visibleAlerts().empty());
}

TEST_F(AlertViewTest, TheAlertKeepsWhatItsBlocksHoldUntilItCloses)
{
    auto screen = std::make_shared<ViewController>();
    std::weak_ptr<ViewController> weak = screen;
    // The lambda holds the screen by value, so the alert keeps it alive after the test lets go and
    // releases it once the alert closes.
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleAction(std::nullopt, "Hold", std::nullopt, [screen] { screen->setTitle("pressed"); });
    screen.reset();
    EXPECT_FALSE(weak.expired());
    ASSERT_TRUE(Driver::pressAlertButton("OK"));
    EXPECT_TRUE(weak.expired());
}

// One row of the table, holding a name for the test, an error, and the expected text.
struct ErrorText {
    const char* name;
    Error error;
    const char* text;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const ErrorText& param, std::ostream* out)
{
    *out << param.name;
}

class ErrorTextTest : public viewstest::ViewsTest
    , public ::testing::WithParamInterface<ErrorText> {
};

TEST_P(ErrorTextTest, ShowsTheUsefulText)
{
    EXPECT_EQ(userTextForError(GetParam().error), GetParam().text);
}

// The rows cover these rules. A non-empty "message" in the info wins. Otherwise a domain that
// reads as a sentence is the text. URL-loading HTTP statuses become a sentence naming the status,
// with 5xx asking to retry in a moment and 401 speaking of signing in. Transport codes use their
// description when one is given. A reverse-DNS domain gets the generic could-not-complete form
// with domain and code.
INSTANTIATE_TEST_SUITE_P(Errors, ErrorTextTest,
    ::testing::Values(
        ErrorText { "MessageFirst", Error { "Your card was declined.", 402, { { "message", "Your card was declined." } } }, "Your card was declined." },
        ErrorText { "CardRefusedOnUpdate", Error { "card failed", 0, { { "message", "Your card has expired." } } }, "Your card has expired." },
        ErrorText { "BackEndDomainIsTheText", Error { "No doctors currently available.", 400, Json::object() }, "No doctors currently available." },
        ErrorText { "OneWordBackEndText", Error { "Unauthorized", 401, Json::object() }, "Unauthorized" },
        ErrorText { "ServerStatus", Error { "NSURLErrorDomain", 500, Json::object() },
            "The service is having trouble right now (HTTP 500 Internal Server Error). Please try again in a moment." },
        ErrorText { "ClientStatus", Error { "NSURLErrorDomain", 404, Json::object() }, "The service could not complete the request (HTTP 404 Not Found). Please try again." },
        ErrorText { "SignedOut", Error { "NSURLErrorDomain", 401, Json::object() }, "You are not signed in or not allowed to do this (HTTP 401 Unauthorized). Please try again." },
        ErrorText { "TransportWithDescription", Error { "NSURLErrorDomain", -1004, { { "NSLocalizedDescription", "Could not connect to the server." } } }, "Could not connect to the server." },
        ErrorText { "TransportWithoutDescription", Error { "NSURLErrorDomain", -1009, Json::object() }, "The Internet connection appears to be offline." },
        ErrorText { "VideoClient", Error { "OTPublisherErrorDomain", 1500, { { "NSLocalizedDescription", "Camera unavailable" } } }, "Camera unavailable" },
        ErrorText { "ReverseDnsDomain", Error { "com.stripe.lib", 70, Json::object() }, "The operation couldn't be completed. (com.stripe.lib error 70.)" },
        ErrorText { "EmptyMessageIsSkipped", Error { "Try again.", 0, { { "message", "" } } }, "Try again." }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(AlertViewTest, PresentErrorShowsOneButtonThatOnlyClosesAndReturnsAtOnce)
{
    // presentError returns at once. The 503 becomes a server-trouble sentence under the title
    // "Error".
    presentError(*screen, Error { "NSURLErrorDomain", 503, Json::object() });
    auto alert = Alert::frontAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "Error");
    EXPECT_EQ(alert->message(), "The service is having trouble right now (HTTP 503 Service Unavailable). Please try again in a moment.");
    EXPECT_EQ(alert->buttonTitles(), std::vector<std::string> { "OK" });
    EXPECT_TRUE(Driver::pressAlertButton("OK"));
}

// Kit and Step are distinct controller types, so ancestorViewControllerOfClass<Kit> has a class to
// search for.
class Kit : public ViewController {
    ZUMI_UI_OBJECT(Kit, ViewController)
};
class Step : public ViewController {
    ZUMI_UI_OBJECT(Step, ViewController)
};

class ScreenHelpersTest : public viewstest::ViewsTest {
protected:
    // The kit root on the window, holding a navigation stack of steps.
    std::shared_ptr<NavigationController> kitStack(std::shared_ptr<Kit>& kit, int steps)
    {
        kit = std::make_shared<Kit>();
        auto navigation = std::make_shared<NavigationController>();
        std::vector<std::shared_ptr<ViewController>> stack;
        for (int i = 0; i < steps; ++i)
            stack.push_back(std::make_shared<Step>());
        navigation->setViewControllers(stack);
        // The steps follow the usual containment order (add the child, add its view, then tell it
        // it moved) so parent links are complete.
        kit->addChildViewController(navigation);
        kit->view()->addSubview(navigation->view());
        navigation->didMoveToParentViewController(kit);
        window->setRootViewController(kit);
        settle();
        return navigation;
    }
};

TEST_F(ScreenHelpersTest, PopViewControllerLeavesTheStackBelowTheScreen)
{
    std::shared_ptr<Kit> kit;
    auto navigation = kitStack(kit, 3);
    auto stack = navigation->viewControllers();
    // Popping a screen removes it and everything above it. With steps [s0, s1, s2], popping s1
    // leaves [s0].
    popViewController(*stack[1], false);
    settle();
    EXPECT_EQ(navigation->viewControllers(), std::vector<std::shared_ptr<ViewController>> { stack[0] });

    // The bottom screen cannot be popped, and controllers that are not on the stack leave it as it
    // is.
    popViewController(*stack[0], false);
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "the first screen stays";
    popViewController(*kit, false);
    popViewController(*screen, false);
    EXPECT_EQ(navigation->viewControllers().size(), 1u) << "screens on no stack change nothing";
}

TEST_F(ScreenHelpersTest, PopUpHelpersCloseOnlyPopUpsAndLeaveAPushedScreenAlone)
{
    std::shared_ptr<Kit> kit;
    auto navigation = kitStack(kit, 2);
    auto pushed = navigation->topViewController();
    // A pushed screen that shows no pop-up is left in place by both helpers.
    dismissIfPopupViewController(*pushed);
    dismissPopupViewController(*pushed);
    finishAnimations();
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    EXPECT_EQ(navigation->topViewController(), pushed);

    auto popup = std::make_shared<Step>();
    ASSERT_TRUE(PopupPresenter::presentPopupViewController(pushed, popup, true));
    finishAnimations();
    // Called on the pop-up, this helper only closes a pop-up that the pop-up itself shows, and it
    // shows none.
    dismissPopupViewController(*popup);
    finishAnimations();
    EXPECT_EQ(PopupPresenter::popupViewControllerOf(*pushed), popup) << "the pop-up shows none itself and stays";

    dismissPopupViewController(*pushed);
    finishAnimations();
    EXPECT_EQ(PopupPresenter::popupViewControllerOf(*pushed), nullptr) << "the screen closes the pop-up it shows";
    EXPECT_EQ(navigation->topViewController(), pushed);

    ASSERT_TRUE(PopupPresenter::presentPopupViewController(pushed, popup, false));
    settle();
    // dismissIfPopupViewController on a pop-up closes that pop-up, while the screen under it stays
    // on top.
    dismissIfPopupViewController(*popup);
    finishAnimations();
    EXPECT_EQ(popup->parentViewController(), nullptr) << "a pop-up closes itself";
    EXPECT_EQ(navigation->topViewController(), pushed);
}

TEST_F(ScreenHelpersTest, TheAncestorIsFoundThroughParentsAndPresenters)
{
    std::shared_ptr<Kit> kit;
    auto navigation = kitStack(kit, 1);
    auto step = navigation->topViewController();
    // The search climbs parents: step, then navigation, then kit.
    EXPECT_EQ(ancestorViewControllerOfClass<Kit>(*step), kit);

    auto call = std::make_shared<Step>();
    kit->presentViewController(call, false);
    settle();
    // A presented screen reaches the kit through its presenter, but the search starts above the
    // receiver, so the kit does not find itself.
    EXPECT_EQ(ancestorViewControllerOfClass<Kit>(*call), kit) << "a screen presented by the kit root";
    EXPECT_EQ(ancestorViewControllerOfClass<Kit>(*kit), nullptr) << "the receiver itself does not count";
    EXPECT_EQ(ancestorViewControllerOfClass<Kit>(*std::make_shared<Step>()), nullptr) << "a screen outside the kit";
}

TEST_F(ScreenHelpersTest, FirstResponderFindsOnlyAFocusedDescendant)
{
    auto form = std::make_shared<View>();
    auto field = std::make_shared<TextField>();
    form->addSubview(field);
    screen->view()->addSubview(form);
    screen->view()->addSubview(std::make_shared<Label>());
    EXPECT_EQ(firstResponder(*screen->view()), nullptr) << "no editing control";
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_EQ(firstResponder(*screen->view()), field);
    EXPECT_EQ(firstResponder(*form), field);
    // The loop is capped at five rounds, so a responder that keeps being returned fails the test
    // instead of looping forever.
    int rounds = 0;
    while (auto responder = firstResponder(*screen->view())) {
        responder->resignFirstResponder();
        ASSERT_LT(++rounds, 5);
    }
    EXPECT_EQ(rounds, 1) << "a resigned responder is not returned";
}

TEST_F(ScreenHelpersTest, WhiteLabelStylesApplyByKindAndStyleClass)
{
    auto button = std::make_shared<Button>();
    // Passing true applies the white-label style; passing false, further down, leaves the label's
    // default black text.
    setStyleForWhiteLabel(*button, true);
    EXPECT_EQ(button->titleColorForState(ControlStateNormal), Color::fromCss("#ffffff"));
    EXPECT_EQ(button->titleLabel()->font(), platform::graphics::Font::named("Helvetica", 14)) << "the default style's font";
    EXPECT_EQ(button->layer().borderColor(), Color::fromCss("#336699"));
    EXPECT_EQ(button->layer().borderWidth(), 2);
    EXPECT_EQ(button->layer().cornerRadius(), 6);
    // The selected state takes the same colour as normal, because "textColor" applies only to the
    // check box.
    EXPECT_EQ(button->titleColorForState(ControlStateSelected), button->titleColorForState(ControlStateNormal))
        << "\"textColor\" is the check box's own rule";

    auto label = std::make_shared<Label>();
    // Setting a style class stores it and applies that class's colour at once.
    setStyleClasses(*label, "inlineValidation");
    EXPECT_EQ(styleClasses(*label), "inlineValidation");
    EXPECT_EQ(label->textColor(), Color::fromCss("#ff0000"));

    auto untouched = std::make_shared<Label>();
    setStyleForWhiteLabel(*untouched, false);
    EXPECT_EQ(untouched->textColor(), Color::black());
}

TEST_F(ScreenHelpersTest, TheStoryboardMakesThePlainControlTypes)
{
    // The class names in the JSON decide the types created, one ZMButton and one
    // ZMButtonBackground, in the order listed.
    auto storyboard = Storyboard::storyboardWithJson(Json::parse(R"({"initialScene":"s","scenes":[{"id":"s","view":{"subviews":[
        {"id":"applePay","class":"ZMButton","title":"Pay"},{"id":"tapArea","class":"ZMButtonBackground"}]}}]})"));
    auto controller = storyboard->instantiateInitialViewController();
    auto& subviews = controller->view()->subviews();
    ASSERT_EQ(subviews.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<ZMButton>(subviews[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<ZMButtonBackground>(subviews[1]));
}

}
