/*
 * The text snapshot is the caption, or nothing while the caption is empty.
 */
#include "Platform/video/VideoView.h"

namespace platform::video {

std::optional<std::string> VideoView::snapshotText() const
{
    if (m_caption.empty())
        return std::nullopt;
    return m_caption;
}

ZUMI_UI_REGISTER(VideoView)

}
