/*
 * Exercises storyboards, loaded from JSON text or from a fixture bundle. The tests instantiate
 * scenes and drive push, unwind, modal and embed segues through Driver taps while Recorder screens
 * log each lifecycle call into calls(). They also check that malformed storyboards are refused
 * with a message that names the fault, and that view-level property errors wait until a view
 * loads. The last test wires outlets, collections, a delegate, actions and an attribute into a
 * kit-style screen. Before each step it checks, a test clears calls(), so every expected CallLog
 * covers only that step. Animated transitions finish by advancing the fixture's clock, not by
 * waiting.
 */
#include "UITestSupport.h"

#include "Platform/foundation/Bundle.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/NavigationController.h"
#include "Platform/ui/Snapshot.h"
#include "Platform/ui/Storyboard.h"
#include "Platform/ui/TextField.h"

#include <filesystem>

using namespace platform::ui;
using platform::foundation::Json;
using uitest::calls;
using uitest::CallLog;
using uitest::Recorder;

namespace {

// Resolves the fixtures folder under the source root given by ZUMI_SOURCE_DIR, so storyboards such
// as "Demo" are found there by name.
std::shared_ptr<platform::foundation::Bundle> fixtures()
{
    return platform::foundation::Bundle::withPath(std::filesystem::path(ZUMI_SOURCE_DIR) / "tests/ui/fixtures");
}

class StoryboardTest : public uitest::UITest {
};

TEST_F(StoryboardTest, NavigationModalAndEmbedRunUnderTheDriverWithThePlatformsAppearanceOrder)
{
    auto storyboard = Storyboard::storyboardWithName("Demo", fixtures());
    auto root = storyboard->instantiateInitialViewController();
    auto navigation = std::dynamic_pointer_cast<NavigationController>(root);
    ASSERT_TRUE(navigation);
    // The navigation controller comes out of instantiation with its root scene already on the
    // stack.
    ASSERT_EQ(navigation->viewControllers().size(), 1u);
    auto home = std::dynamic_pointer_cast<Recorder>(navigation->topViewController());
    ASSERT_TRUE(home);
    EXPECT_TRUE(calls().empty()) << "no view loads before the screen is shown";

    // show makes the navigation the window's root and runs one turn of the main queue. The first
    // appearance is not animated, so all three calls arrive in that turn without the "animated"
    // suffix.
    show(root);
    EXPECT_EQ(calls(), (CallLog { "Home viewDidLoad", "Home viewWillAppear", "Home viewDidAppear" }));
    // titleLabel is a weak outlet that is filled only once Home's view has loaded, so it is read
    // after show.
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(home->titleLabel.lock())->text(), "Welcome");

    calls().clear();
    // The push segue runs at the tap: prepareForSegue and Detail's load come first, then both
    // will-calls. The did-calls wait for the animation to end.
    ASSERT_TRUE(Driver::tap("Next"));
    EXPECT_EQ(calls(), (CallLog { "Home prepareForSegue homeToDetail to Detail", "Detail viewDidLoad",
                           "Home viewWillDisappear animated", "Detail viewWillAppear animated" }));
    // The stack already holds two screens at the tap, before the animation finishes.
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    calls().clear();
    // The animated push ends between 0.34 and 0.35 seconds on the main queue's clock. After 0.34 s
    // nothing has fired, and one more 0.01 s delivers both did-calls together.
    advanceSeconds(0.34);
    EXPECT_TRUE(calls().empty()) << "the push takes its time";
    advanceSeconds(0.01);
    EXPECT_EQ(calls(), (CallLog { "Home viewDidDisappear animated", "Detail viewDidAppear animated" }));
    EXPECT_EQ(Driver::find("nextButton"), nullptr) << "the screen below leaves the window";

