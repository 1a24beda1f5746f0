#pragma once

#include "Classes/UX/Controllers/ZMNoAnswerDelegate.h"
#include "Platform/foundation/Dates.h"
#include "Platform/ui/PickerView.h"
#include "Platform/ui/TextField.h"
#include "Platform/ui/ViewController.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Button;
class Label;
}

// The screen after a call that no doctor took, and the screen on which a visit is booked
// (appointment mode, `schedule`). The user leaves a call-back number, reported as a missed call,
// or picks a time within the next four days, sent as an appointment and, if the user wants,
// copied into the phone's calendar. The screen tells its delegate when it is done.
//
// Made from the storyboard (outlets below) or in code (the waiting screen's pop-up), which builds
// a view of its own; every outlet may be absent: an absent field holds no text, and steps on an
// absent button, label or picker are skipped.
class ZMNoAnswerVC : public platform::ui::ViewController
    , public platform::ui::PickerViewDataSource
    , public platform::ui::PickerViewDelegate
    , public platform::ui::TextFieldDelegate {
    ZUMI_UI_OBJECT(ZMNoAnswerVC, platform::ui::ViewController)
public:
    static void registerClass(platform::ui::ClassBuilder<ZMNoAnswerVC>& c);

    // The tag of the appointment field.
    static constexpr long appointmentFieldTag = 1;
    static constexpr const char* missedCallReason = "None Available";

    std::shared_ptr<ZMNoAnswerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<ZMNoAnswerDelegate>& delegate) { m_delegate = delegate; }
    // The "delegate" outlet: a screen that adopts the delegate protocol (any other object: none).
    void setDelegateObject(std::shared_ptr<platform::ui::Object> object) { m_delegate = std::dynamic_pointer_cast<ZMNoAnswerDelegate>(object); }

    std::shared_ptr<platform::ui::TextField> phoneField() const { return m_phoneField.lock(); }
    std::shared_ptr<platform::ui::TextField> appointmentField() const { return m_appointmentField.lock(); }
    std::shared_ptr<platform::ui::PickerView> datePicker() const { return m_datePicker; }
    std::shared_ptr<platform::ui::Label> explanation() const { return m_explanation.lock(); }
    std::shared_ptr<platform::ui::Button> sendButton() const { return m_sendButton.lock(); }

    // Appointment mode (a run-time attribute of the scene that books appointments).
    bool schedule() const { return m_schedule; }
    void setSchedule(bool schedule) { m_schedule = schedule; }

    // Today and the next three days ("Fri Mar 04" on an English device), from the current date
    // each time they are asked for.
    std::vector<std::string> days() const;
    // The hours 7 to 23 on a 12-hour clock: 7 ... 12, 1 ... 11.
    const std::vector<std::string>& hours() const { return m_hours; }
    const std::vector<std::string>& minutes() const { return m_minutes; }
    // [days, hours, minutes] as they were when the view loaded; the appointment text reads them.
    const std::vector<std::vector<std::string>>& timeArrays() const { return m_timeArrays; }
    // The four-digit year of the appointment last sent.
    const std::string& year() const { return m_year; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    void setUpAppointmentSelector();
    void appointmentView();

    // The send button's action.
    void sendWithButton(std::shared_ptr<platform::ui::Button> sender);
    void showIncorrectPhoneNumberAlert();
    void sendMissedCallData();
    void makeAppointment();
    // Ends the screen: the status bar goes, a pop-up closes, the delegate is told. The kit's
    // no-answer screen extends it.
    virtual void dismissView();

    // Fills the appointment field from the picker's rows; when the user has just started editing
    // the field (not from the picker), the hour wheel first turns to the next full hour.
    void updateTextField(bool fromPicker);

    // Text fields.
    void textFieldDidBeginEditing(platform::ui::TextField& field) override;

    // The picker: day, hour and minute wheels.
    long numberOfComponentsInPickerView(platform::ui::PickerView&) override { return 3; }
    long pickerViewNumberOfRowsInComponent(platform::ui::PickerView&, long component) override;
    double pickerViewWidthForComponent(platform::ui::PickerView&, long component) override;
    std::shared_ptr<platform::ui::View> pickerViewViewForRowForComponentReusingView(platform::ui::PickerView&, long row, long component,
        std::shared_ptr<platform::ui::View> reusing) override;
    void pickerViewDidSelectRowInComponent(platform::ui::PickerView&, long row, long component) override;

private:
    // Reports the missed call. `afterJustEmailMe`: the user has already chosen to go on without a
    // call-back number, so a 404 answer ends the screen instead of asking for a number again.
    void reportMissedCall(bool afterJustEmailMe);
    void showReportNotTakenAlert();
    void finishAfterReport();
    void startCalendarReminder();
    static std::vector<std::string> hourTable();
    std::string yearForAppointmentText(const std::string& text) const;
    std::optional<platform::foundation::Date> parseAppointmentText(const std::string& text) const;

    std::weak_ptr<ZMNoAnswerDelegate> m_delegate;
    std::weak_ptr<platform::ui::TextField> m_phoneField;
    std::weak_ptr<platform::ui::TextField> m_appointmentField;
    std::shared_ptr<platform::ui::PickerView> m_datePicker;
    std::weak_ptr<platform::ui::Label> m_explanation;
    std::weak_ptr<platform::ui::Button> m_sendButton;

    bool m_schedule { false };
    std::vector<std::string> m_hours = hourTable();
    std::vector<std::string> m_minutes;
    std::vector<std::vector<std::string>> m_timeArrays;
    // The dates of the day entries of timeArrays.
    std::vector<platform::foundation::Date> m_dayDates;
    std::string m_year;
    // The time the user picked for the appointment last sent, as a local time.
    std::optional<platform::foundation::Date> m_pickedDate;
    bool m_dismissing { false };
};
