/*
 * Keeps one selected row per component, asking the data source for the counts on every call and
 * clamping the stored rows to them. Selecting from code only stores the row; pickRow stores it and
 * then tells the delegate. A row's text comes from the delegate's title or from the Label it
 * makes, and feeds the one-line snapshot.
 */
#include "Platform/ui/PickerView.h"

#include "Platform/ui/Label.h"

namespace platform::ui {

long PickerView::numberOfComponents()
{
    auto source = m_dataSource.lock();
    // A missing data source gives 0, and a negative count from the source is read as 0.
    return source ? std::max(0L, source->numberOfComponentsInPickerView(*this)) : 0;
}

long PickerView::numberOfRowsInComponent(long component)
{
    auto source = m_dataSource.lock();
    // The component range is checked against numberOfComponents(), so the data source is asked
    // again on each call.
    if (!source || component < 0 || component >= numberOfComponents())
        return 0;
    return std::max(0L, source->pickerViewNumberOfRowsInComponent(*this, component));
}

long PickerView::selectedRowInComponent(long component)
{
    if (component < 0 || component >= numberOfComponents() || numberOfRowsInComponent(component) == 0)
        return -1;
    // A component that was never selected reads as row 0.
    if (static_cast<size_t>(component) >= m_selected.size())
        return 0;
    // A stored row past the end reads as the last row: stored 7 with 5 rows gives 4.
    return std::min(m_selected[static_cast<size_t>(component)], numberOfRowsInComponent(component) - 1);
}

void PickerView::selectRow(long row, long component, bool)
{
    if (component < 0 || component >= numberOfComponents() || row < 0 || row >= numberOfRowsInComponent(component))
        return;
    // Grows the list as needed, filling components that were never set with row 0.
    if (m_selected.size() <= static_cast<size_t>(component))
        m_selected.resize(static_cast<size_t>(component) + 1, 0);
    m_selected[static_cast<size_t>(component)] = row;
}

bool PickerView::pickRow(long row, long component)
{
    if (component < 0 || component >= numberOfComponents() || row < 0 || row >= numberOfRowsInComponent(component))
        return false;
    // Holds a shared reference so the picker stays alive while the delegate runs.
    auto self = sharedAs<PickerView>();
    selectRow(row, component, true);
    didPickRow(row, component);
    return true;
}

void PickerView::didPickRow(long row, long component)
{
    if (auto delegate = m_delegate.lock())
        delegate->pickerViewDidSelectRowInComponent(*this, row, component);
}

void PickerView::reloadAllComponents()
{
    auto components = numberOfComponents();
    // Drops the entries of components that no longer exist and adds row 0 for new ones.
    m_selected.resize(static_cast<size_t>(components), 0);
    for (long component = 0; component < components; ++component) {
        auto rows = numberOfRowsInComponent(component);
        auto& selected = m_selected[static_cast<size_t>(component)];
        // Clamps each stored row to the new count: stored 5 with 3 rows becomes 2, and with no
        // rows it becomes 0.
        selected = rows == 0 ? 0 : std::min(selected, rows - 1);
    }
}

std::optional<std::string> PickerView::textForRow(long row, long component)
{
    auto delegate = m_delegate.lock();
    if (!delegate)
        return std::nullopt;
    if (auto title = delegate->pickerViewTitleForRowForComponent(*this, row, component))
        return title;
    // No earlier view is passed for reuse, and only a Label's text counts.
    if (auto label = std::dynamic_pointer_cast<Label>(delegate->pickerViewViewForRowForComponentReusingView(*this, row, component, nullptr)))
        return label->text();
    return std::nullopt;
}

std::optional<std::string> PickerView::snapshotText() const
{
    // The count and text methods are not const, hence the cast.
    auto* self = const_cast<PickerView*>(this);
    auto components = self->numberOfComponents();
    if (components == 0)
        return "picker";
    std::string line = "picker";
    for (long component = 0; component < components; ++component) {
        auto row = self->selectedRowInComponent(component);
        line += component == 0 ? " [" : " | ";
        // A component without rows adds nothing and a row without text adds its number, so two
        // components on "Mon" and an untitled row 3 give "picker [Mon | 3]".
        line += row < 0 ? "" : self->textForRow(row, component).value_or(std::to_string(row));
    }
    return line + "]";
}

}