    calls().clear();
    // The unwind segue first calls Home's unwindToHome: action with Detail as the source, and only
    // then do the pop's will-calls follow. finishTransitions moves the clock one second, past the
    // whole animation.
    ASSERT_TRUE(Driver::tap("homeButton"));
    EXPECT_EQ(calls(), (CallLog { "Detail prepareForSegue detailToHome to Home", "Home unwindToHome: from Detail",
                           "Detail viewWillDisappear animated", "Home viewWillAppear animated" }));
    calls().clear();
    finishTransitions();
    EXPECT_EQ(calls(), (CallLog { "Detail viewDidDisappear animated", "Home viewDidAppear animated" }));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);

    calls().clear();
    // Presenting Modal loads its view, and that load runs the embed segue into Child. This is why
    // Child's prepare and viewDidLoad come before Modal's viewDidLoad. At appearance the parent's
    // calls precede the embedded child's, and the covered Home's will-disappear comes first.
    ASSERT_TRUE(Driver::tap("Present"));
    EXPECT_EQ(calls(), (CallLog { "Home prepareForSegue homeToModal to Modal", "Modal prepareForSegue modalEmbed to Child",
                           "Child viewDidLoad", "Modal viewDidLoad",
                           "Home viewWillDisappear animated", "Modal viewWillAppear animated", "Child viewWillAppear animated" }));
    calls().clear();
    finishTransitions();
    EXPECT_EQ(calls(), (CallLog { "Modal viewDidAppear animated", "Child viewDidAppear animated", "Home viewDidDisappear animated" }));
    // The snapshot shows the embedded Child's label, found by its #childLabel id, nested under a
    // Recorder screen inside the presented modal.
    EXPECT_NE(Driver::snapshot().find("screen Recorder\n    label \"Inside\" #childLabel"), std::string::npos) << Driver::snapshot();
    EXPECT_FALSE(Driver::tap("Next")) << "the covered screen is off the window";

    calls().clear();
    // The Close button's action is Recorder::close, which dismisses animated. The presented pair's
    // will-disappear calls come before Home's will-appear, and Home's did-appear precedes their
    // did-disappear calls.
    ASSERT_TRUE(Driver::tap("Close"));
    EXPECT_EQ(calls(), (CallLog { "Modal viewWillDisappear animated", "Child viewWillDisappear animated", "Home viewWillAppear animated" }));
    calls().clear();
    finishTransitions();
    EXPECT_EQ(calls(), (CallLog { "Home viewDidAppear animated", "Modal viewDidDisappear animated", "Child viewDidDisappear animated" }));
    EXPECT_EQ(navigation->presentedViewController(), nullptr);
    // Once the modal is gone, Home's Next button is back in the window and can be tapped.
    EXPECT_TRUE(Driver::tap("Next"));
}

TEST_F(StoryboardTest, ScenesAreInstantiatedByIdentifierWithTheirAttributesAndOwnStoryboard)
{
    auto storyboard = Storyboard::storyboardWithName("Demo", fixtures());
    // The typed overload casts the new controller to Recorder. Its name comes from the fixture's
    // "name" attribute, which was set while the scene was being made.
    auto modal = storyboard->instantiateViewControllerWithIdentifier<Recorder>("Modal");
    EXPECT_EQ(modal->name(), "Modal");
    // A screen keeps a link to the very storyboard object that made it.
    EXPECT_EQ(modal->storyboard(), storyboard);
    EXPECT_NE(storyboard->instantiateViewControllerWithIdentifier("Modal"), modal) << "each call makes a new screen";
    EXPECT_THROW(storyboard->instantiateViewControllerWithIdentifier("Nowhere"), StoryboardError);
    // The Home scene makes a Recorder, so asking for it as a NavigationController throws
    // StoryboardError rather than returning null.
    EXPECT_THROW(storyboard->instantiateViewControllerWithIdentifier<NavigationController>("Home"), StoryboardError);
}

TEST_F(StoryboardTest, AnUnknownSegueIdentifierIsAClearError)
{
    auto storyboard = Storyboard::storyboardWithName("Demo", fixtures());
    auto home = storyboard->instantiateViewControllerWithIdentifier("Home");
    try {
        // The sender is null here; the failure comes from the identifier alone.
        home->performSegueWithIdentifier("homeToNowhere", nullptr);
        FAIL() << "no error";
    } catch (const StoryboardError& error) {
        // The message names the receiver's class in angle brackets and quotes the identifier that
        // was asked for.
        EXPECT_STREQ(error.what(), "Receiver (<Recorder>) has no segue with identifier 'homeToNowhere'");
    }
    auto plain = std::make_shared<ViewController>();
    EXPECT_THROW(plain->performSegueWithIdentifier("any", nullptr), StoryboardError) << "a screen made in code has no segues";
}

