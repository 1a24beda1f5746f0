#pragma once

#include "Platform/ui/View.h"

namespace platform::ui {

// A view whose content (its subviews) scrolls: the content offset is the origin of its bounds.
class ScrollView : public View {
    ZUMI_UI_OBJECT(ScrollView, View)
public:
    ScrollView() = default;
    explicit ScrollView(Rect frame)
        : View(frame)
    {
    }

    Point contentOffset() const { return bounds().origin; }
    void setContentOffset(Point offset);
    // Animated, the offset is final at once and the scroll ends after 0.3 s on the clock.
    void setContentOffset(Point offset, bool animated);
    Size contentSize() const { return m_contentSize; }
    void setContentSize(Size size) { m_contentSize = size; }
    EdgeInsets contentInset() const { return m_contentInset; }
    void setContentInset(EdgeInsets insets) { m_contentInset = insets; }

    void decodeStoryboardProperties(StoryboardDecoder&) override;

private:
    Size m_contentSize;
    EdgeInsets m_contentInset;
};

}
