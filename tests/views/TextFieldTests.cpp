/*
 * Exercises ZMTextField bound to a dictionary-backed FormModel, through a fixture that places
 * fields on the test screen and names the icon in each field's right-hand container. The tests
 * follow a value from binding, which may show and validate it at once, through typing. On each
 * keystroke the EditingChanged actions cut the text, write it to the model, then validate. The
 * result reaches the icon and the message label that fades in under the field. Animation::log and
 * the simulated clock let tests count animations and step through them.
 */
#include "ViewsTestSupport.h"

#include "Classes/UX/Views/ZMButtonBackground.h"
#include "Classes/UX/Views/ZMNumberPadAccessoryView.h"
#include "Classes/UX/Views/ZMTextField.h"
#include "Classes/UX/Views/ZMViewHelpers.h"
#include "Platform/interface/MonthYearPicker.h"
#include "Platform/ui/ActivityIndicatorView.h"
#include "Platform/ui/Animation.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"
#include "Platform/ui/Storyboard.h"

using namespace platform::ui;
using platform::foundation::Json;
using viewstest::FormModel;

namespace {

class TextFieldTest : public viewstest::ViewsTest {
protected:
    // Ids are the property name plus "Field", so two fields on one property share an id; the tests
    // either rename one or never look the duplicate up.
    std::shared_ptr<ZMTextField> field(const std::string& property, Rect frame = Rect::make(220, 100, 140, 30))
    {
        auto made = ZMTextField::create(frame);
        made->setTargetProperty(property);
        made->setStoryboardId(property + "Field");
        screen->view()->addSubview(made);
        return made;
    }

    // Returns "none" for an empty slot, "spinner" for the busy indicator, otherwise the image
    // view's image name, or "missing" if it has no image; any other accessory is taken to be an
    // ImageView.
    std::string iconOf(const ZMTextField& field) const
    {
        auto icon = field.currentAccessory();
        if (!icon)
            return "none";
        if (std::dynamic_pointer_cast<ActivityIndicatorView>(icon))
            return "spinner";
        auto image = std::dynamic_pointer_cast<ImageView>(icon)->image();
        return image ? image->name() : "missing";
    }