TEST_F(StoryboardTest, AMissingStoryboardFileIsAClearError)
{
    // Without a file for the name in the bundle, storyboardWithName throws at once rather than at
    // the first instantiation.
    EXPECT_THROW(Storyboard::storyboardWithName("Missing", fixtures()), StoryboardError);
}

// Each broken storyboard names what is wrong.
struct BrokenCase {
    // Becomes the suffix of each instance's test name through the naming lambda, so it has to be a
    // valid test name.
    const char* name;
    // A whole storyboard as JSON text, given to storyboardWithJson.
    const char* json;
    // A substring that must appear in the error text, not the whole message.
    const char* message;
};

class BrokenStoryboardTest : public StoryboardTest
    , public ::testing::WithParamInterface<BrokenCase> {
};

TEST_P(BrokenStoryboardTest, IsRefusedWhenLoadedWithAMessageThatSaysWhy)
{
    auto& param = GetParam();
    try {
        // Loading alone has to throw: these faults are found while the storyboard is parsed,
        // before any scene or view is made.
        Storyboard::storyboardWithJson(Json::parse(param.json), "Broken");
        FAIL() << "loaded";
    } catch (const StoryboardError& error) {
        // Matching a substring checks the reason without fixing the rest of the wording, and the
        // full text is printed on mismatch.
        EXPECT_NE(std::string(error.what()).find(param.message), std::string::npos) << error.what();
    }
}

