#pragma once

#include "Platform/ui/View.h"
#include "Platform/video/VideoRender.h"

#include <memory>
#include <string>

namespace platform::video {

class Publisher;
class Subscriber;

// The view in which a publisher shows its camera and a subscriber the picture it receives. The
// screens place it (frame, superview) like any view; nothing is drawn here, so the text snapshot
// says what the view would show: "camera front", "video \"drCamera\"".
class VideoView : public ui::View
    , public VideoRender {
    ZUMI_UI_OBJECT(VideoView, ui::View)
public:
    VideoView() = default;

    // What the view shows; told by its publisher or subscriber.
    const std::string& caption() const { return m_caption; }
    void renderCaption(const std::string& caption) override { m_caption = caption; }

    std::optional<std::string> snapshotText() const override;

private:
    std::string m_caption;
};

// The view of a publisher's camera preview or of a subscriber's picture, for the screens to place:
// the same view for as long as the publisher or subscriber lives (made and set as its renderer on
// the first call). Main queue only.
std::shared_ptr<VideoView> videoView(Publisher& publisher);
std::shared_ptr<VideoView> videoView(Subscriber& subscriber);

}