    std::shared_ptr<FormModel> model = FormModel::newWithDictionary();
};

TEST_F(TextFieldTest, SetUpGivesTheFieldAnEmptyIconSlotAndItsHandlersFirst)
{
    auto name = field("firstName");
    ASSERT_TRUE(name->rightContainer());
    // The 30x30 container is the rightView from creation and always shown, so icons change inside
    // it while rightView stays put.
    EXPECT_EQ(name->rightView(), name->rightContainer());
    EXPECT_EQ(name->rightContainer()->frame(), Rect::make(0, 0, 30, 30));
    EXPECT_EQ(name->rightViewMode(), TextFieldViewMode::Always);
    EXPECT_EQ(name->backgroundColor(), platform::graphics::Color::clear());
    EXPECT_EQ(name->textColor(), platform::graphics::Color::fromCss("#222222")) << "the white-label style";
    // The order matters: the text is cut to maxChars before it is written to the model, and
    // validation runs last.
    EXPECT_EQ(name->actionsForTarget(name.get(), ControlEventEditingChanged),
        (std::vector<std::string> { "enforceLength", "updateTarget", "validate" }));
}

TEST_F(TextFieldTest, BindingAnEmptyPropertyShowsNothingAndANonEmptyOneIsValidatedAtOnce)
{
    auto name = field("firstName");
    // An empty property is neither shown nor validated, so no accessory is set and no message
    // label is made.
    name->setTarget(model);
    finishAnimations();
    EXPECT_EQ(name->accessory(), ZMTextField::AccessoryNone);
    EXPECT_EQ(name->message(), std::nullopt);
    EXPECT_EQ(name->messageLabel(), nullptr);

    model->setStringForKey("firstName", "Ada");
    // The accessory state is set at once, while the icon image appears only after its animation
    // finishes.
    name->setTarget(model);
    EXPECT_EQ(name->text(), "Ada");
    EXPECT_EQ(name->accessory(), ZMTextField::AccessoryValid);
    EXPECT_TRUE(name->isValid());
    finishAnimations();
    EXPECT_EQ(iconOf(*name), "valid");

    auto pin = field("pin");
    // For "12" the model gives the short message "too short", which the field shows, and a
    // separate long sentence.
    model->setStringForKey("pin", "12");
    pin->setTarget(model);
    EXPECT_EQ(pin->accessory(), ZMTextField::AccessoryInvalid);
    EXPECT_EQ(pin->message(), "too short");
    EXPECT_EQ(pin->longValidationMessage(), "The PIN is too short.");
    EXPECT_EQ(pin->shortValidationMessage(), "too short");
}

TEST_F(TextFieldTest, WithoutBindingOfTheInitialValueTheFieldShowsAndValidatesNothing)
{
    auto name = field("firstName");
    // With this flag binding neither copies the text nor validates, though the target is still
    // recorded.
    name->setDontBindInitialValue(true);
    model->setStringForKey("firstName", "Ada");
    name->setTarget(model);
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(name->accessory(), ZMTextField::AccessoryNone);
    EXPECT_EQ(name->target(), model);
}

TEST_F(TextFieldTest, AnInitialValueIsShownOnlyAndCanDisableTheField)
{
    auto name = field("firstName");
    // The key path reads a nested value only to display it; disableIfPopulated then disables the
    // field and dims it to half alpha.
    name->setKeyPathForInitialValue("prefill.name");
    name->setDisableIfPopulated(true);
    model->setValueForKey("prefill", Json { { "name", "Grace" } });
    name->setTarget(model);
    EXPECT_EQ(name->text(), "Grace");
    EXPECT_FALSE(name->isEnabled());
    EXPECT_DOUBLE_EQ(name->alpha(), 0.5);
    EXPECT_EQ(model->valueForKey("firstName"), Json(nullptr)) << "the bound property is unchanged";
    EXPECT_EQ(name->accessory(), ZMTextField::AccessoryNone) << "and not validated";

    // Any later accessory change re-enables the field and restores full alpha.
    name->setAccessoryAnimate(ZMTextField::AccessoryValid, false);
    settle();
    EXPECT_TRUE(name->isEnabled()) << "a later change of state enables the field";
    EXPECT_DOUBLE_EQ(name->alpha(), 1);
}

TEST_F(TextFieldTest, TypingWritesEachKeystrokeIntoTheModelCutToTheLongestText)
{
    auto pin = field("pin");
    // With a limit of 4 the fifth key of "12345" is cut both on screen and in the model.
    pin->setMaxChars(4);
    pin->setTarget(model);
    ASSERT_TRUE(Driver::type("pinField", "12345"));
    EXPECT_EQ(pin->text(), "1234");
    EXPECT_EQ(model->stringForKey("pin"), "1234");
    EXPECT_TRUE(pin->isValid());

    auto name = field("firstName", Rect::make(220, 160, 140, 30));
    // With a limit of 3, "a" and the multi-byte sequence already fill the field, so "z" is
    // dropped; counting the five bytes would instead have split the sequence.
    name->setMaxChars(3);
    name->setTarget(model);
    ASSERT_TRUE(Driver::type("firstNameField", "a\xF0\x9F\x98\x80z"));
    EXPECT_EQ(name->text(), "a\xF0\x9F\x98\x80") << "characters count as the platform counts them";
    EXPECT_EQ(model->stringForKey("firstName"), "a\xF0\x9F\x98\x80");
}

TEST_F(TextFieldTest, TheMessageLabelLiesUnderTheFieldAndFadesInTheMessage)
{
    auto pin = field("pin");
    pin->setTarget(model);
    ASSERT_TRUE(Driver::type("pinField", "1"));
    auto label = pin->messageLabel();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->superview(), screen->view()) << "a subview of the field's superview";
    // The label sits in the field's superview just below it: y 130 is the field's y 100 plus its
    // height 30, and it runs from x 20 to the field's right edge at 360 (220 + 140).
    EXPECT_EQ(label->frame(), Rect::make(20, 130, 340, 20));
    EXPECT_EQ(label->textAlignment(), TextAlignment::Right);
    EXPECT_EQ(label->textColor(), platform::graphics::Color::fromCss("#ff0000")) << "the inlineValidation style";
    // The message fades in, so the label reaches its final text and alpha only after settle.
    settle();
    EXPECT_EQ(label->text(), "too short");
    EXPECT_DOUBLE_EQ(label->alpha(), 1);

