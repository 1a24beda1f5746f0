/*
 * The renderer view of a publisher or subscriber: its snapshot is the caption, or nothing while
 * empty. viewOf reuses the renderer already set when it is a VideoView, and otherwise makes one
 * and sets it.
 */
#include "Platform/videoview/VideoView.h"

#include "Platform/video/Publisher.h"
#include "Platform/video/Subscriber.h"

namespace platform::video {

std::optional<std::string> VideoView::snapshotText() const
{
    if (m_caption.empty())
        return std::nullopt;
    return m_caption;
}

ZUMI_UI_REGISTER(VideoView)

namespace {

template<typename Source>
std::shared_ptr<VideoView> viewOf(Source& source)
{
    // A renderer of another type is replaced by the new view.
    if (auto view = std::dynamic_pointer_cast<VideoView>(source.videoRender()))
        return view;
    auto view = ui::View::construct<VideoView>();
    source.setVideoRender(view);
    return view;
}

}

std::shared_ptr<VideoView> videoView(Publisher& publisher)
{
    return viewOf(publisher);
}

std::shared_ptr<VideoView> videoView(Subscriber& subscriber)
{
    return viewOf(subscriber);
}

}
