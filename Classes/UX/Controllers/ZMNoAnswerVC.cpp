/*
 * Runs the screen shown when no doctor answered, either from its scene or built in code as a
 * pop-up. It has two roads. The user can leave a phone number, which reports a missed call through
 * ZMTransactionManager. Or the user can pick a time from a three-column picker of day, hour and
 * minute, which creates an appointment through ZMAppointmentManager and can add a calendar
 * reminder. The picker's selection is written into the appointment field as text, and
 * makeAppointment parses that text back into a date, adding a year. Every finished road closes the
 * pop-up if there is one and tells the delegate.
 */
#include "Classes/UX/Controllers/ZMNoAnswerVC.h"

#include "Classes/Managers/ZMAppointmentManager.h"
#include "Classes/Managers/ZMEventTracker.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMAppointment.h"
#include "Classes/UX/Views/ZMAlertView.h"
#include "Classes/UX/Views/ZMViewControllerHelpers.h"
#include "Platform/calendar/EventStore.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"
#include "Platform/graphics/Font.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Screen.h"

ZUMI_UI_REGISTER(ZMNoAnswerVC)

using platform::foundation::Date;
using platform::interface::StatusBarOverlay;
using namespace platform::ui;

namespace {

// The picker's column indexes; they index m_timeArrays in the same order: days, hours, minutes.
constexpr long dayComponent = 0;
constexpr long hourComponent = 1;
constexpr long minuteComponent = 2;
// The hour rows: row r stands for the hour 7 + r; rows 0 to 4 are before noon.
constexpr int firstHour = 7;
constexpr long lastMorningRow = 4;
// 17 rows cover the hours 7 to 23. With rows 0 to 4 before noon, row 5 is 12 and every later row
// is after noon.
constexpr long hourRows = 17;
constexpr const char* dayPattern = "eee MMM dd";
constexpr const char* appointmentPattern = "eee MMM dd, hh:mm a yyyy";
constexpr const char* appointmentWirePattern = "yyyy-MM-dd'T'HH:mm:ssXX";

// A missing field counts as empty.
bool holdsText(const std::shared_ptr<TextField>& field)
{
    return field && !field->text().empty();
}

std::string entry(const std::vector<std::vector<std::string>>& tables, size_t table, long row)
{
    // A table or row out of range gives an empty string instead of failing, so a missing column
    // just leaves its part out of the text.
    if (table >= tables.size() || row < 0 || static_cast<size_t>(row) >= tables[table].size())
        return {};
    return tables[table][static_cast<size_t>(row)];
}

}

void ZMNoAnswerVC::registerClass(ClassBuilder<ZMNoAnswerVC>& c)
{
    c.outlet("delegate", &ZMNoAnswerVC::setDelegateObject)
        .outlet("phoneField", &ZMNoAnswerVC::m_phoneField)
        .outlet("appointmentField", &ZMNoAnswerVC::m_appointmentField)
        .outlet("datePicker", &ZMNoAnswerVC::m_datePicker)
        .outlet("explanation", &ZMNoAnswerVC::m_explanation)
        .outlet("sendButton", &ZMNoAnswerVC::m_sendButton)
        .action("sendWithButton:", &ZMNoAnswerVC::sendWithButton)
        .attribute("schedule", &ZMNoAnswerVC::setSchedule);
}

// Builds the hour labels in 12-hour form: hours 7 to 12 stay as they are, and 13 to 23 become 1 to
// 11, so row 8 (hour 15) reads "3".
std::vector<std::string> ZMNoAnswerVC::hourTable()
{
    std::vector<std::string> table;
    for (int hour = firstHour; hour < firstHour + hourRows; ++hour)
        table.push_back(std::to_string(hour > 12 ? hour - 12 : hour));
    return table;
}

std::vector<std::string> ZMNoAnswerVC::days() const
{
    std::vector<std::string> table;
    auto now = platform::dispatch::now();
    // Four days starting today, formatted in the current locale; the list is rebuilt from the
    // clock on every call.
    for (int day = 0; day < 4; ++day)
        table.push_back(platform::foundation::formatDate(platform::foundation::addingDays(now, day), dayPattern, platform::foundation::currentLocale()));
    return table;
}