    // Completing "1234" clears the message, but the old text stays while the label fades out and
    // is blanked 0.25 s later.
    ASSERT_TRUE(Driver::type("pinField", "234"));
    EXPECT_EQ(label->text(), "too short") << "the old text fades out first";
    advanceSeconds(0.25);
    EXPECT_EQ(label->text(), "");
    EXPECT_EQ(pin->message(), std::nullopt);
}

TEST_F(TextFieldTest, TheSameMessageTwiceChangesNothing)
{
    auto pin = field("pin");
    pin->setTarget(model);
    pin->setMessage("too short");
    finishAnimations();
    // Animation::log grows with each animation started, so its size shows whether setMessage did
    // any work.
    auto animations = Animation::log().size();
    pin->setMessage("too short");
    EXPECT_EQ(Animation::log().size(), animations);
    // Clearing a shown message animates once, and clearing an empty one does nothing.
    pin->setMessage(std::nullopt);
    pin->setMessage(std::nullopt);
    EXPECT_EQ(Animation::log().size(), animations + 1);
}

TEST_F(TextFieldTest, TheRemoteValidationSentinelShowsNoIconAndItsOwnText)
{
    auto code = field("code");
    // The model's answer for "X1" is the remote-validation sentinel, so the field is invalid and
    // shows no icon.
    model->setStringForKey("code", "X1");
    code->setTarget(model);
    finishAnimations();
    EXPECT_EQ(code->accessory(), ZMTextField::AccessoryNone);
    EXPECT_FALSE(code->isValid());
    EXPECT_EQ(code->messageLabel()->text(), "remote validation required");

    auto other = field("code", Rect::make(220, 200, 140, 30));
    // A custom remote message replaces the label's text, and binding clears the Valid accessory
    // set beforehand.
    other->setRemoteValidationMessage("We will check this code.");
    other->setAccessory(ZMTextField::AccessoryValid);
    other->setTarget(model);
    finishAnimations();
    EXPECT_EQ(other->accessory(), ZMTextField::AccessoryNone);
    EXPECT_EQ(iconOf(*other), "none");
    EXPECT_EQ(other->messageLabel()->text(), "We will check this code.");
}

TEST_F(TextFieldTest, HiddenIconsAndMessages)
{
    auto quiet = field("pin");
    // The icon slot is removed at once, so binding sets no accessory and isValid stays false even
    // for a six-digit pin.
    quiet->setHidesAccessory(true);
    EXPECT_EQ(quiet->rightView(), nullptr);
    EXPECT_EQ(quiet->rightViewMode(), TextFieldViewMode::Never);
    model->setStringForKey("pin", "123456");
    quiet->setTarget(model);
    EXPECT_EQ(quiet->accessory(), ZMTextField::AccessoryNone);
    EXPECT_FALSE(quiet->isValid()) << "whatever the messages";

    auto iconOnly = field("firstName", Rect::make(220, 200, 140, 30));
    // Messages are still computed and stored, but no label is made; an explicit validate of an
    // empty field gives "required", unlike binding an empty property.
    iconOnly->setHidesValidationMessage(true);
    iconOnly->setTarget(model);
    iconOnly->validate();
    finishAnimations();
    EXPECT_EQ(iconOnly->messageLabel(), nullptr);
    EXPECT_EQ(iconOnly->message(), "required");
    EXPECT_EQ(iconOf(*iconOnly), "invalid");
}

TEST_F(TextFieldTest, HidingMessagesLaterRemovesTheLabel)
{
    auto pin = field("pin");
    pin->setTarget(model);
    pin->validate();
    auto label = pin->messageLabel();
    ASSERT_TRUE(label);
    // Turning the flag on after a label exists takes effect at the next setMessage, which removes
    // the label and drops it.
    pin->setHidesValidationMessage(true);
    pin->setMessage("other");
    EXPECT_EQ(pin->messageLabel(), nullptr);
    EXPECT_EQ(label->superview(), nullptr);
}

