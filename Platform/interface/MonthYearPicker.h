#pragma once

#include "Platform/ui/Driver.h"
#include "Platform/ui/PickerView.h"

#include <optional>

namespace platform::ui {
template<typename T>
class ClassBuilder;
}

namespace platform::interface {

class MonthYearPicker;

class MonthYearPickerDelegate {
public:
    virtual ~MonthYearPickerDelegate() = default;
    virtual void monthPickerDidChangeDate(MonthYearPicker&) { }
};

// A picker of a month and a year: component 0 the months ("January" to "December"), component 1
// the years from the minimum year (50 years back when unset) to the maximum year (50 years
// ahead when unset). It starts on the current month in the default time zone. The user's pick
// changes the date and tells the delegate; a year below the minimum is never chosen.
class MonthYearPicker : public ui::PickerView {
    ZUMI_UI_OBJECT(MonthYearPicker, ui::PickerView)
public:
    MonthYearPicker();

    int month() const { return m_month; }
    int year() const { return m_year; }
    // Sets the date in code (the delegate is not told); clamped to the years shown.
    void setDate(int month, int year);

    std::optional<int> minimumYear() const { return m_minimumYear; }
    void setMinimumYear(std::optional<int> year);
    std::optional<int> maximumYear() const { return m_maximumYear; }
    void setMaximumYear(std::optional<int> year);

    std::shared_ptr<MonthYearPickerDelegate> monthPickerDelegate() const { return m_monthDelegate.lock(); }
    void setMonthPickerDelegate(const std::shared_ptr<MonthYearPickerDelegate>& delegate) { m_monthDelegate = delegate; }

    // The user turns both wheels (refused like a tap, see Driver).
    ui::DriverResult pickMonthYear(int month, int year);

    // The storyboard outlet "monthPickerDelegate".
    static void registerClass(ui::ClassBuilder<MonthYearPicker>&);

    long numberOfComponents() override { return 2; }
    long numberOfRowsInComponent(long component) override;
    std::optional<std::string> textForRow(long row, long component) override;
    std::optional<std::string> snapshotText() const override;

protected:
    void didPickRow(long row, long component) override;

private:
    int firstYear() const;
    int lastYear() const;
    void selectRows();

    int m_month { 1 };
    int m_year { 2000 };
    int m_currentYear { 2000 };
    std::optional<int> m_minimumYear;
    std::optional<int> m_maximumYear;
    std::weak_ptr<MonthYearPickerDelegate> m_monthDelegate;
};

}