void ZMNoAnswerVC::loadView()
{
    // A storyboard scene brings its own view and outlets; only without one is the view built here.
    if (storyboardScene()) {
        ViewController::loadView();
        return;
    }
    // Made in code (a pop-up over the waiting screen): a view of its own with every outlet, small
    // enough that the send button stays above the picker when it comes up.
    auto view = std::make_shared<View>(Rect::make(0, 0, 300, 260));
    view->setBackgroundColor(platform::graphics::Color::white());

    auto explanation = std::make_shared<Label>(Rect::make(16, 10, 268, 72));
    explanation->setNumberOfLines(0);
    explanation->setText("No doctor could take your call right now. Leave your number and we'll call you back, or pick a time for a visit.");
    view->addSubview(explanation);

    auto phone = std::make_shared<TextField>(Rect::make(16, 88, 268, 40));
    phone->setPlaceholder("Phone number");
    phone->setKeyboardType(KeyboardType::PhonePad);
    view->addSubview(phone);

    auto appointment = std::make_shared<TextField>(Rect::make(16, 136, 268, 40));
    appointment->setPlaceholder("Pick a time");
    appointment->setTag(appointmentFieldTag);
    view->addSubview(appointment);

    // The picker is not added to the view: having no superview, it becomes the appointment field's
    // input view in viewDidLoad and comes up in place of the keyboard.
    auto picker = std::make_shared<PickerView>();
    picker->setFrame(Rect::make(0, 0, Screen::main().bounds().width(), 216));
    picker->setDataSource(sharedAs<ZMNoAnswerVC>());
    picker->setDelegate(sharedAs<ZMNoAnswerVC>());

    auto send = std::make_shared<Button>(Rect::make(16, 192, 268, 44));
    send->setTitle(std::string("Send"));
    // The button's closure takes the screen weakly so that the button, which the screen's view
    // owns, does not keep the screen alive.
    std::weak_ptr<ZMNoAnswerVC> weak = sharedAs<ZMNoAnswerVC>();
    send->addTarget(this, "sendWithButton:", ControlEventTouchUpInside, [weak](const std::shared_ptr<Control>& sender) {
        if (auto self = weak.lock())
            self->sendWithButton(std::dynamic_pointer_cast<Button>(sender));
    });
    view->addSubview(send);

    m_explanation = explanation;
    m_phoneField = phone;
    m_appointmentField = appointment;
    m_datePicker = picker;
    m_sendButton = send;
    setView(view);
}

void ZMNoAnswerVC::viewDidLoad()
{
    ViewController::viewDidLoad();
    // The send button starts enabled, whatever the scene set.
    if (auto button = sendButton())
        button->setEnabled(true);
    auto self = sharedAs<ZMNoAnswerVC>();
    if (auto field = phoneField())
        field->setDelegate(self);
    if (auto field = appointmentField())
        field->setDelegate(self);
    if (auto picker = datePicker()) {
        // A data source or delegate set by the scene or by loadView is kept; only missing ones are
        // filled in with this screen.
        if (!picker->dataSource())
            picker->setDataSource(self);
        if (!picker->delegate())
            picker->setDelegate(self);
        // A picker outside the view tree comes up in the keyboard's place for the appointment field.
        if (auto field = appointmentField(); field && !picker->superview() && !field->inputView())
            field->setInputView(picker);
    }
    // In schedule mode the wording switches to appointments before the picker tables are built.
    if (m_schedule)
        appointmentView();
    setUpAppointmentSelector();
}

void ZMNoAnswerVC::viewWillAppear(bool animated)
{
    ViewController::viewWillAppear(animated);
    ZMEventTracker::trackScreen("missed call");
}

