/*
 * Exercises ZMCheckbox through a fixture that puts a 30-point box on the test screen and binds it
 * to a dictionary-backed FormModel. Binding with setTarget reads the model's value without writing
 * it and notifies TouchUpInside subscribers. A tap toggles the box and writes the model before
 * those subscribers run. The later tests cover disallowsUnchecking, validation messages, watching
 * the model on the main queue, settings-driven styling and storyboard attributes.
 */
#include "ViewsTestSupport.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Classes/UX/Views/ZMCheckbox.h"
#include "Classes/UX/Views/ZMViewHelpers.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Storyboard.h"

#include <thread>

using namespace platform::ui;
using platform::foundation::Json;
using platform::graphics::Color;
using viewstest::FormModel;

namespace {

class CheckboxTest : public viewstest::ViewsTest {
protected:
    // Every box gets the id "box" and the same frame, so a test that taps makes its second box
    // only after tapping; the property is the model key the box reads and writes.
    std::shared_ptr<ZMCheckbox> box(const std::string& property = "agreed")
    {
        auto made = ZMCheckbox::create(Rect::make(20, 100, 30, 30));
        made->setStoryboardId("box");
        made->setTargetProperty(property);
        screen->view()->addSubview(made);
        return made;
    }

    // A fresh model for each test, in which an unset key reads back as Json(nullptr).
    std::shared_ptr<FormModel> model = FormModel::newWithDictionary();
};

TEST_F(CheckboxTest, BindingShowsTheModelsValueAndLeavesIt)
{
    auto agreed = box();
    model->setValueForKey("agreed", true);
    agreed->setTarget(model);
    EXPECT_TRUE(agreed->isChecked());
    EXPECT_EQ(model->valueForKey("agreed"), Json(true));
    agreed->setTarget(model);
    EXPECT_TRUE(agreed->isChecked()) << "binding twice changes nothing";
    EXPECT_EQ(model->valueForKey("agreed"), Json(true));

    // Binding does not follow later model changes by itself, so each new value shows only after
    // setTarget is called again.
    model->setValueForKey("agreed", false);
    agreed->setTarget(model);
    EXPECT_FALSE(agreed->isChecked());
    EXPECT_EQ(model->valueForKey("agreed"), Json(false));

    // The number 1 counts as checked, and a null value reads as unchecked instead of failing.
    model->setValueForKey("agreed", 1);
    agreed->setTarget(model);
    EXPECT_TRUE(agreed->isChecked()) << "a boolean number counts";
    model->setValueForKey("agreed", nullptr);
    agreed->setTarget(model);
    EXPECT_FALSE(agreed->isChecked()) << "an absent value counts as unchecked";
}

TEST_F(CheckboxTest, ATapTogglesAndWritesTheModelBeforeTheOtherSubscribersRun)
{
    auto agreed = box();
    std::vector<std::string> seen;
    // The lambda reads isChecked when the event fires, so the recorded strings show whether the
    // box had already toggled.
    agreed->addTarget(this, "updatedFields", ControlEventTouchUpInside, [&](auto&) {
        seen.push_back(agreed->isChecked() ? "checked" : "unchecked");
    });
    agreed->setTarget(model);
    EXPECT_EQ(seen, std::vector<std::string> { "unchecked" }) << "binding announces itself to the subscribers";
    EXPECT_EQ(model->valueForKey("agreed"), Json(nullptr)) << "and writes nothing";

    // Each tap toggles, writes the new state to "agreed", then fires the subscriber; the expected
    // list is the binding's announcement plus one entry per tap.
    ASSERT_TRUE(Driver::tap("box"));
    EXPECT_EQ(model->valueForKey("agreed"), Json(true));
    ASSERT_TRUE(Driver::tap("box"));
    EXPECT_EQ(model->valueForKey("agreed"), Json(false)) << "a checked box unchecks";
    EXPECT_EQ(seen, (std::vector<std::string> { "unchecked", "checked", "unchecked" }));
}

TEST_F(CheckboxTest, ABoxThatCannotBeUncheckedLocksOnceChecked)
{
    auto agreed = box();
    // The flag is set before binding, so the lock applies when setTarget finds the value already
    // true.
    agreed->setDisallowsUnchecking(true);
    model->setValueForKey("agreed", true);
    agreed->setTarget(model);
    EXPECT_FALSE(agreed->isUserInteractionEnabled());
    EXPECT_FALSE(Driver::tap("box")) << "a locked box takes no touches";
    // Calling toggle directly bypasses the disabled touches and still leaves a checked box
    // checked.
    agreed->toggle(agreed);
    EXPECT_TRUE(agreed->isChecked()) << "a tap on a checked box changes nothing";
    EXPECT_EQ(model->valueForKey("agreed"), Json(true));

    model->setValueForKey("agreed", false);
    agreed->setTarget(model);
    EXPECT_TRUE(agreed->isUserInteractionEnabled());
    // A false value re-enables touches; after this tap checks the box, the next tap is still
    // accepted but does not uncheck it.
    ASSERT_TRUE(Driver::tap("box"));
    EXPECT_TRUE(agreed->isChecked());
    EXPECT_EQ(model->valueForKey("agreed"), Json(true));
    ASSERT_TRUE(Driver::tap("box"));
    EXPECT_TRUE(agreed->isChecked()) << "still checked";
}

TEST_F(CheckboxTest, WithoutATargetTheBoxIsAPlainValidToggle)
{
    auto plain = box();
    plain->setTarget(nullptr);
    EXPECT_FALSE(plain->isChecked());
    ASSERT_TRUE(Driver::tap("box"));
    EXPECT_TRUE(plain->isChecked());
    EXPECT_TRUE(plain->isValid());
    EXPECT_EQ(plain->longValidationMessage(), std::nullopt);
    EXPECT_EQ(plain->shortValidationMessage(), std::nullopt);
}

TEST_F(CheckboxTest, AnUncheckedBoxGivesTheModelsLongMessageUntilChecked)
{
    auto agreed = box();
    // While "agreed" is unset the model supplies a long message, but validity follows only the
    // short message, which is absent, so the unchecked box is valid.
    agreed->setTarget(model);
    EXPECT_EQ(agreed->longValidationMessage(), "All boxes must be checked.");
    EXPECT_EQ(agreed->shortValidationMessage(), std::nullopt);
    EXPECT_TRUE(agreed->isValid()) << "validity follows the short message, of which \"yes\" has none";
    ASSERT_TRUE(Driver::tap("box"));
    EXPECT_EQ(agreed->longValidationMessage(), std::nullopt);

    auto pin = box("pin");
    pin->setTarget(model);
    EXPECT_FALSE(pin->isValid()) << "a short message makes the box invalid";
}

TEST_F(CheckboxTest, AWatchingBoxShowsChangesMadeElsewhereOnTheMainQueue)
{
    auto camera = box();
    // Watching must be switched on before startObserving, and the repeated call adds no second
    // observer.
    camera->setWatchPropertyChanges(true);
    camera->setTarget(model);
    camera->startObserving();
    camera->startObserving();
    EXPECT_EQ(model->observerCount("agreed"), 1u) << "registered once";

    // The thread is joined, yet the box stays unchecked until settle() runs the main queue where
    // the update is delivered.
    std::thread([&] { model->setValueForKey("agreed", true); }).join();
    EXPECT_FALSE(camera->isChecked()) << "views change on the main queue only";
    settle();
    EXPECT_TRUE(camera->isChecked());

    model->setValueForKey("pin", "1234");
    settle();
    EXPECT_TRUE(camera->isChecked());

    camera->stopObserving();
    EXPECT_EQ(model->observerCount("agreed"), 0u);
    // A second stopObserving is harmless, and the false written afterwards never reaches the box.
    camera->stopObserving();
    model->setValueForKey("agreed", false);
    settle();
    EXPECT_TRUE(camera->isChecked()) << "no longer watching";
}

TEST_F(CheckboxTest, AChangeOfAnotherObjectOrAfterRebindingIsIgnored)
{
    auto camera = box();
    camera->setWatchPropertyChanges(true);
    camera->setTarget(model);
    camera->startObserving();
    auto other = FormModel::newWithDictionary();
    // The true goes to the old model, but the box is rebound before settle delivers it, so the
    // pending change is dropped.
    model->setValueForKey("agreed", true);
    camera->setTarget(other);
    settle();
    EXPECT_FALSE(camera->isChecked()) << "the change came from the old target";
    camera->stopObserving();
    EXPECT_EQ(model->observerCount("agreed"), 0u) << "the registration is removed where it was made";
}

TEST_F(CheckboxTest, WithoutWatchingStartObservingDoesNothing)
{
    auto plain = box();
    plain->setTarget(model);
    plain->startObserving();
    EXPECT_FALSE(plain->isObserving());
    EXPECT_EQ(model->observerCount("agreed"), 0u);
}

TEST_F(CheckboxTest, LookAndStyle)
{
    auto agreed = box();
    // A width of 2 means the settings' button border is applied after the box's own border and
    // overrides it.
    EXPECT_EQ(agreed->layer().borderWidth(), 2) << "the settings' button border comes after the box's own";
    EXPECT_EQ(agreed->titleColorForState(ControlStateSelected), Color::fromCss("#00ff00")) << "the button style's textColor";
    EXPECT_EQ(agreed->titleColorForState(ControlStateNormal), Color::fromCss("#ffffff"));

    styleWithDictionary(*agreed, Json { { "textColor", "rgb(255, 0, 0)" }, { "color", "#000000" } });
    EXPECT_EQ(agreed->titleColorForState(ControlStateSelected), Color::fromRgba8(255, 0, 0));
    EXPECT_EQ(agreed->titleColorForState(ControlStateNormal), Color::black()) << "textColor colours the checked state only";

    // The reset affects only boxes made afterwards; with empty "App Settings" a new box falls back
    // to a 1-point border in the colour (1, 1, 1, 0.36).
    ZMAppSettings::resetSharedForTesting();
    ZMAppSettings::initSharedWithBundle(nullptr, nullptr, Json { { "App Settings", Json::object() } });
    auto plain = box();
    EXPECT_EQ(plain->layer().borderWidth(), 1.0);
    EXPECT_EQ(plain->layer().borderColor(), Color::fromRgba(1, 1, 1, 0.36));
}

TEST_F(CheckboxTest, TheStoryboardMakesABoxWithToggleAsItsFirstAction)
{
    // The storyboard builds the box from its class name, frame and attributes, which map to the
    // setters used in the tests above.
    auto storyboard = Storyboard::storyboardWithJson(Json::parse(R"({"initialScene":"s","scenes":[{"id":"s","view":{"subviews":[
        {"id":"terms","class":"ZMCheckbox","frame":[20,100,30,30],
         "attributes":{"targetProperty":"agreed","disallowsUnchecking":true,"watchPropertyChanges":true}}]}}]})"));
    auto controller = storyboard->instantiateInitialViewController();
    window->setRootViewController(controller);
    settle();
    auto terms = Driver::find<ZMCheckbox>("terms");
    ASSERT_TRUE(terms);
    EXPECT_TRUE(terms->disallowsUnchecking());
    EXPECT_TRUE(terms->watchPropertyChanges());
    // The storyboard wires toggle: as the box's single TouchUpInside action on itself.
    EXPECT_EQ(terms->actionsForTarget(terms.get(), ControlEventTouchUpInside), std::vector<std::string> { "toggle:" });
    terms->setTarget(model);
    ASSERT_TRUE(Driver::tap("terms"));
    EXPECT_EQ(model->valueForKey("agreed"), Json(true));
    // The snapshot marks a checked box as [x] beside its id, and the whole snapshot is printed if
    // that text is missing.
    EXPECT_NE(Driver::snapshot().find("checkbox [x] #terms"), std::string::npos) << Driver::snapshot();
}

}
