#pragma once

#include <memory>
#include <string>

namespace platform::video {

// Where a publisher or a subscriber draws its picture. The client draws nothing itself: it tells
// its renderer what the picture shows ("camera front", "video \"drCamera\""), at once when the
// renderer is set and again at each change. The view the screens place (platform::video::VideoView,
// the videoview library) is such a renderer. Main queue only.
class VideoRender {
public:
    virtual ~VideoRender() = default;
    virtual void renderCaption(const std::string& caption) = 0;
};

// A publisher's or a subscriber's picture: what it shows, and the renderer that is told.
class VideoPicture {
public:
    const std::string& caption() const { return m_caption; }
    const std::shared_ptr<VideoRender>& render() const { return m_render; }

    // The renderer is told the caption at once.
    void setRender(std::shared_ptr<VideoRender> render)
    {
        m_render = std::move(render);
        if (m_render)
            m_render->renderCaption(m_caption);
    }

    // The renderer is told only a caption that differs from the last.
    void show(std::string caption)
    {
        if (caption == m_caption)
            return;
        m_caption = std::move(caption);
        if (m_render)
            m_render->renderCaption(m_caption);
    }

private:
    std::string m_caption;
    std::shared_ptr<VideoRender> m_render;
};

}