void ZMNoAnswerVC::viewWillDisappear(bool animated)
{
    ViewController::viewWillDisappear(animated);
    // Closes any keyboard or picker before the screen goes.
    if (auto view = viewIfLoaded())
        view->endEditing(true);
    // In schedule mode leaving the screen counts as finishing it, so the delegate is told;
    // dismissView ignores a call that arrives while it is already running.
    if (m_schedule)
        dismissView();
}

void ZMNoAnswerVC::setUpAppointmentSelector()
{
    // The minutes offer only the full and the half hour.
    m_minutes = { ":00", ":30" };
    auto now = platform::dispatch::now();
    m_dayDates.clear();
    // The dates behind the four day rows are kept so that yearForAppointmentText can read the year
    // of the row that was picked.
    for (int day = 0; day < 4; ++day)
        m_dayDates.push_back(platform::foundation::addingDays(now, day));
    // The column tables used for the field's text; the picker's row views build their own from
    // days(), m_hours and m_minutes.
    m_timeArrays = { days(), m_hours, m_minutes };
    if (auto picker = datePicker())
        picker->reloadAllComponents();
}

void ZMNoAnswerVC::appointmentView()
{
    if (auto label = explanation())
        label->setText("Don't want to call the doctor right now? Send us a time you'd like to have a visit and we'll be sure to have a doctor "
                       "available and waiting for you. Include your phone number if you'd like us to contact you that way.");
    if (auto button = sendButton())
        button->setTitle(std::string("Schedule Appointment"), ControlStateNormal);
}

void ZMNoAnswerVC::sendWithButton(std::shared_ptr<Button>)
{
    auto phone = phoneField();
    auto appointment = appointmentField();
    if (phone)
        phone->resignFirstResponder();
    if (appointment)
        appointment->resignFirstResponder();
    // Schedule mode or any appointment text leads to an appointment, even if a phone number was
    // entered too; only without either is the phone number checked.
    if (m_schedule || holdsText(appointment))
        makeAppointment();
    else if (!holdsText(phone))
        showIncorrectPhoneNumberAlert();
    else
        sendMissedCallData();
}

void ZMNoAnswerVC::showIncorrectPhoneNumberAlert()
{
    auto self = sharedAs<ZMNoAnswerVC>();
    // "Go Back and Fix It" re-enables send so the user can correct the number; "Just Email Me"
    // closes the pop-up and reports without a number, marking that choice so that a second refusal
    // does not ask again.
    auto alert = ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::string(),
        std::string("If you'd like us to call you, we need a phone number with area code"), std::string("Go Back and Fix It"),
        std::string("Just Email Me"), [self] {
            dismissIfPopupViewController(*self);
            self->reportMissedCall(true);
        },
        nullptr);
    alert->setCancelAction([self] {
        if (auto button = self->sendButton())
            button->setEnabled(true);
    });
}

void ZMNoAnswerVC::sendMissedCallData()
{
    reportMissedCall(false);
}

void ZMNoAnswerVC::reportMissedCall(bool afterJustEmailMe)
{
    // Send stays disabled while the report is on its way; every road back either re-enables it or
    // finishes the screen.
    if (auto button = sendButton())
        button->setEnabled(false);
    auto phone = phoneField();
    // An existing but empty phone field is sent as an empty number, not as none, though it is
    // tracked as "missed no phone".
    std::optional<std::string> number = phone ? std::optional<std::string>(phone->text()) : std::nullopt;
    ZMEventTracker::trackEvent(number && !number->empty() ? "missed with phone" : "missed no phone");
    // The report finishes the screen's road (a pop-up may already be closed by "Just Email Me"),
    // so the screen lives until the answer has come.
    auto self = sharedAs<ZMNoAnswerVC>();
    ZMTransactionManager::shared()->callMissedForReason(std::string(missedCallReason), number, true,
        [self, afterJustEmailMe](bool found, platform::foundation::OptionalError error) {
            // The pop-up closes before any answer is shown, whatever the outcome.
            dismissPopupViewController(*self);
            // A report that was not found is checked before any error. After "Just Email Me" it
            // ends the screen; otherwise it asks for a number again.
            if (!found) {
                if (afterJustEmailMe)
                    self->showReportNotTakenAlert();
                else
                    self->showIncorrectPhoneNumberAlert();
                return;
            }
            // After an error the screen stays open with send enabled, so the user can try again.
            if (error) {
                presentError(*self, *error);
                if (auto button = self->sendButton())
                    button->setEnabled(true);
                return;
            }
            ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::nullopt,
                std::string("Thank you for understanding. We'll get in touch as soon as I can."), std::nullopt, std::string("OK"),
                [self] { self->finishAfterReport(); }, nullptr);
        });
}

