/*
 * Tests controls and text input: the order and deduplication of a control's target actions, and a
 * button's titles per state. It also covers how a text field asks its delegate before each
 * keystroke and before taking or giving up the focus, the return key, the keyboard notifications
 * and a picker's selection. The fixture shows one plain ViewController and adds each control to
 * its view with add(). It logs every keyboard will-show and will-hide notification in keyboard,
 * with its end frame when it has one. The delegates here record what they are asked, so the tests
 * compare the exact sequence of questions and ranges.
 */
#include "UITestSupport.h"

#include "Platform/foundation/NotificationCenter.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Keyboard.h"
#include "Platform/ui/PickerView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/TextView.h"

using namespace platform::ui;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

namespace {

class ControlTest : public uitest::UITest {
protected:
    // Shows an empty ViewController as the screen that each test adds controls to, then watches
    // both keyboard notifications, logging the name and, when the note carries one, the end frame.
    void SetUp() override
    {
        UITest::SetUp();
        screen = std::make_shared<ViewController>();
        show(screen);
        for (auto* name : { KeyboardWillShowNotification, KeyboardWillHideNotification }) {
            NotificationCenter::shared().addObserver(this, name, nullptr, [this](const Notification& note) {
                auto frame = keyboardFrameEnd(note);
                keyboard.push_back(note.name + (frame ? " " + toString(*frame) : ""));
            });
        }
    }
    void TearDown() override
    {
        // The observer closures capture this, so they are removed before the base tear-down and
        // before the fixture goes away.
        NotificationCenter::shared().removeObserver(this);
        UITest::TearDown();
    }

    // Puts a view into the screen and returns it, so a test can create, add and keep a control in
    // one line.
    template<typename T>
    std::shared_ptr<T> add(std::shared_ptr<T> view)
    {
        screen->view()->addSubview(view);
        return view;
    }

    std::shared_ptr<ViewController> screen;
    std::vector<std::string> keyboard;
};

TEST_F(ControlTest, ActionsRunInTheOrderAddedAndATargetsActionIsKeptOnce)
{
    auto button = add(std::make_shared<Button>());
    std::vector<std::string> ran;
    int target = 0;
    // An int's address serves as the target; first: is registered twice with different closures,
    // and the second registration is expected to be ignored, keeping the earlier closure.
    button->addTarget(&target, "first:", ControlEventTouchUpInside, [&](auto&) { ran.push_back("first"); });
    button->addAction(ControlEventTouchUpInside | ControlEventTouchDown, [&](auto&) { ran.push_back("any"); });
    button->addTarget(&target, "first:", ControlEventTouchUpInside, [&](auto&) { ran.push_back("again"); });
    button->addTarget(&target, "second:", ControlEventTouchUpInside, [&](auto&) { ran.push_back("second"); });
    // The block action is registered for both events, so a tap runs it twice, and within touch up
    // inside the actions run in the order added.
    button->userTap();
    EXPECT_EQ(ran, (std::vector<std::string> { "any", "first", "any", "second" })) << "touch down first, then touch up inside";

    ran.clear();
    // Removing first: for touch up inside leaves the block action and second: in their order.
    button->removeTarget(&target, "first:", ControlEventTouchUpInside);
    button->sendActionsForControlEvents(ControlEventTouchUpInside);
    EXPECT_EQ(ran, (std::vector<std::string> { "any", "second" }));
    EXPECT_EQ(button->actionsForTarget(&target, ControlEventTouchUpInside), std::vector<std::string> { "second:" });

    ran.clear();
    button->setEnabled(false);
    button->userTap();
    EXPECT_TRUE(ran.empty()) << "a disabled control ignores the user";
}

TEST_F(ControlTest, AButtonShowsTheTitleOfItsState)
{
    auto button = add(std::make_shared<Button>());
    // Without a state, setTitle sets the normal title; selecting the button switches both
    // currentTitle and the label's text to the selected title.
    button->setTitle("Mute");
    button->setTitle("Unmute", ControlStateSelected);
    EXPECT_EQ(button->currentTitle(), "Mute");
    button->setSelected(true);
    EXPECT_EQ(button->currentTitle(), "Unmute");
    EXPECT_EQ(button->titleLabel()->text(), "Unmute");
    button->setEnabled(false);
    EXPECT_EQ(button->titleForState(ControlStateDisabled), "Mute") << "a state without a title of its own shows the normal one";
    // Disabled and selected together still show the selected title, and the snapshot lists each
    // set flag after it.
    EXPECT_EQ(button->snapshotText(), "button \"Unmute\" (disabled) (selected)");
}

// A delegate that can refuse, and remembers what it was told.
class FieldDelegate : public TextFieldDelegate {
public:
    bool textFieldShouldBeginEditing(TextField&) override { return allowBegin; }
    void textFieldDidBeginEditing(TextField&) override { events.push_back("began"); }
    bool textFieldShouldEndEditing(TextField&) override { return allowEnd; }
    void textFieldDidEndEditing(TextField&) override { events.push_back("ended"); }
    bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange range, const std::string& text) override
    {
        events.push_back("change " + std::to_string(range.location) + "+" + std::to_string(range.length) + " '" + text + "'");
        // Refuses only the text "x", so a test can check that a refused keystroke leaves the text
        // and the cursor where they were.
        return text != "x";
    }
    bool textFieldShouldReturn(TextField&) override
    {
        events.push_back("return");
        return allowReturn;
    }
    // Each flag, when false, makes the matching question answer no.
    bool allowBegin { true };
    bool allowEnd { true };
    bool allowReturn { true };
    std::vector<std::string> events;
};

