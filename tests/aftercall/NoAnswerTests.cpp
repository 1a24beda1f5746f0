/*
 * Drives the screen shown after a call goes unanswered, through the fixture's storyboard,
 * simulated back end, alerts and delegate, and checks both ways it ends. Without a picked time,
 * sending reports a missed call. With one, it books an appointment, which can then be offered to
 * the device calendar. The picker tests trace how a day, hour and minute row become the field's
 * text and the `date_string` on the wire. Each case that reuses the fixture inside a loop pops
 * back to the root screen so the next case starts on a fresh screen.
 */
#include "AfterCallTest.h"

#include "Classes/UX/Controllers/ZMNoAnswerVC.h"
#include "Platform/calendar/EventStore.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/foundation/Files.h"
#include "Platform/interface/PopupPresenter.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/PickerView.h"
#include "Platform/ui/TextField.h"

#include <gmock/gmock.h>

namespace aftercall {
namespace {

using namespace platform;
using platform::ui::Driver;
using testing::ElementsAre;
using testing::HasSubstr;

class NoAnswerTest : public AfterCallTest {
protected:
    // Loads the scene by storyboard identifier; `true` picks the appointment scene. `home` becomes
    // the delegate, and it records every screen it is told has ended in `dismissedScreens`.
    std::shared_ptr<ZMNoAnswerVC> showNoAnswer(bool schedule = false)
    {
        auto screen = push<ZMNoAnswerVC>(schedule ? "ZMAppointmentVC" : "ZMNoAnswerVC");
        screen->setDelegate(home);
        return screen;
    }

    // Starts editing the appointment field, picks the rows given (-1 leaves a wheel alone) and
    // ends editing; returns the field's text.
    std::string pickTime(const std::shared_ptr<ZMNoAnswerVC>& screen, long day, long hour, long minute)
    {
        EXPECT_TRUE(Driver::tap(screen->appointmentField()));
        // Component 0 holds day rows, 1 hour rows and 2 minute rows. The wheels are set in that
        // order, while the field is editing, so the text read afterwards reflects all three.
        for (auto [row, component] : { std::pair { day, 0L }, { hour, 1L }, { minute, 2L } }) {
            if (row >= 0) {
                EXPECT_TRUE(Driver::pick(screen->datePicker(), row, component));
            }
        }
        return screen->appointmentField()->text();
    }

    // `ASSERT_TRUE` in a void helper returns from the helper only, and the UI snapshot is printed
    // with the failure.
    static void send(const std::shared_ptr<ZMNoAnswerVC>& screen) { ASSERT_TRUE(Driver::tap(screen->sendButton())) << Driver::snapshot(); }