void ZMNoAnswerVC::showReportNotTakenAlert()
{
    // The user already chose to go on without a number, and the back end still refused the
    // report: asking for a number again would go round in circles, so the screen says the
    // request did not go through and lets the user finish.
    if (auto button = sendButton())
        button->setEnabled(true);
    auto self = sharedAs<ZMNoAnswerVC>();
    ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::string("Sorry"),
        std::string("We couldn't pass on your request. Please try again later."), std::nullopt, std::string("OK"),
        [self] { self->finishAfterReport(); }, nullptr);
}

void ZMNoAnswerVC::finishAfterReport()
{
    // Closes the pop-up first, then tells the delegate; a screen without a delegate only closes.
    dismissIfPopupViewController(*this);
    if (auto target = delegate())
        target->noAnswerViewDismissed(sharedAs<ZMNoAnswerVC>());
}

std::string ZMNoAnswerVC::yearForAppointmentText(const std::string& text) const
{
    auto yearOf = [](Date date) { return platform::foundation::formatDate(date, "yyyy", "en_US_POSIX"); };
    // The text's day prefix is matched against the day rows, so a typed or stale text still gets
    // the year of its own day. For example, a day three days ahead that falls in the next year
    // gets that year, not the current one.
    const auto& dayEntries = m_timeArrays.empty() ? std::vector<std::string> {} : m_timeArrays[dayComponent];
    for (size_t row = 0; row < dayEntries.size() && row < m_dayDates.size(); ++row) {
        if (text.starts_with(dayEntries[row] + ", "))
            return yearOf(m_dayDates[row]);
    }
    if (auto picker = datePicker()) {
        // Without a matching prefix, the picker's selected day decides; with neither, the current
        // year is used.
        long row = picker->selectedRowInComponent(dayComponent);
        if (row >= 0 && static_cast<size_t>(row) < m_dayDates.size())
            return yearOf(m_dayDates[static_cast<size_t>(row)]);
    }
    return yearOf(platform::dispatch::now());
}

std::optional<Date> ZMNoAnswerVC::parseAppointmentText(const std::string& text) const
{
    auto locale = platform::foundation::currentLocale();
    // The picker text carries no year, so the one found by yearForAppointmentText is appended to
    // match the pattern's trailing year.
    std::string input = text + " " + m_year;
    // The text ends its time with " am" or " pm" whatever the locale; the parse reads the
    // locale's own marks there.
    auto [am, pm] = platform::foundation::dayPeriodSymbols(locale);
    for (auto [mark, symbol] : { std::pair<std::string, std::string> { " am ", am }, { " pm ", pm } }) {
        auto at = input.rfind(mark);
        // The mark must sit directly before the appended year. With a four-digit year and " pm ",
        // input of length n has the mark at n − 8, and n − 8 + 4 + 4 = n. Only the two letters
        // between the spaces are replaced.
        if (at != std::string::npos && at + mark.size() + m_year.size() == input.size()) {
            input.replace(at + 1, mark.size() - 2, symbol);
            break;
        }
    }
    // An empty result means the text did not fit the pattern; makeAppointment then sends the
    // appointment without a date.
    return platform::foundation::parseDate(input, appointmentPattern, locale);
}

