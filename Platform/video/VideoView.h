#pragma once

#include "Platform/ui/View.h"

#include <string>

namespace platform::video {

// The view in which a publisher shows its camera and a subscriber the picture it receives. The
// screens place it (frame, superview) like any view; nothing is drawn here, so the text snapshot
// says what the view would show: "camera front", "video \"drCamera\"".
class VideoView : public ui::View {
    ZUMI_UI_OBJECT(VideoView, ui::View)
public:
    VideoView() = default;

    // What the view shows; set by its publisher or subscriber.
    const std::string& caption() const { return m_caption; }
    void setCaption(std::string caption) { m_caption = std::move(caption); }

    std::optional<std::string> snapshotText() const override;

private:
    std::string m_caption;
};

}