// Each case breaks one rule. The last four build cycles through navigation roots and embed segues,
// and the loader reports each cycle as the path that closes it. For example, "n -> a -> n" is a
// navigation n whose root a embeds n again.
INSTANTIATE_TEST_SUITE_P(Faults, BrokenStoryboardTest,
    ::testing::Values(
        BrokenCase { "UnknownSceneClass", R"({"scenes":[{"id":"a","class":"NoSuchScreen"}]})", "unknown class 'NoSuchScreen' of scene 'a'" },
        BrokenCase { "SceneClassIsNoController", R"({"scenes":[{"id":"a","class":"Label"}]})", "is not a view controller" },
        BrokenCase { "UnknownViewClass", R"({"scenes":[{"id":"a","view":{"subviews":[{"id":"v","class":"Gadget"}]}}]})", "unknown class 'Gadget' of 'v'" },
        BrokenCase { "MissingInitialScene", R"({"initialScene":"b","scenes":[{"id":"a"}]})", "the initial scene 'b' does not exist" },
        BrokenCase { "MissingDestination", R"({"scenes":[{"id":"a","segues":[{"id":"s","destination":"z"}]}]})", "leads to 'z', which does not exist" },
        BrokenCase { "UnknownOutlet", R"({"scenes":[{"id":"a","class":"Recorder","outlets":{"nope":"a"}}]})", "has no outlet 'nope'" },
        BrokenCase { "OutletToNothing", R"({"scenes":[{"id":"a","class":"Recorder","outlets":{"titleLabel":"ghost"}}]})", "names 'ghost', which the scene does not have" },
        BrokenCase { "UnknownAction", R"({"scenes":[{"id":"a","class":"Recorder","view":{"subviews":[{"id":"b","class":"Button","actions":[{"action":"nope:"}]}]}}]})", "has no action 'nope:'" },
        BrokenCase { "UnknownEvent", R"({"scenes":[{"id":"a","class":"Recorder","view":{"subviews":[{"id":"b","class":"Button","actions":[{"event":"wiggle","action":"close:"}]}]}}]})", "unknown event 'wiggle'" },
        BrokenCase { "ActionOnALabel", R"({"scenes":[{"id":"a","class":"Recorder","view":{"subviews":[{"id":"b","class":"Label","actions":[{"action":"close:"}]}]}}]})", "sends no actions" },
        BrokenCase { "UnknownAttribute", R"({"scenes":[{"id":"a","class":"Recorder","attributes":{"colour":1}}]})", "has no attribute 'colour'" },
        BrokenCase { "DuplicateViewId", R"({"scenes":[{"id":"a","view":{"id":"v","subviews":[{"id":"v"}]}}]})", "the id 'v' is used twice" },
        BrokenCase { "DuplicateSceneId", R"({"scenes":[{"id":"a"},{"id":"a"}]})", "the scene id 'a' is used twice" },
        BrokenCase { "EmbedWithoutContainer", R"({"scenes":[{"id":"a","segues":[{"kind":"embed","container":"box","destination":"a"}]}]})", "names the container view 'box'" },
        BrokenCase { "UnwindWithoutAction", R"({"scenes":[{"id":"a","segues":[{"id":"u","kind":"unwind"}]}]})", "needs an \"action\"" },
        BrokenCase { "UnknownSegueKind", R"({"scenes":[{"id":"a","segues":[{"id":"u","kind":"teleport"}]}]})", "unknown segue kind 'teleport'" },
        BrokenCase { "TriggerOfMissingSegue", R"({"scenes":[{"id":"a","view":{"subviews":[{"id":"b","class":"Button","actions":[{"segue":"go"}]}]}}]})", "triggers the segue 'go'" },
        BrokenCase { "NavigationRootIsItself", R"({"scenes":[{"id":"n","class":"NavigationController","rootViewController":"n"}]})", "scenes lead back to themselves: n -> n" },
        BrokenCase { "NavigationRootsInACircle", R"({"scenes":[{"id":"n","class":"NavigationController","rootViewController":"m"},
            {"id":"m","class":"NavigationController","rootViewController":"n"}]})", "scenes lead back to themselves: n -> m -> n" },
        BrokenCase { "EmbedsInACircle", R"({"scenes":[{"id":"a","view":{"subviews":[{"id":"box"}]},"segues":[{"kind":"embed","container":"box","destination":"b"}]},
            {"id":"b","view":{"subviews":[{"id":"box"}]},"segues":[{"kind":"embed","container":"box","destination":"a"}]}]})", "scenes lead back to themselves: a -> b -> a" },
        BrokenCase { "EmbedOfTheNavigationAbove", R"({"scenes":[{"id":"n","class":"NavigationController","rootViewController":"a"},
            {"id":"a","view":{"subviews":[{"id":"box"}]},"segues":[{"kind":"embed","container":"box","destination":"n"}]}]})", "scenes lead back to themselves: n -> a -> n" }),
    [](auto& info) { return std::string(info.param.name); });

TEST_F(StoryboardTest, AnUnknownOrMistypedPropertyFailsWhenTheViewLoads)
{
    // Each scene carries one fault: a misspelt Label property, text given for alpha, and a number
    // for Recorder's "name" attribute. The storyboard itself loads without error.
    auto storyboard = Storyboard::storyboardWithJson(Json::parse(R"({"scenes":[
        {"id":"a","storyboardIdentifier":"A","view":{"subviews":[{"id":"l","class":"Label","txet":"typo"}]}},
        {"id":"b","storyboardIdentifier":"B","view":{"subviews":[{"id":"l","class":"Label","alpha":"half"}]}},
        {"id":"c","storyboardIdentifier":"C","class":"Recorder","attributes":{"name":7}}]})"));
    // Instantiating scene A succeeds, because view properties are checked only when view() builds
    // the view.
    auto a = storyboard->instantiateViewControllerWithIdentifier("A");
    try {
        a->view();
        FAIL() << "loaded";
    } catch (const StoryboardError& error) {
        // The error names the object by its id and quotes the unknown property.
        EXPECT_NE(std::string(error.what()).find("object 'l': unknown property \"txet\""), std::string::npos) << error.what();
    }
    EXPECT_THROW(storyboard->instantiateViewControllerWithIdentifier("B")->view(), StoryboardError);
    // Scene attributes are applied when the scene is made, so this one fails at instantiation,
    // with no view needed.
    EXPECT_THROW(storyboard->instantiateViewControllerWithIdentifier("C"), StoryboardError) << "an attribute of the wrong type";
}