void ZMNoAnswerVC::makeAppointment()
{
    auto field = appointmentField();
    // Without any time picked, the user is asked to pick one and nothing is sent.
    if (!holdsText(field)) {
        ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::string("Please select a date and time."),
            std::string("We don't know what time is best for you. Please select one below."), std::string("Cancel"), std::string("OK"), nullptr, nullptr);
        return;
    }
    StatusBarOverlay::showWithStatus("Creating Appointment");

    const std::string text = field->text();
    // The year must be set before parsing, since parseAppointmentText reads m_year.
    m_year = yearForAppointmentText(text);
    m_pickedDate = parseAppointmentText(text);
    auto appointment = std::make_shared<ZMAppointment>();
    if (m_pickedDate) {
        // The back end reads the picked local time as the GMT wall-clock time of the instant it
        // receives: the local offset is added before the instant is written.
        auto shifted = *m_pickedDate + std::chrono::seconds(platform::foundation::secondsFromGMT(*m_pickedDate));
        appointment->setDate(shifted);
        appointment->setDateString(platform::foundation::formatDate(shifted, appointmentWirePattern, "en_US_POSIX"));
    }
    if (auto phone = phoneField())
        appointment->setPhoneNumber(phone->text());

    std::weak_ptr<ZMNoAnswerVC> weak = sharedAs<ZMNoAnswerVC>();
    ZMAppointmentManager::shared()->createAppointment(appointment, [weak](platform::foundation::OptionalError error) {
        StatusBarOverlay::dismiss();
        auto self = weak.lock();
        // The overlay is dismissed even when the screen has gone; nothing else happens then.
        if (!self)
            return;
        if (error) {
            // After an error the screen stays open and nothing is dismissed.
            ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::string("Error"),
                std::string("Whoa! Something went wrong; we are working to fix this issue."), std::nullopt, std::string("OK"), nullptr, nullptr);
            return;
        }
        ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::string("Appointment set"),
            std::string("Would you like your phone's calendar to remind you of your appointment?"), std::string("No Thanks"), std::string("Sure"),
            [self] { self->startCalendarReminder(); }, [self] { self->dismissView(); });
    });
}

void ZMNoAnswerVC::startCalendarReminder()
{
    auto store = std::make_shared<platform::calendar::EventStore>();
    std::weak_ptr<ZMNoAnswerVC> weak = sharedAs<ZMNoAnswerVC>();
    // The answer comes on the system queue; the store moves on to the main queue with it, so it is
    // not let go of off the main thread. A screen that has gone by then does nothing more.
    store->requestAccessToEntityType(platform::calendar::EntityType::Event, [weak, store](bool granted, platform::foundation::OptionalError) mutable {
        platform::dispatch::async([weak, store = std::move(store), granted] {
            auto self = weak.lock();
            if (!self)
                return;
            if (!granted) {
                ZMAlertView::presentAlertWithTitleMessageCancelButtonTitleButtonTitleActionCancelAction(std::string("Sorry"),
                    std::string("We need access to your calendar to make your appointment reminder. Please give us access to your calendar."),
                    std::nullopt, std::string("OK"), [weak] {
                        if (auto screen = weak.lock())
                            screen->dismissView();
                    }, nullptr);
                return;
            }
            auto event = platform::calendar::Event::eventWithEventStore(*store);
            auto settings = ZMAppSettings::shared();
            // A white-label name, capitalized, goes before the title; without one the title is
            // plain.
            std::string service = ZMEventTracker::capitalized(settings ? settings->whiteLabeling().value_or("") : "");
            event->setTitle(service.empty() ? "Doctor Appointment" : service + " Doctor Appointment");
            event->setStartDate(self->m_pickedDate);
            // The reminder lasts one hour from the picked time; without a parsed date no end is
            // set.
            if (self->m_pickedDate)
                event->setEndDate(*self->m_pickedDate + std::chrono::seconds(3600));
            event->setCalendar(store->defaultCalendarForNewEvents());
            event->setTimeZone(platform::foundation::localTimeZone());
            platform::foundation::OptionalError error;
            if (!store->saveEvent(event, platform::calendar::Span::ThisEvent, true, &error))
                platform::foundation::log("Appointment reminder not saved: " + (error ? error->localizedDescription() : std::string("unknown error")));
            self->dismissView();
        });
    });
}