    // Both read the simulator's store afresh on each call, so counts taken after an alert include
    // every request handled so far.
    std::vector<Json> missedCalls() { return simulator().store().missedCalls(); }
    std::vector<Json> appointments() { return simulator().store().appointments(); }
};

// Appointment times.

TEST_F(NoAnswerTest, StartingToEditSelectsTheNextFullHour)
{
    // `row` is the expected hour row, where row 0 is 7 am. `text` is what the field shows once
    // editing starts.
    struct Case {
        const char* now;
        long row;
        const char* text;
    };
    const Case cases[] = {
        { "2016-03-04 13:15", 7, "Fri Mar 04, 2:00 pm" },
        { "2016-03-04 06:05", 0, "Fri Mar 04, 7:00 am" },
        { "2016-03-04 11:59", 5, "Fri Mar 04, 12:00 pm" },
        { "2016-03-04 22:30", 16, "Fri Mar 04, 11:00 pm" },
        // No row is the next full hour: the first hour of the day is picked.
        { "2016-03-04 23:10", 0, "Fri Mar 04, 7:00 am" },
        { "2016-03-04 03:00", 0, "Fri Mar 04, 7:00 am" },
    };
    // Worked case: at 13:15 the next full hour is 14:00, which is 7 rows after the 7 am row. At
    // 22:30 it is 23:00, row 16, the last row.
    for (auto& c : cases) {
        SCOPED_TRACE(c.now);
        setLocalNow(c.now);
        auto screen = showNoAnswer();
        // An hour picked before is replaced each time the field starts editing.
        screen->datePicker()->selectRow(3, 1, false);
        // The selected hour comes from this tap, not from the selection made before it.
        ASSERT_TRUE(Driver::tap(screen->appointmentField()));
        EXPECT_EQ(screen->datePicker()->selectedRowInComponent(1), c.row);
        EXPECT_EQ(screen->appointmentField()->text(), c.text);
        // Editing is ended and the stack emptied so the next case's tap starts editing on a new
        // screen.
        screen->appointmentField()->resignFirstResponder();
        navigation->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(NoAnswerTest, HourRowsAreMorningUpToElevenAndAfternoonFromNoon)
{
    auto screen = showNoAnswer();
    // 17 hour rows: five morning rows (7 to 11), then 12 and 1 to 11 for the afternoon and
    // evening, with no am or pm in the labels.
    EXPECT_THAT(screen->hours(), ElementsAre("7", "8", "9", "10", "11", "12", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"));
    // Day row 0, hour row 0 (7) and minute row 1 (:30) give 7:30 am.
    EXPECT_EQ(pickTime(screen, 0, 0, 1), "Fri Mar 04, 7:30 am");
    for (long row = 0; row < 17; ++row) {
        SCOPED_TRACE(row);
        ASSERT_TRUE(Driver::pick(screen->datePicker(), row, 1));
        const auto& text = screen->appointmentField()->text();
        // Rows 0 to 4 are the morning hours; from row 5 (12) on, the field reads pm. The minute
        // and day stay as picked before.
        EXPECT_THAT(text, testing::EndsWith(row <= 4 ? " am" : " pm"));
    }
    // Only the hour wheel moves, so the :30 picked earlier is kept.
    ASSERT_TRUE(Driver::pick(screen->datePicker(), 5, 1));
    EXPECT_EQ(screen->appointmentField()->text(), "Fri Mar 04, 12:30 pm");
    // The picker shows the same tables.
    EXPECT_EQ(screen->datePicker()->textForRow(3, 0), "Mon Mar 07");
    EXPECT_EQ(screen->datePicker()->textForRow(16, 1), "11");
    EXPECT_EQ(screen->datePicker()->textForRow(1, 2), ":30");
}

// The back end reads the picked local time as the GMT wall-clock time of the instant it gets:
// the local offset is added before the instant is written, with the offset of that instant.
TEST_F(NoAnswerTest, AppointmentIsSentInTheWireFormTheBackEndReads)
{
    // `day`, `hour` and `minute` are picker rows. `text` is the field after picking and `wire` the
    // expected `date_string`.
    struct Case {
        const char* name;
        const char* zone;
        const char* locale;
        const char* now;
        long day, hour, minute;
        const char* text;
        const char* wire;
    };
    const Case cases[] = {
        // 5 hours behind GMT: 7:30 pm on 4 March 2016.
        { "example", "America/New_York", "en_US", "2016-03-04 09:00", 0, 12, 1, "Fri Mar 04, 7:30 pm", "2016-03-04T14:30:00-0500" },
        { "next year", "America/New_York", "en_US", "2026-12-30 12:00", 2, 12, 0, "Fri Jan 01, 7:00 pm", "2027-01-01T14:00:00-0500" },
        // Summer time begins on Sunday 8 March 2026: the offset of the Monday is 4 hours.
        { "summer time", "America/New_York", "en_US", "2026-03-07 12:00", 2, 12, 0, "Mon Mar 09, 7:00 pm", "2026-03-09T15:00:00-0400" },
        { "east of GMT", "Europe/Berlin", "de_DE", "2016-03-04 10:00", 0, 12, 1, "Fr. März 04, 7:30 pm", "2016-03-04T20:30:00+0100" },
        { "at GMT", "Europe/London", "en_GB", "2016-03-04 10:00", 1, 3, 0, "Sat Mar 05, 10:00 am", "2016-03-05T10:00:00Z" },
    };
    // `waitForRequests` counts every appointment request since the test began, so the expected
    // count grows by one each case.
    size_t sent = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Zone and locale are set before the screen is made, so the day labels and the offset
        // follow them, as the German day and month names in the Berlin case show.
        foundation::setDefaultTimeZone(c.zone);
        foundation::setCurrentLocale(c.locale);
        setLocalNow(c.now);
        auto screen = showNoAnswer(true);
        ASSERT_TRUE(Driver::type(screen->phoneField(), "2125550100"));
        // Hour row 12 is 7 pm. In New York, 19:30 local with an offset of −5 hours is written as
        // 14:30 with −0500. In Berlin it is written as 20:30 with +0100.
        EXPECT_EQ(pickTime(screen, c.day, c.hour, c.minute), c.text);
        send(screen);
        ASSERT_TRUE(waitForRequests("POST", "appointment", ++sent));
        auto body = simulator().lastRequest("POST", "appointment")->json();
        EXPECT_EQ(body, (Json { { "date_string", c.wire }, { "phone_number", "2125550100" } }));
        // The booked appointment leads to the calendar question. "No Thanks" declines it so no
        // event is written before the next case.
        ASSERT_TRUE(waitForAlert());
        press("No Thanks");
        navigation->popToRootViewControllerAnimated(false);
        settle();
    }
}

TEST_F(NoAnswerTest, DayRowsCrossTheYearEnd)
{
    // The four day rows start on the current day, so two of them fall in the next year.
    setLocalNow("2026-12-30 12:00");
    auto screen = showNoAnswer();
    EXPECT_THAT(screen->days(), ElementsAre("Wed Dec 30", "Thu Dec 31", "Fri Jan 01", "Sat Jan 02"));
    EXPECT_EQ(pickTime(screen, 3, 0, 0), "Sat Jan 02, 7:00 am");
    send(screen);
    ASSERT_TRUE(waitForRequests("POST", "appointment", 1));
    // `year()` follows the picked day rather than the current one.
    EXPECT_EQ(screen->year(), "2027");
}

// Missed calls.

TEST_F(NoAnswerTest, APhoneNumberIsReportedAsAMissedCallAndThankedFor)
{
    auto screen = showNoAnswer();
    ASSERT_TRUE(Driver::type(screen->phoneField(), "212 555 0100"));
    send(screen);
    // The button stays disabled while the report is pending and after it succeeds.
    EXPECT_FALSE(screen->sendButton()->isEnabled());
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(frontAlertText(), "(no title) | Thank you for understanding. We'll get in touch as soon as I can.");
    EXPECT_THAT(frontAlertButtons(), ElementsAre("OK"));
    ASSERT_EQ(missedCalls().size(), 1u);
    auto call = missedCalls()[0];
    // The report carries the signed-in customer's id, the number exactly as typed (spaces kept),
    // and a fixed call result.
    EXPECT_EQ(call["customer_id"], *customer->customerId());
    EXPECT_EQ(call["phone_number"], "212 555 0100");
    EXPECT_EQ(call["call_result"], "None Available");
    EXPECT_EQ(call["requested_notification"], "true");
    EXPECT_THAT(trackedValues("missed with phone"), testing::SizeIs(1));
    // The delegate is not told while the thank-you alert is still up.
    EXPECT_TRUE(home->dismissedScreens.empty());

    // Pressing OK is what tells the delegate, exactly once, that the screen has ended.
    press("OK");
    ASSERT_EQ(home->dismissedScreens.size(), 1u);
    EXPECT_EQ(home->dismissedScreens[0], screen);
    // A pushed screen stays; the kit's close button is the way out.
    EXPECT_EQ(navigation->topViewController(), screen);
}

TEST_F(NoAnswerTest, WithoutANumberTheUserIsAskedForOneOrReportsWithoutIt)
{
    // Sending with an empty number asks for one first, and no report is sent until the user
    // chooses.
    auto screen = showNoAnswer();
    send(screen);
    EXPECT_EQ(frontAlertText(), " | If you'd like us to call you, we need a phone number with area code");
    EXPECT_THAT(frontAlertButtons(), ElementsAre("Go Back and Fix It", "Just Email Me"));
    EXPECT_TRUE(simulator().requests("POST", "missed_calls").empty());

    // "Just Email Me" sends the report with an empty number, which is tracked as "missed no phone"
    // and not as "missed with phone".
    press("Just Email Me");
    ASSERT_TRUE(waitForAlert());
    EXPECT_THAT(frontAlertText(), HasSubstr("Thank you for understanding."));
    ASSERT_EQ(missedCalls().size(), 1u);
    EXPECT_EQ(missedCalls()[0]["phone_number"], "");
    EXPECT_THAT(trackedValues("missed no phone"), testing::SizeIs(1));
    EXPECT_TRUE(trackedValues("missed with phone").empty());
}

TEST_F(NoAnswerTest, AWrongNumberCanBeFixedAndSentAgain)
{
    // Only the first report is refused with a 404, so the second send reaches the store.
    simulator().setFault("POST", "missed_calls", servicesim::Fault::withStatus(404, Json { { "error", "Unknown number" } }).limitedTo(1));
    auto screen = showNoAnswer();
    ASSERT_TRUE(Driver::type(screen->phoneField(), "555"));
    send(screen);
    ASSERT_TRUE(waitForAlert());
    // A 404 shows the same request for a number that an empty field does, and the button stays
    // disabled until the user answers the alert.
    EXPECT_THAT(frontAlertText(), HasSubstr("we need a phone number with area code"));
    EXPECT_FALSE(screen->sendButton()->isEnabled());

    // Going back to fix the number enables the button again.
    press("Go Back and Fix It");
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    ASSERT_TRUE(Driver::clear("phoneField"));
    ASSERT_TRUE(Driver::type(screen->phoneField(), "2125550100"));
    send(screen);
    ASSERT_TRUE(waitForAlert());
    EXPECT_THAT(frontAlertText(), HasSubstr("Thank you for understanding."));
    ASSERT_EQ(missedCalls().size(), 1u);
    EXPECT_EQ(missedCalls()[0]["phone_number"], "2125550100");
}

TEST_F(NoAnswerTest, ARefusedReportAfterJustEmailMeEndsInsteadOfAskingAgain)
{
    // Every report is refused, so the retry made after "Just Email Me" fails as well.
    simulator().setFault("POST", "missed_calls", servicesim::Fault::withStatus(404, Json { { "error", "Customer not found" } }));
    auto screen = showNoAnswer();
    ASSERT_TRUE(Driver::type(screen->phoneField(), "2125550100"));
    send(screen);
    ASSERT_TRUE(waitForAlert());
    EXPECT_THAT(frontAlertText(), HasSubstr("we need a phone number with area code"));

    press("Just Email Me");
    // The second request is the retry with the user's consent; its refusal ends with an apology
    // instead of a third prompt.
    ASSERT_TRUE(waitForRequests("POST", "missed_calls", 2));
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(frontAlertText(), "Sorry | We couldn't pass on your request. Please try again later.");
    EXPECT_THAT(frontAlertButtons(), ElementsAre("OK"));
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    press("OK");
    // OK ends the screen for the delegate, once, and leaves no alert behind.
    EXPECT_EQ(home->dismissedScreens.size(), 1u);
    EXPECT_FALSE(ui::Alert::frontAlert());
}

TEST_F(NoAnswerTest, AnyOtherFailureIsShownAndTheButtonComesBack)
{
    // A 500 is not handled as a wrong number: the error alert shows, the button is enabled, and
    // the screen does not end.
    simulator().setFault("POST", "missed_calls", servicesim::Fault::withStatus(500));
    auto screen = showNoAnswer();
    ASSERT_TRUE(Driver::type(screen->phoneField(), "2125550100"));
    send(screen);
    ASSERT_TRUE(waitForAlert());
    EXPECT_THAT(frontAlertText(), testing::StartsWith("Error | "));
    EXPECT_TRUE(screen->sendButton()->isEnabled());
    press("OK");
    EXPECT_TRUE(home->dismissedScreens.empty());
    EXPECT_EQ(missedCalls().size(), 0u);
}

TEST_F(NoAnswerTest, AsAPopUpMadeInCodeTheScreenClosesAndTellsItsDelegate)
{
    // Made as the waiting screen makes it: by class name, the delegate through its outlet.
    const auto* info = ui::ClassRegistry::shared().find("ZMNoAnswerVC");
    // The registry entry must be able to build the class and set its `delegate` outlet, as the
    // waiting screen does.
    ASSERT_TRUE(info && info->make && info->outlet("delegate"));
    auto screen = std::dynamic_pointer_cast<ZMNoAnswerVC>(info->make());
    ASSERT_TRUE(screen);
    (*info->outlet("delegate"))(*screen, home);
    EXPECT_EQ(screen->delegate(), home);
    ASSERT_TRUE(interface::PopupPresenter::presentPopupViewController(home, screen, true));
    finishTransitions();
    // Every outlet must be connected even though the screen was built in code, not loaded from a
    // storyboard.
    ASSERT_TRUE(screen->phoneField() && screen->appointmentField() && screen->datePicker() && screen->sendButton() && screen->explanation());

    // "Just Email Me" closes the pop-up before the report goes; the thank-you still ends the road.
    send(screen);
    // The field is empty, so the send above raised the prompt for a number; this answers it.
    press("Just Email Me");
    finishTransitions();
    // The pop-up is gone before the thank-you alert comes; pressing OK on it still tells the
    // delegate.
    EXPECT_FALSE(interface::PopupPresenter::popupViewControllerOf(*home));
    ASSERT_TRUE(waitForAlert());
    press("OK");
    ASSERT_EQ(home->dismissedScreens.size(), 1u);
    EXPECT_EQ(missedCalls().size(), 1u);
}

TEST_F(NoAnswerTest, APopUpInCodeBooksAnAppointmentFromItsPicker)
{
    // A screen made directly, without the appointment flag, still has a picker; once a time is
    // picked, send books an appointment.
    auto screen = std::make_shared<ZMNoAnswerVC>();
    screen->setDelegate(home);
    ASSERT_TRUE(interface::PopupPresenter::presentPopupViewController(home, screen, true));
    finishTransitions();
    // Day row 1, hour row 4 (11) and minute row 1 (:30) give 11:30 am on the second day.
    EXPECT_EQ(pickTime(screen, 1, 4, 1), "Sat Mar 05, 11:30 am");
    send(screen);
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(appointments().size(), 1u);
    // Declining the calendar closes the pop-up and tells the delegate once.
    press("No Thanks");
    finishTransitions();
    EXPECT_FALSE(interface::PopupPresenter::popupViewControllerOf(*home));
    EXPECT_EQ(home->dismissedScreens.size(), 1u);
}

TEST_F(NoAnswerTest, AbsentOutletsAreTolerated)
{
    // The two scenes have only a button wired to `sendWithButton:`. The phone field, picker and
    // explanation are all left unconnected, and the second scene carries the `schedule` attribute.
    auto bare = ui::Storyboard::storyboardWithJson(Json { { "scenes", Json::array({
        { { "id", "bare" }, { "class", "ZMNoAnswerVC" }, { "storyboardIdentifier", "bare" },
            { "view", { { "subviews", Json::array({ { { "id", "go" }, { "class", "Button" }, { "frame", { 20, 300, 335, 44 } }, { "title", "Go" },
                                                         { "actions", Json::array({ { { "action", "sendWithButton:" } } }) } } }) } } } },
        { { "id", "bareAppointment" }, { "class", "ZMNoAnswerVC" }, { "storyboardIdentifier", "bareAppointment" }, { "attributes", { { "schedule", true } } },
            { "view", { { "subviews", Json::array({ { { "id", "book" }, { "class", "Button" }, { "frame", { 20, 300, 335, 44 } }, { "title", "Book" },
                                                         { "actions", Json::array({ { { "action", "sendWithButton:" } } }) } } }) } } } },
    }) } });

    auto screen = bare->instantiateViewControllerWithIdentifier<ZMNoAnswerVC>("bare");
    screen->setDelegate(home);
    pushScreen(screen);
    // Updating the field with no field connected must not fail.
    screen->updateTextField(false);
    ASSERT_TRUE(Driver::tap("Go"));
    // With no phone field, the number counts as empty, so the number prompt shows and the report
    // is sent with "" as the number.
    EXPECT_THAT(frontAlertText(), HasSubstr("we need a phone number"));
    press("Just Email Me");
    ASSERT_TRUE(waitForAlert());
    press("OK");
    ASSERT_EQ(missedCalls().size(), 1u);
    EXPECT_EQ(missedCalls()[0]["phone_number"], "");

    // No delegate is set on this screen; only the missing-time alert is checked.
    auto booking = bare->instantiateViewControllerWithIdentifier<ZMNoAnswerVC>("bareAppointment");
    pushScreen(booking);
    ASSERT_TRUE(Driver::tap("Book"));
    // In appointment mode, a send with no picker connected is treated as having no time picked.
    EXPECT_EQ(frontAlertText(), "Please select a date and time. | We don't know what time is best for you. Please select one below.");
}

// Appointments.

TEST_F(NoAnswerTest, AppointmentModeExplainsItselfAndNeedsATime)
{
    auto screen = showNoAnswer(true);
    EXPECT_THAT(screen->explanation()->text(), testing::StartsWith("Don't want to call the doctor right now?"));
    EXPECT_EQ(screen->sendButton()->titleForState(ui::ControlStateNormal), "Schedule Appointment");
    ASSERT_TRUE(Driver::type(screen->phoneField(), "2125550100"));
    send(screen);
    EXPECT_EQ(frontAlertText(), "Please select a date and time. | We don't know what time is best for you. Please select one below.");
    // Both buttons dismiss the alert; "OK" only acknowledges it and sends nothing.
    EXPECT_THAT(frontAlertButtons(), ElementsAre("Cancel", "OK"));
    press("OK");
    // Any request still in flight is let through first, so the empty list shows that none was
    // made.
    settleRequests();
    EXPECT_TRUE(simulator().requests("POST", "appointment").empty());
    EXPECT_FALSE(interface::StatusBarOverlay::isVisible());
}

TEST_F(NoAnswerTest, AFailedAppointmentIsShownAndTheScreenStays)
{
    // Only the first booking fails.
    simulator().setFault("POST", "appointment", servicesim::Fault::withStatus(500).limitedTo(1));
    auto screen = showNoAnswer();
    // Day row 0 and hour row 12 (7 pm) at :00 are picked; that puts the plain screen into booking
    // mode.
    pickTime(screen, 0, 12, 0);
    send(screen);
    // The status overlay is shown while the booking is pending and is hidden before the error
    // alert appears.
    EXPECT_TRUE(interface::StatusBarOverlay::isVisible());
    EXPECT_EQ(interface::StatusBarOverlay::status(), "Creating Appointment");
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(frontAlertText(), "Error | Whoa! Something went wrong; we are working to fix this issue.");
    EXPECT_FALSE(interface::StatusBarOverlay::isVisible());
    press("OK");
    EXPECT_EQ(navigation->topViewController(), screen);
    EXPECT_TRUE(home->dismissedScreens.empty());

    // Booking does not disable the button: the user sends again.
    send(screen);
    ASSERT_TRUE(waitForAlert());
    EXPECT_THAT(frontAlertText(), testing::StartsWith("Appointment set | "));
    EXPECT_EQ(appointments().size(), 1u);
}

// Without a number, `phone_number` is still sent, as an empty string.
TEST_F(NoAnswerTest, AnAppointmentWithoutPhoneStillCarriesTheEmptyNumber)
{
    auto screen = showNoAnswer();
    pickTime(screen, 0, 12, 0);
    send(screen);
    ASSERT_TRUE(waitForAlert());
    auto body = simulator().lastRequest("POST", "appointment")->json();
    // 19:00 local with the fixture's offset of −5 hours is written as 14:00 with −0500.
    EXPECT_EQ(body, (Json { { "date_string", "2016-03-04T14:00:00-0500" }, { "phone_number", "" } }));
}

TEST_F(NoAnswerTest, CalendarGrantedWritesTheReminderAtThePickedTime)
{
    // The device grants calendar access, so "Sure" writes the event.
    device::configure([](device::Configuration& c) { c.grantsCalendar = true; });
    auto screen = showNoAnswer(true);
    pickTime(screen, 0, 12, 1);
    send(screen);
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(frontAlertText(), "Appointment set | Would you like your phone's calendar to remind you of your appointment?");
    EXPECT_THAT(frontAlertButtons(), ElementsAre("No Thanks", "Sure"));
    press("Sure");
    // The delegate is told once the event has been written.
    ASSERT_TRUE(runUntil([&] { return !home->dismissedScreens.empty(); }));

    calendar::EventStore store;
    auto events = store.eventsInCalendar(store.defaultCalendarForNewEvents());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]->title(), "Acme Doctor Appointment");
    // The event starts at the picked local time, 19:30, lasts one hour, and carries the device's
    // zone.
    EXPECT_EQ(events[0]->startDate(), localDate("2016-03-04 19:30"));
    EXPECT_EQ(events[0]->endDate(), localDate("2016-03-04 20:30"));
    EXPECT_EQ(events[0]->timeZone(), "America/New_York");
    auto file = foundation::readFile(foundation::dataDirectory() / "Calendars" / "Calendar.ics").value_or("");
    // The stored file keeps the local wall-clock start with its zone, not a UTC time.
    EXPECT_THAT(file, HasSubstr("DTSTART;TZID=America/New_York:20160304T193000"));
    EXPECT_EQ(home->dismissedScreens.size(), 1u);
}

TEST_F(NoAnswerTest, CalendarDeniedSaysSoAndEnds)
{
    device::configure([](device::Configuration& c) { c.grantsCalendar = false; });
    auto screen = showNoAnswer();
    // Second day, hour row 2 (9 am), :00.
    pickTime(screen, 1, 2, 0);
    send(screen);
    ASSERT_TRUE(waitForAlert());
    press("Sure");
    // The denial arrives asynchronously, so the test waits for the next alert rather than checking
    // at once.
    ASSERT_TRUE(runUntil([] { return ui::Alert::frontAlert() != nullptr; }));
    EXPECT_EQ(frontAlertText(), "Sorry | We need access to your calendar to make your appointment reminder. Please give us access to your calendar.");
    // The screen has not ended until the apology alert is dismissed, and no calendar file is
    // created.
    EXPECT_TRUE(home->dismissedScreens.empty());
    press("OK");
    EXPECT_EQ(home->dismissedScreens.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(foundation::dataDirectory() / "Calendars" / "Calendar.ics"));
}

TEST_F(NoAnswerTest, InAppointmentModeLeavingTheScreenEndsItOnce)
{
    showNoAnswer(true);
    // A popped appointment screen tells the delegate exactly once, even though it was never sent.
    navigation->popViewControllerAnimated(true);
    finishTransitions();
    EXPECT_EQ(home->dismissedScreens.size(), 1u);
}

TEST_F(NoAnswerTest, AppearingTracksTheMissedCallScreen)
{
    showNoAnswer();
    // Each appearance records one "missed call screen" value.
    EXPECT_THAT(trackedValues("missed call screen"), testing::SizeIs(1));
}

}
}