TEST_F(StoryboardTest, SceneWhoseViewFailsToLoadFailsAgainOnEveryUseAndLeavesItsContainerAsItWas)
{
    auto storyboard = Storyboard::storyboardWithJson(Json::parse(R"({"initialScene":"nav","scenes":[
        {"id":"nav","class":"NavigationController","rootViewController":"home"},
        {"id":"home","storyboardIdentifier":"Home"},
        {"id":"broken","storyboardIdentifier":"Broken","view":{"subviews":[{"id":"l","class":"Label","txet":"typo"}]}}]})"));
    auto navigation = std::static_pointer_cast<NavigationController>(storyboard->instantiateInitialViewController());
    show(navigation);
    auto broken = storyboard->instantiateViewControllerWithIdentifier("Broken");
    // The broken scene is instantiated without error; only loading its view fails.
    EXPECT_THROW(broken->view(), StoryboardError);
    EXPECT_THROW(broken->view(), StoryboardError) << "a second use fails the same way, not with no view";
    // The failed load leaves no view behind, so each later use tries the load again.
    EXPECT_FALSE(broken->isViewLoaded());

    // Push and present need the view first. Each throws and leaves the stack, the parent link and
    // the presented screen as they were.
    EXPECT_THROW(navigation->pushViewController(broken, false), StoryboardError);
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(broken->parentViewController(), nullptr);
    EXPECT_THROW(navigation->presentViewController(broken, false), StoryboardError);
    EXPECT_EQ(navigation->presentedViewController(), nullptr);

    // Below the top, it fails when it would come back on screen, and the stack stays.
    auto home = navigation->topViewController();
    // broken goes below the top without loading its view, since it is not on screen there.
    navigation->setViewControllers({ broken, home }, false);
    // Popping would bring broken on screen, so its view loads at that point and throws, and both
    // screens stay stacked.
    EXPECT_THROW(navigation->popViewControllerAnimated(false), StoryboardError);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    // popToRoot also lands on broken and fails the same way.
    EXPECT_THROW(navigation->popToRootViewControllerAnimated(false), StoryboardError);
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
    // Replacing the stack with broken alone would make it the top, so this throws and home stays
    // on top.
    EXPECT_THROW(navigation->setViewControllers({ broken }, false), StoryboardError);
    EXPECT_EQ(navigation->topViewController(), home);

    // Working screens still come and go.
    auto other = storyboard->instantiateViewControllerWithIdentifier("Home");
    // Even without animation the push completes on the main queue, so the clock is moved before
    // the top is checked.
    navigation->pushViewController(other, false);
    finishTransitions();
    EXPECT_EQ(navigation->topViewController(), other);
    // A working present after the failed one succeeds, so the failure left nothing half presented.
    navigation->presentViewController(storyboard->instantiateViewControllerWithIdentifier("Home"), false);
    finishTransitions();
    EXPECT_NE(navigation->presentedViewController(), nullptr);
}

