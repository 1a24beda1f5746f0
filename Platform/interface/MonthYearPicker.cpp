/*
 * Keeps a chosen month (1 to 12) and year on a two-wheel picker and maps them to and from row
 * indices. The month row is the month minus 1, and the year row is the year minus firstYear(). The
 * year range is worked out on each call from the optional minimum, the optional maximum and the
 * year read at construction, so every change of a bound re-clamps the date and reselects both
 * rows. Changes made in code go through setDate and never reach the delegate. User picks arrive in
 * didPickRow, which updates the fields and then notifies the delegate.
 */
#include "Platform/interface/MonthYearPicker.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Dates.h"
#include "Platform/ui/ClassRegistry.h"

#include <algorithm>

namespace platform::interface {

ZUMI_UI_REGISTER(MonthYearPicker)

void MonthYearPicker::registerClass(ui::ClassBuilder<MonthYearPicker>& c)
{
    // Lets a storyboard connect the delegate through setMonthPickerDelegate.
    c.outlet("monthPickerDelegate", &MonthYearPicker::setMonthPickerDelegate);
}

namespace {
const char* const monthNames[] = { "January", "February", "March", "April", "May", "June", "July", "August",
    "September", "October", "November", "December" };
}

MonthYearPicker::MonthYearPicker()
{
    auto today = foundation::calendarDate(dispatch::now());
    // m_currentYear is set before selectRows runs, because firstYear() falls back on it when no
    // minimum is set.
    m_currentYear = today.year;
    m_month = today.month;
    m_year = today.year;
    selectRows();
}

int MonthYearPicker::firstYear() const
{
    return m_minimumYear.value_or(m_currentYear - 50);
}

int MonthYearPicker::lastYear() const
{
    // With no bounds and a current year of 2024, the range is 1974 to 2074, which is 101 rows. A
    // maximum below the minimum collapses the range to the single first year.
    return std::max(firstYear(), m_maximumYear.value_or(std::max(firstYear(), m_currentYear) + 50));
}

long MonthYearPicker::numberOfRowsInComponent(long component)
{
    if (component == 0)
        return 12;
    if (component == 1)
        return lastYear() - firstYear() + 1;
    return 0;
}

std::optional<std::string> MonthYearPicker::textForRow(long row, long component)
{
    if (row < 0 || row >= numberOfRowsInComponent(component))
        return std::nullopt;
    if (component == 0)
        return monthNames[row];
    return std::to_string(firstYear() + row);
}

void MonthYearPicker::selectRows()
{
    selectRow(m_month - 1, 0, false);
    // The row index is relative to firstYear(), so it must be recomputed whenever the range moves.
    selectRow(m_year - firstYear(), 1, false);
}

void MonthYearPicker::setDate(int month, int year)
{
    m_month = std::clamp(month, 1, 12);
    m_year = std::clamp(year, firstYear(), lastYear());
    selectRows();
}

void MonthYearPicker::setMinimumYear(std::optional<int> year)
{
    m_minimumYear = year;
    // A new bound can move firstYear() or push the stored year out of range, so the date is
    // re-clamped and the rows reselected.
    setDate(m_month, m_year);
}

void MonthYearPicker::setMaximumYear(std::optional<int> year)
{
    m_maximumYear = year;
    setDate(m_month, m_year);
}

void MonthYearPicker::didPickRow(long row, long component)
{
    if (component == 0)
        m_month = static_cast<int>(row) + 1;
    else
        m_year = firstYear() + static_cast<int>(row);
    // The delegate is held weakly, and one that has been released is simply skipped.
    if (auto delegate = m_monthDelegate.lock())
        delegate->monthPickerDidChangeDate(*this);
}

ui::DriverResult MonthYearPicker::pickMonthYear(int month, int year)
{
    auto self = sharedAs<MonthYearPicker>();
    if (month < 1 || month > 12 || year < firstYear() || year > lastYear())
        return ui::DriverResult::refused("the picker shows no " + std::to_string(month) + "/" + std::to_string(year));
    // The month is picked before the year. A refused month returns at once, so the year wheel
    // never turns.
    if (auto result = ui::Driver::pick(self, month - 1, 0); !result)
        return result;
    return ui::Driver::pick(self, year - firstYear(), 1);
}

std::optional<std::string> MonthYearPicker::snapshotText() const
{
    return std::string("month picker [") + monthNames[m_month - 1] + " " + std::to_string(m_year) + "]";
}

}