TEST_F(ControlTest, TypingGoesThroughTheDelegateAndSendsEditingChangedPerKeystroke)
{
    auto field = add(std::make_shared<TextField>());
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    int changes = 0;
    field->addAction(ControlEventEditingChanged, [&](auto&) { ++changes; });

    // Without the focus insertText returns false and the delegate is not even asked, so its first
    // event is "began".
    EXPECT_FALSE(field->insertText("a")) << "no typing without the focus";
    ASSERT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(field->insertText("a"));
    // The refused x changes nothing: the next keystroke is asked at location 1 again, and no
    // editing-changed event is sent, so the accepted a, b and delete give three events.
    EXPECT_FALSE(field->insertText("x"));
    EXPECT_TRUE(field->insertText("b"));
    // Deleting backward asks about range 1+1 with an empty replacement, which removes the b.
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(delegate->events, (std::vector<std::string> { "began", "change 0+0 'a'", "change 1+0 'x'", "change 1+0 'b'", "change 1+1 ''" }));

    field->setText("set in code");
    EXPECT_EQ(changes, 3) << "the program's text sends no event";
}

// Remembers the range of the latest change it was asked about.
class LastRangeDelegate : public TextFieldDelegate {
public:
    // Keeps the range of the latest keystroke and accepts every change, so ranges can be read
    // after long input.
    bool textFieldShouldChangeCharactersInRangeReplacementString(TextField&, TextRange range, const std::string&) override
    {
        last = range;
        return true;
    }
    TextRange last {};
};

