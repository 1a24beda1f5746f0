#pragma once

#include "Platform/ui/View.h"

#include <vector>

namespace platform::ui {

class PickerView;

class PickerViewDataSource {
public:
    virtual ~PickerViewDataSource() = default;
    virtual long numberOfComponentsInPickerView(PickerView&) = 0;
    virtual long pickerViewNumberOfRowsInComponent(PickerView&, long component) = 0;
};

class PickerViewDelegate {
public:
    virtual ~PickerViewDelegate() = default;
    virtual double pickerViewWidthForComponent(PickerView&, long /*component*/) { return 0; }
    virtual std::optional<std::string> pickerViewTitleForRowForComponent(PickerView&, long /*row*/, long /*component*/) { return std::nullopt; }
    // A view for a row; `reusing` is a view made for an earlier row, or nothing.
    virtual std::shared_ptr<View> pickerViewViewForRowForComponentReusingView(PickerView&, long /*row*/, long /*component*/, std::shared_ptr<View> /*reusing*/) { return nullptr; }
    virtual void pickerViewDidSelectRowInComponent(PickerView&, long /*row*/, long /*component*/) { }
};

// Wheels of rows, one per component, each with one selected row. Selecting in code tells the
// delegate nothing; the user's pick (pickRow) does.
class PickerView : public View {
    ZUMI_UI_OBJECT(PickerView, View)
public:
    PickerView() = default;

    std::shared_ptr<PickerViewDataSource> dataSource() const { return m_dataSource.lock(); }
    void setDataSource(const std::shared_ptr<PickerViewDataSource>& source) { m_dataSource = source; }
    std::shared_ptr<PickerViewDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<PickerViewDelegate>& delegate) { m_delegate = delegate; }

    virtual long numberOfComponents();
    virtual long numberOfRowsInComponent(long component);
    // The selected row, or -1 for a component that does not exist or has no rows.
    long selectedRowInComponent(long component);
    // Selects a row in code; out-of-range rows and components are ignored.
    void selectRow(long row, long component, bool animated);
    // The user turns a wheel to the row: it is selected and the delegate told. False for a row
    // or component that does not exist.
    bool pickRow(long row, long component);
    void reloadAllComponents();
    // The text of a row, from the delegate's title or from the text of the view it makes.
    virtual std::optional<std::string> textForRow(long row, long component);

    std::optional<std::string> snapshotText() const override;

protected:
    // The user selected a row (after the selection changed): tells the delegate.
    virtual void didPickRow(long row, long component);

private:
    std::weak_ptr<PickerViewDataSource> m_dataSource;
    std::weak_ptr<PickerViewDelegate> m_delegate;
    std::vector<long> m_selected;
};

}
