// A video client source that reaches up to the interface for a view. The test
// layers_refuse_ui_in_video_client compiles it with the video client's include roots and expects
// the interface's header not to be found.
#include "Platform/video/VideoRender.h"
#include "Platform/ui/View.h"

namespace platform::video {

class ProbeView : public ui::View
    , public VideoRender {
public:
    void renderCaption(const std::string&) override { }
};

} // namespace platform::video