TEST_F(ControlTest, TypingALongTextKeepsItWholeAndTheRangesInUtf16Units)
{
    auto field = add(std::make_shared<TextField>());
    auto delegate = std::make_shared<LastRangeDelegate>();
    field->setDelegate(delegate);

    // 20 bytes, 17 UTF-16 units (the e with an accent is one, the face two): 11000 of them make
    // 220 000 bytes, typed keystroke by keystroke as a paste is.
    std::string pattern = "212 555 0100 \u00e9\U0001F600 ";
    std::string pasted;
    for (int i = 0; i < 11000; ++i)
        pasted += pattern;
    // 11000 copies of 17 units are 187000 units, so the last keystroke, the final space, is asked
    // at location 186999.
    ASSERT_TRUE(Driver::type(field, pasted));
    EXPECT_TRUE(field->text() == pasted) << "the typed text differs from the pasted one";
    EXPECT_EQ(delegate->last.location, 186999u) << "the last keystroke's range";
    // The 7 goes at the end, 187000; the first delete removes it there, the second takes the space
    // at 186999.
    ASSERT_TRUE(field->insertText("7"));
    EXPECT_EQ(delegate->last.location, 187000u);
    ASSERT_TRUE(field->deleteBackward());
    ASSERT_TRUE(field->deleteBackward());
    EXPECT_EQ(delegate->last.location, 186999u) << "the space before the 7";
    ASSERT_TRUE(field->deleteBackward());
    EXPECT_EQ(delegate->last.location, 186997u) << "the face, two units";
    EXPECT_EQ(delegate->last.length, 2u);
    // The text lost the space (1 byte) and the face (4 bytes): 220000 - 5 = 219995 bytes.
    EXPECT_EQ(field->text(), pasted.substr(0, 219995));

    struct Case {
        const char* name;
        std::string start;
        std::string typed;
        std::string text;
        size_t nextLocation;
    };
    // nextLocation is the UTF-16 length after typing, where the following "." is asked: abcd gives
    // 4, d gives 1.
    std::vector<Case> cases {
        { "text set in code", "abc", "d", "abcd", 4 },
        { "emptied in code", "", "d", "d", 1 },
        // The typed byte completes the euro sign that the text broke off: one unit, not three.
        { "a broken character completed", "\xE2\x82", "\xAC", "\xE2\x82\xAC", 1 },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        field->setText(c.start);
        ASSERT_TRUE(field->insertText(c.typed));
        EXPECT_EQ(field->text(), c.text);
        ASSERT_TRUE(field->insertText("."));
        EXPECT_EQ(delegate->last.location, c.nextLocation);
    }
    // clearText resets the cursor along with the text.
    ASSERT_TRUE(field->clearText());
    ASSERT_TRUE(field->insertText("5"));
    EXPECT_EQ(delegate->last.location, 0u) << "after clearing";
}