TEST_F(TextFieldTest, BusyDisablesTheFieldAtThreeQuartersAlpha)
{
    auto name = field("firstName");
    // Busy disables the field at 0.75 alpha with a spinner, and the next state re-enables it at
    // full alpha.
    name->setAccessoryAnimate(ZMTextField::AccessoryBusy, true);
    EXPECT_FALSE(name->isEnabled());
    EXPECT_DOUBLE_EQ(name->alpha(), 0.75);
    EXPECT_EQ(iconOf(*name), "spinner");
    finishAnimations();
    name->setAccessoryAnimate(ZMTextField::AccessoryInvalid, true);
    EXPECT_TRUE(name->isEnabled());
    EXPECT_DOUBLE_EQ(name->alpha(), 1);
    finishAnimations();
    EXPECT_EQ(iconOf(*name), "invalid");
    EXPECT_EQ(name->rightContainer()->subviews().size(), 1u) << "the spinner is gone";
}

TEST_F(TextFieldTest, QuickChangesOfStateLeaveOneIcon)
{
    auto name = field("firstName");
    // Each change starts before the previous animation ends, yet once all finish the container
    // holds only the icon set last.
    name->setAccessoryAnimate(ZMTextField::AccessoryValid, true);
    advanceSeconds(0.1);
    name->setAccessoryAnimate(ZMTextField::AccessoryInvalid, true);
    advanceSeconds(0.1);
    name->setAccessoryAnimate(ZMTextField::AccessoryValid, true);
    finishAnimations();
    ASSERT_EQ(name->rightContainer()->subviews().size(), 1u);
    EXPECT_EQ(name->rightContainer()->subviews().front(), name->currentAccessory());
    EXPECT_EQ(iconOf(*name), "valid");
}

TEST_F(TextFieldTest, TheReturnKeyTrimsTheShownTextOnly)
{
    auto name = field("firstName");
    name->setTarget(model);
    // pressReturn trims only the displayed text; the model was last written on a keystroke and
    // keeps the blanks.
    ASSERT_TRUE(Driver::type("firstNameField", "  Ada "));
    ASSERT_TRUE(Driver::pressReturn());
    EXPECT_EQ(name->text(), "Ada");
    EXPECT_EQ(model->stringForKey("firstName"), "  Ada ") << "the model keeps the blanks until the next keystroke";
    EXPECT_TRUE(name->exitedFromKeyboard());
    // Typing again begins editing, which clears exitedFromKeyboard, and the keystroke writes the
    // trimmed text plus "!".
    ASSERT_TRUE(Driver::type("firstNameField", "!"));
    EXPECT_FALSE(name->exitedFromKeyboard()) << "editing began again";
    EXPECT_EQ(model->stringForKey("firstName"), "Ada!");
}

TEST_F(TextFieldTest, EndingEditingMovesTheFocusToTheNextFieldOrResigns)
{
    auto first = field("firstName");
    auto last = field("lastName", Rect::make(220, 200, 140, 30));
    first->setNextField(last);
    ASSERT_TRUE(first->becomeFirstResponder());
    // Return moves the focus to nextField; the last field has none, so it resigns and no responder
    // remains.
    ASSERT_TRUE(Driver::pressReturn());
    EXPECT_TRUE(last->isFirstResponder());
    EXPECT_TRUE(first->exitedFromKeyboard());
    ASSERT_TRUE(Driver::pressReturn());
    EXPECT_FALSE(last->isFirstResponder());
    EXPECT_EQ(Responder::currentFirstResponder(), nullptr);
}