// A stack whose root cannot load its view fails once, when it is shown; taking it down (out of the
// window, or replaced there) loads nothing and throws nothing.
TEST_F(StoryboardTest, AStackWhoseRootViewFailsToLoadIsTakenDownWithoutLoadingIt)
{
    // The navigation's only screen is its root, and that root has a misspelt Label property.
    auto storyboard = Storyboard::storyboardWithJson(Json::parse(R"({"initialScene":"nav","scenes":[
        {"id":"nav","class":"NavigationController","rootViewController":"broken"},
        {"id":"broken","view":{"subviews":[{"id":"l","class":"Label","txet":"typo"}]}}]})"));
    // The loop runs twice: once clearing the window (nullptr) and once replacing the stack with a
    // plain screen.
    const std::shared_ptr<ViewController> replacements[] = { nullptr, std::make_shared<ViewController>() };
    for (auto& replacement : replacements) {
        SCOPED_TRACE(replacement ? "replaced" : "removed");
        auto navigation = std::static_pointer_cast<NavigationController>(storyboard->instantiateInitialViewController());
        auto broken = navigation->topViewController();
        // show throws on the root's view load, and the root is left without a view.
        EXPECT_THROW(show(navigation), StoryboardError);
        EXPECT_FALSE(broken->isViewLoaded());

        // Taking down the failed stack must not try to load broken's view again; if it did, this
        // call would throw.
        EXPECT_NO_THROW(window->setRootViewController(replacement));
        // One turn of the queue runs the disappearance.
        settle();
        EXPECT_EQ(window->rootViewController(), replacement);
        // Both the navigation and its root end Disappeared, even though the root never got a view.
        EXPECT_EQ(navigation->appearState(), AppearState::Disappeared);
        EXPECT_FALSE(broken->isViewLoaded());
        EXPECT_EQ(broken->appearState(), AppearState::Disappeared);
        if (replacement) {
            EXPECT_EQ(replacement->appearState(), AppearState::Appeared);
        }
    }
}

TEST_F(StoryboardTest, IntegersOutOfRangeOrWithFractionsAreRefusedWhenTheViewLoads)
{
    struct Case {
        const char* what;
        const char* object;
    };
    // Each object is placed as the only subview of scene A and breaks one integer rule. The rules
    // are range, a fraction, a negative count of lines, and a zero tap count.
    std::vector<Case> cases {
        { "tag beyond any integer", R"({"id":"v","tag":1e300})" },
        { "tag with a fraction", R"({"id":"v","tag":1.5})" },
        { "negative number of lines", R"({"id":"v","class":"Label","numberOfLines":-1})" },
        { "number of lines beyond any integer", R"({"id":"v","class":"Label","numberOfLines":1e19})" },
        { "taps required beyond any integer", R"({"id":"v","gestures":[{"numberOfTapsRequired":1e20}]})" },
        { "no taps required", R"({"id":"v","gestures":[{"numberOfTapsRequired":0}]})" },
    };
    for (auto& c : cases) {
        // The storyboard loads; only view() on scene A is expected to throw.
        auto json = Json::parse(R"({"scenes":[{"id":"a","storyboardIdentifier":"A","view":{"subviews":[)" + std::string(c.object) + "]}}]}");
        auto storyboard = Storyboard::storyboardWithJson(json);
        EXPECT_THROW(storyboard->instantiateViewControllerWithIdentifier("A")->view(), StoryboardError) << c.what;
    }
    // limit is an unsigned attribute of FormScreen. A value too large, negative, one past the
    // largest 32-bit unsigned, or fractional is refused when the scene is made.
    for (const char* limit : { "1e20", "-1", "4294967296", "2.5" }) {
        auto json = Json::parse(std::string(R"({"scenes":[{"id":"a","storyboardIdentifier":"A","class":"FormScreen","attributes":{"limit":)") + limit + "}}]}");
        EXPECT_THROW(Storyboard::storyboardWithJson(json)->instantiateViewControllerWithIdentifier("A"), StoryboardError) << limit;
    }
    // The accepted edge values are a negative tag, zero lines and two taps.
    auto fine = Storyboard::storyboardWithJson(Json::parse(R"({"scenes":[{"id":"a","storyboardIdentifier":"A","view":{"subviews":[
        {"id":"v","class":"Label","tag":-7,"numberOfLines":0,"gestures":[{"numberOfTapsRequired":2}]}]}}]})"));
    EXPECT_NO_THROW(fine->instantiateViewControllerWithIdentifier("A")->view());
}