TEST_F(ControlTest, TheDelegateMayKeepTheFocusInOrOut)
{
    auto field = add(std::make_shared<TextField>());
    auto other = add(std::make_shared<TextField>());
    auto delegate = std::make_shared<FieldDelegate>();
    field->setDelegate(delegate);
    // allowBegin false refuses the focus outright; once it is allowed, allowEnd false holds it, so
    // another field cannot take it and endEditing(false) fails.
    delegate->allowBegin = false;
    EXPECT_FALSE(field->becomeFirstResponder());
    delegate->allowBegin = true;
    ASSERT_TRUE(field->becomeFirstResponder());
    delegate->allowEnd = false;
    EXPECT_FALSE(other->becomeFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(screen->view()->endEditing(false));
    EXPECT_TRUE(screen->view()->endEditing(true)) << "forced, it resigns";
    EXPECT_FALSE(field->isEditing());
}

TEST_F(ControlTest, TheReturnKeyEndsEditingOnlyWhenTheFieldHasExitActions)
{
    auto field = add(std::make_shared<TextField>());
    std::vector<std::string> events;
    field->addAction(ControlEventEditingDidEnd, [&](auto&) { events.push_back("end"); });
    ASSERT_TRUE(field->becomeFirstResponder());
    // With only an editing-did-end action the return key does nothing: the field keeps the focus
    // and no end event is sent.
    field->returnKeyPressed();
    EXPECT_TRUE(field->isFirstResponder()) << "without exit actions the keyboard stays";

    field->addAction(ControlEventEditingDidEndOnExit, [&](auto&) { events.push_back("exit"); });
    // Once an exit action exists, return sends it and then ends editing, which sends
    // editing-did-end after it.
    field->returnKeyPressed();
    EXPECT_EQ(events, (std::vector<std::string> { "exit", "end" }));
    EXPECT_FALSE(field->isFirstResponder());

    events.clear();
    ASSERT_TRUE(field->becomeFirstResponder());
    field->sendActionsForControlEvents(ControlEventEditingDidEndOnExit);
    EXPECT_TRUE(field->isFirstResponder()) << "sending the actions in code ends nothing";
    EXPECT_EQ(events, std::vector<std::string> { "exit" });
}

TEST_F(ControlTest, TheKeyboardComesAndGoesWithTheFocusAndReportsItsFrame)
{
    auto name = add(std::make_shared<TextField>());
    auto phone = add(std::make_shared<TextField>());
    // The 44-high accessory bar makes the keyboard 216 + 44 = 260 high while the phone field has
    // the focus.
    auto bar = std::make_shared<View>(Rect::make(0, 0, 375, 44));
    phone->setInputAccessoryView(bar);

    ASSERT_TRUE(name->becomeFirstResponder());
    ASSERT_TRUE(phone->becomeFirstResponder());
    phone->reloadInputViews();
    phone->resignFirstResponder();
    // Each shown frame ends at 667 (451 + 216, 407 + 260); the phone field's focus and its reload
    // both announce the taller frame, and the hide frame starts at 667, below the keyboard that
    // was shown.
    EXPECT_EQ(keyboard, (std::vector<std::string> {
                            "UIKeyboardWillShowNotification {{0, 451}, {375, 216}}",
                            "UIKeyboardWillShowNotification {{0, 407}, {375, 260}}",
                            "UIKeyboardWillShowNotification {{0, 407}, {375, 260}}",
                            "UIKeyboardWillHideNotification {{0, 667}, {375, 216}}",
                        }))
        << "moving the focus between fields never hides the keyboard";
    EXPECT_FALSE(Keyboard::shared().isVisible());
}

class ViewDelegate : public TextViewDelegate {
public:
    // Resigning here reenters the resign that asked the question; the test expects the view to end
    // up without the focus all the same.
    bool textViewShouldEndEditing(TextView& view) override
    {
        view.resignFirstResponder();
        return true;
    }
    bool textViewShouldChangeTextInRangeReplacementText(TextView& view, TextRange, const std::string& text) override
    {
        // A newline is refused and ends editing instead, so the return key closes the keyboard
        // without adding a line break.
        if (text == "\n") {
            view.resignFirstResponder();
            return false;
        }
        return true;
    }
};

TEST_F(ControlTest, ATextViewMayResignFromItsOwnDelegateAnswers)
{
    auto text = add(std::make_shared<TextView>());
    auto delegate = std::make_shared<ViewDelegate>();
    text->setDelegate(delegate);
    ASSERT_TRUE(text->becomeFirstResponder());
    EXPECT_TRUE(text->insertText("Fine"));
    text->returnKeyPressed();
    EXPECT_EQ(text->text(), "Fine") << "no line break";
    EXPECT_FALSE(text->isFirstResponder());
}

class Wheels : public PickerViewDataSource
    , public PickerViewDelegate {
public:
    // Two wheels, four rows in the first and two in the second; any other row number is not a row.
    long numberOfComponentsInPickerView(PickerView&) override { return 2; }
    long pickerViewNumberOfRowsInComponent(PickerView&, long component) override { return component == 0 ? 4 : 2; }
    std::optional<std::string> pickerViewTitleForRowForComponent(PickerView&, long row, long component) override
    {
        return (component == 0 ? "day " : "half ") + std::to_string(row);
    }
    void pickerViewDidSelectRowInComponent(PickerView&, long row, long component) override { picks.emplace_back(row, component); }
    std::vector<std::pair<long, long>> picks;
};

TEST_F(ControlTest, APickerTellsItsDelegateOnlyOfTheUsersPicks)
{
    auto picker = add(std::make_shared<PickerView>());
    auto wheels = std::make_shared<Wheels>();
    picker->setDataSource(wheels);
    picker->setDelegate(wheels);
    // selectRow in code moves a wheel without telling the delegate; row 9 is not in the two-row
    // wheel, which stays at row 0.
    picker->selectRow(3, 0, true);
    picker->selectRow(9, 1, true);
    EXPECT_EQ(picker->selectedRowInComponent(0), 3);
    EXPECT_EQ(picker->selectedRowInComponent(1), 0) << "a row that does not exist is not selected";
    EXPECT_TRUE(wheels->picks.empty());
    // pickRow acts as the user: row 1 of the second wheel is selected and reported, while row 2 is
    // out of range and refused with no call.
    EXPECT_TRUE(picker->pickRow(1, 1));
    EXPECT_FALSE(picker->pickRow(2, 1));
    EXPECT_EQ(wheels->picks, (std::vector<std::pair<long, long>> { { 1, 1 } }));
    // The snapshot lists each wheel's selected title, day 3 set in code and half 1 picked.
    EXPECT_EQ(picker->snapshotText(), "picker [day 3 | half 1]");
    // A wheel that does not exist reports -1.
    EXPECT_EQ(picker->selectedRowInComponent(5), -1);
}

}