TEST_F(TextFieldTest, ANumberPadBringsTheBarWhoseDoneButtonTrimsAndKeepsTheFocus)
{
    auto pin = field("pin");
    auto next = field("firstName", Rect::make(220, 200, 140, 30));
    pin->setNextField(next);
    pin->setTarget(model);
    // The number pad attaches a ZMNumberPadAccessoryView that points back to the field, with the
    // button titled "Next" by default.
    pin->setKeyboardType(KeyboardType::NumberPad);
    auto bar = std::dynamic_pointer_cast<ZMNumberPadAccessoryView>(pin->inputAccessoryView());
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->parentAsTextField(), pin);
    EXPECT_EQ(bar->nextButton()->currentTitle(), "Next");

    pin->setReturnKeyType(ReturnKeyType::Done);
    EXPECT_EQ(bar->nextButton()->currentTitle(), "Done");
    EXPECT_EQ(bar->nextButton()->titleLabel()->font().name(), platform::graphics::Font::boldSystemFont(15).name());
    // Tapping Done trims the leading space, and the field keeps the focus instead of moving to
    // next.
    ASSERT_TRUE(Driver::type("pinField", " 1234"));
    ASSERT_TRUE(Driver::tap("Done")) << Driver::snapshot();
    EXPECT_EQ(pin->text(), "1234");
    EXPECT_TRUE(pin->isValid());
    EXPECT_TRUE(pin->isFirstResponder()) << "Done keeps the focus";

    // Switching back to Next leaves the attached bar titled Done; setting the keyboard type again
    // builds a new bar with the current title, whose tap moves the focus after reloadInputViews.
    pin->setReturnKeyType(ReturnKeyType::Next);
    auto fresh = std::dynamic_pointer_cast<ZMNumberPadAccessoryView>(pin->inputAccessoryView());
    EXPECT_EQ(fresh->nextButton()->currentTitle(), "Done") << "a bar keeps its title";
    pin->setKeyboardType(KeyboardType::NumberPad);
    fresh = std::dynamic_pointer_cast<ZMNumberPadAccessoryView>(pin->inputAccessoryView());
    EXPECT_NE(fresh, bar) << "each attachment makes a new bar";
    EXPECT_EQ(fresh->nextButton()->currentTitle(), "Next");
    pin->reloadInputViews();
    ASSERT_TRUE(Driver::tap("Next"));
    EXPECT_TRUE(next->isFirstResponder()) << "another return key moves the focus";
}

TEST_F(TextFieldTest, AnInputViewBringsTheBarUnlessBarsAreHidden)
{
    auto expiry = field("pin");
    // A custom input view also gets the bar; hidesInputAccessoryView removes it and keeps it off
    // for later number pads and input views.
    expiry->setInputView(std::make_shared<platform::interface::MonthYearPicker>());
    EXPECT_TRUE(std::dynamic_pointer_cast<ZMNumberPadAccessoryView>(expiry->inputAccessoryView()));
    expiry->setHidesInputAccessoryView(true);
    EXPECT_EQ(expiry->inputAccessoryView(), nullptr);
    expiry->setKeyboardType(KeyboardType::NumberPad);
    expiry->setInputView(std::make_shared<platform::interface::MonthYearPicker>());
    EXPECT_EQ(expiry->inputAccessoryView(), nullptr);
}

TEST_F(TextFieldTest, ChangingAFieldEmptiesItsDependantsAndValidatesOthers)
{
    auto number = field("firstName");
    auto cvc = field("pin", Rect::make(220, 200, 140, 30));
    auto mirror = field("firstName", Rect::make(220, 260, 140, 30));
    mirror->setStoryboardId("mirror");
    mirror->setDontBindInitialValue(true);
    // number empties cvc whenever it changes and validates mirror whenever it is validated; mirror
    // skips the initial value, so it starts without an accessory.
    number->setClearFieldsWhenChanged({ cvc });
    number->setValidateFieldsWhenValidated({ mirror });
    model->setStringForKey("pin", "9999");
    for (auto& each : { number, cvc, mirror })
        each->setTarget(model);
    EXPECT_TRUE(cvc->isValid());
    EXPECT_EQ(mirror->accessory(), ZMTextField::AccessoryNone);
    // The id "firstNameField" now belongs only to number. Typing into it empties cvc and its model
    // key and resets cvc's accessory, and validates mirror, which comes out valid.
    ASSERT_TRUE(Driver::type("firstNameField", "4"));
    EXPECT_EQ(cvc->text(), "");
    EXPECT_EQ(model->stringForKey("pin"), "");
    EXPECT_EQ(cvc->accessory(), ZMTextField::AccessoryNone);
    EXPECT_EQ(mirror->accessory(), ZMTextField::AccessoryValid) << "the listed control was validated";
}

TEST_F(TextFieldTest, ATapOnTheBackgroundFocusesTheField)
{
    auto name = field("firstName");
    auto background = std::make_shared<ZMButtonBackground>();
    background->setFrame(Rect::make(0, 300, 375, 60));
    background->setStoryboardId("nameArea");
    screen->view()->addSubview(background);
    // setButtonBackground installs a single-tap gesture on the separate area, and its tap makes
    // the field first responder.
    name->setButtonBackground(background);
    ASSERT_TRUE(name->gesture());
    EXPECT_EQ(name->gesture()->numberOfTapsRequired(), 1u);
    ASSERT_TRUE(Driver::tap("nameArea"));
    EXPECT_TRUE(name->isFirstResponder());
}