void ZMNoAnswerVC::dismissView()
{
    // Closing a pop-up makes it disappear, which in appointment mode asks for this again.
    if (m_dismissing)
        return;
    // The flag is cleared again afterwards, so a later, separate call still runs in full.
    m_dismissing = true;
    StatusBarOverlay::dismiss();
    dismissIfPopupViewController(*this);
    if (auto target = delegate())
        target->noAnswerViewDismissed(sharedAs<ZMNoAnswerVC>());
    m_dismissing = false;
}

void ZMNoAnswerVC::updateTextField(bool fromPicker)
{
    auto picker = datePicker();
    if (!picker)
        return;
    if (!fromPicker) {
        // The next full hour is selected when the field starts editing: at 14:xx the row is 14 − 6
        // = 8, the hour 15, shown as "3". At 6:xx the row is 0, which is 7.
        int hour = std::stoi(platform::foundation::formatDate(platform::dispatch::now(), "HH", "en_US_POSIX"));
        long row = hour - (firstHour - 1);
        // Before 6 or at 23 no row is the next full hour: the first hour of the day is picked.
        if (row < 0 || row >= hourRows)
            row = 0;
        picker->selectRow(row, hourComponent, true);
    }
    long hourRow = picker->selectedRowInComponent(hourComponent);
    // Builds text such as "<day>, 3:00 pm". The minute entry brings its own colon. The row alone
    // decides am or pm, so row 5 (12) already reads pm.
    std::string text = entry(m_timeArrays, dayComponent, picker->selectedRowInComponent(dayComponent)) + ", "
        + entry(m_timeArrays, hourComponent, hourRow) + entry(m_timeArrays, minuteComponent, picker->selectedRowInComponent(minuteComponent))
        + (hourRow > lastMorningRow ? " pm" : " am");
    if (auto field = appointmentField())
        field->setText(text);
}

void ZMNoAnswerVC::textFieldDidBeginEditing(TextField& field)
{
    // Only the field tagged as the appointment field fills itself from the picker; the phone field
    // is left alone.
    if (field.tag() == appointmentFieldTag)
        updateTextField(false);
}

long ZMNoAnswerVC::pickerViewNumberOfRowsInComponent(PickerView&, long component)
{
    // Counts must match the tables: four days, hourRows hours and two minutes; any other column is
    // empty.
    switch (component) {
    case dayComponent:
        return 4;
    case hourComponent:
        return hourRows;
    case minuteComponent:
        return 2;
    default:
        return 0;
    }
}

double ZMNoAnswerVC::pickerViewWidthForComponent(PickerView&, long component)
{
    // The day column is wide enough for the day text; the hour and minute columns are narrow so
    // they read as one time.
    switch (component) {
    case dayComponent:
        return 160;
    case hourComponent:
    case minuteComponent:
        return 50;
    default:
        return 0;
    }
}

std::shared_ptr<View> ZMNoAnswerVC::pickerViewViewForRowForComponentReusingView(PickerView& picker, long row, long component, std::shared_ptr<View>)
{
    // A new label is built for every row, and the offered view is not reused.
    auto label = std::make_shared<Label>(Rect::make(0, 0, pickerViewWidthForComponent(picker, component), 40));
    // Falls back to the system font at the same size when the named font is not available.
    label->setFont(platform::graphics::Font::named("Gotham-Book", 25).value_or(platform::graphics::Font::systemFont(25)));
    label->setTextColor(platform::graphics::Color::black());
    label->setBackgroundColor(platform::graphics::Color::clear());
    // Hours are right-aligned and minutes left-aligned, so the two columns meet in the middle.
    label->setTextAlignment(component == minuteComponent ? TextAlignment::Left : TextAlignment::Right);
    std::vector<std::vector<std::string>> tables { days(), m_hours, m_minutes };
    label->setText(entry(tables, static_cast<size_t>(component), row));
    return label;
}

void ZMNoAnswerVC::pickerViewDidSelectRowInComponent(PickerView&, long, long)
{
    // Any change in any column rewrites the field from the current selection, without moving the
    // hour row.
    updateTextField(true);
}