// A screen class of the kind kit screens are: outlets of several kinds, a collection, a
// delegate outlet pointing at the controller, actions with and without a typed sender.
class FormScreen : public ViewController
    , public TextFieldDelegate {
    ZUMI_UI_OBJECT(FormScreen, ViewController)
public:
    // Only names registered here can be referenced from the storyboard JSON. send: takes its
    // sender typed as a Button, reset takes no sender, and limit is an attribute that is set at
    // instantiation.
    static void registerClass(ClassBuilder<FormScreen>& c)
    {
        c.outlet("nameField", &FormScreen::nameField)
            .outlet("sendButton", &FormScreen::sendButton)
            .outletCollection("fields", &FormScreen::fields)
            .action("send:", &FormScreen::send)
            .action("reset", &FormScreen::reset)
            .attribute("limit", &FormScreen::limit);
    }
    // The sender comes in as a Button rather than a plain Object, so the test can compare it with
    // the sendButton outlet.
    void send(std::shared_ptr<Button> sender)
    {
        sentBy = sender;
        ++sends;
    }
    void reset() { ++resets; }
    // Reached through the name field's delegate outlet when return is pressed; it counts the
    // calls.
    bool textFieldShouldReturn(TextField&) override
    {
        ++returns;
        return true;
    }

    std::shared_ptr<TextField> nameField;
    // A weak outlet; the button itself is kept alive by the view tree.
    std::weak_ptr<Button> sendButton;
    // Filled from the storyboard's "fields" array in order, so index 1 is the phone field.
    std::vector<std::shared_ptr<TextField>> fields;
    std::shared_ptr<Button> sentBy;
    // Set from the "limit" attribute; only values that fit an unsigned are accepted.
    unsigned limit { 0 };
    int sends { 0 };
    int resets { 0 };
    int returns { 0 };
};
// Registration makes "FormScreen" usable as a scene class in storyboard JSON.
ZUMI_UI_REGISTER(FormScreen)

TEST_F(StoryboardTest, OutletsCollectionsDelegatesActionsAndAttributesAreConnected)
{
    // The name field's "delegate" outlet points at the scene id "form", so it connects to the
    // screen itself. The button carries two actions, and both fire on one tap.
    auto storyboard = Storyboard::storyboardWithJson(Json::parse(R"({"initialScene":"form","scenes":[{
        "id":"form","class":"FormScreen","attributes":{"limit":3},
        "outlets":{"nameField":"name","sendButton":"send","fields":["name","phone"]},
        "view":{"subviews":[
          {"id":"name","class":"TextField","frame":[0,100,300,30],"placeholder":"Name","returnKeyType":"done","outlets":{"delegate":"form"}},
          {"id":"phone","class":"TextField","frame":[0,140,300,30],"keyboardType":"phonePad"},
          {"id":"send","class":"Button","frame":[0,180,300,44],"title":"Send","actions":[{"action":"send:"},{"action":"reset"}]}]}}]})"));
    auto form = std::dynamic_pointer_cast<FormScreen>(storyboard->instantiateInitialViewController());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->limit, 3u) << "attributes are set when the screen is made";
    EXPECT_EQ(form->nameField, nullptr) << "outlets wait for the view";
    show(form);
    ASSERT_TRUE(form->nameField);
    EXPECT_EQ(form->nameField->placeholder(), "Name");
    // The comparison goes through the TextFieldDelegate base, the type the field holds its
    // delegate as.
    EXPECT_EQ(form->nameField->delegate(), std::dynamic_pointer_cast<TextFieldDelegate>(form));
    ASSERT_EQ(form->fields.size(), 2u);
    EXPECT_EQ(form->fields[1]->keyboardType(), KeyboardType::PhonePad);
    ASSERT_TRUE(form->sendButton.lock());

    ASSERT_TRUE(Driver::tap("Send"));
    EXPECT_EQ(form->sends, 1);
    EXPECT_EQ(form->resets, 1);
    EXPECT_EQ(form->sentBy, form->sendButton.lock()) << "the sender arrives typed";

    // The field is looked up by its outlet name, nameField.
    ASSERT_TRUE(Driver::type("nameField", "Ann"));
    ASSERT_TRUE(Driver::pressReturn());
    EXPECT_EQ(form->returns, 1) << "the delegate outlet names the screen";
    // A view in an outlet collection is named by the collection and its index.
    EXPECT_EQ(Snapshot::nameOf(*form->fields[1]), "fields[1]");
}

}