TEST_F(TextFieldTest, EnablingWithAnimationDoesNothingWhenAlreadySo)
{
    auto name = field("firstName");
    auto before = Animation::log().size();
    // Enabling an enabled field starts no animation, while disabling animates once over 250 ms to
    // half alpha.
    name->setEnabledAnimated(true, true);
    EXPECT_EQ(Animation::log().size(), before);
    name->setEnabledAnimated(false, true);
    EXPECT_FALSE(name->isEnabled());
    EXPECT_DOUBLE_EQ(name->alpha(), 0.5);
    ASSERT_EQ(Animation::log().size(), before + 1);
    EXPECT_EQ(Animation::log().back().duration, std::chrono::milliseconds(250));
}

TEST_F(TextFieldTest, APlaceholderColourNeedsAPlaceholder)
{
    auto name = field("firstName");
    // Without placeholder text the colour has nothing to apply to; once text exists it builds an
    // attributed placeholder from the text, the colour and the field's font.
    name->setPlaceholderColor(platform::graphics::Color::white());
    EXPECT_FALSE(name->attributedPlaceholder());
    name->setPlaceholder("First name");
    name->setPlaceholderColor(platform::graphics::Color::white());
    ASSERT_TRUE(name->attributedPlaceholder());
    EXPECT_EQ(name->attributedPlaceholder()->text, "First name");
    EXPECT_EQ(name->attributedPlaceholder()->color, platform::graphics::Color::white());
    EXPECT_EQ(name->attributedPlaceholder()->font, name->font());
}

TEST_F(TextFieldTest, TheStoryboardSetsTheFieldsAttributesAndOutlets)
{
    // keyboardType, returnKeyType and placeholder are top-level view keys, attributes map to the
    // setters above, and outlets name other views by id, singly or in lists.
    auto storyboard = Storyboard::storyboardWithJson(Json::parse(R"({"initialScene":"form","scenes":[{"id":"form","view":{"subviews":[
        {"id":"tapArea","class":"ZMButtonBackground","frame":[0,90,375,50]},
        {"id":"number","class":"ZMTextField","frame":[200,100,160,30],"keyboardType":"numberPad","returnKeyType":"done",
         "attributes":{"targetProperty":"pin","maxChars":6,"hidesValidationMessage":true,"placeholderColor":"#cccccc"},
         "outlets":{"nextField":"name","buttonBackground":"tapArea","clearFieldsWhenChanged":["name"],"validateFieldsWhenValidated":["name"]}},
        {"id":"name","class":"ZMTextField","frame":[200,150,160,30],"placeholder":"Name",
         "attributes":{"targetProperty":"firstName","hidesInputAccessoryView":true,"hidesAccessory":true}}]}}]})"));
    auto form = storyboard->instantiateInitialViewController();
    window->setRootViewController(form);
    settle();
    auto number = Driver::find<ZMTextField>("number");
    auto name = Driver::find<ZMTextField>("name");
    ASSERT_TRUE(number && name);
    EXPECT_EQ(number->targetProperty(), "pin");
    EXPECT_EQ(number->maxChars(), 6u);
    EXPECT_EQ(number->nextField(), name);
    // The buttonBackground outlet installs the tap gesture, just as setButtonBackground does.
    EXPECT_TRUE(number->gesture());
    EXPECT_EQ(number->clearFieldsWhenChanged(), std::vector<std::shared_ptr<ZMTextField>> { name });
    auto bar = std::dynamic_pointer_cast<ZMNumberPadAccessoryView>(number->inputAccessoryView());
    ASSERT_TRUE(bar) << "a number pad brings the bar";
    EXPECT_EQ(bar->nextButton()->currentTitle(), "Done");
    EXPECT_TRUE(name->hidesAccessory());
    EXPECT_EQ(name->rightView(), nullptr);
    // Beginning to edit runs resetExitedFromKeyboard, which is what clears the flag in the
    // return-key test.
    EXPECT_EQ(number->actionsForTarget(number.get(), ControlEventEditingDidBegin), std::vector<std::string> { "resetExitedFromKeyboard" });
}

}
