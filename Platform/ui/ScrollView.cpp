/*
 * Scrolls by moving the bounds origin, and reads the content size from the storyboard after the
 * base view's properties.
 */
#include "Platform/ui/ScrollView.h"

#include "Platform/ui/StoryboardDecoder.h"

namespace platform::ui {

void ScrollView::setContentOffset(Point offset)
{
    setBounds(bounds().withOrigin(offset));
}

void ScrollView::setContentOffset(Point offset, bool animated)
{
    if (!animated) {
        setContentOffset(offset);
        return;
    }
    // The 300 ms span is passed to Animation::animate around the plain setter.
    Animation::animate(std::chrono::milliseconds(300), [&] { setContentOffset(offset); });
}

void ScrollView::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    View::decodeStoryboardProperties(decoder);
    // contentSize must be an array of exactly two numbers, width then height.
    if (auto* size = decoder.take("contentSize")) {
        if (!size->is_array() || size->size() != 2 || !(*size)[0].is_number() || !(*size)[1].is_number())
            decoder.fail("contentSize", "[width, height]");
        m_contentSize = { (*size)[0].get<double>(), (*size)[1].get<double>() };
    }
}

}
