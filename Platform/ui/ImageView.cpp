/*
 * Shows an Image: it starts with touches off, sizes itself to the image when given one at
 * construction, and reads an "image" key from storyboards.
 */
#include "Platform/ui/ImageView.h"

#include "Platform/ui/Image.h"
#include "Platform/ui/StoryboardDecoder.h"

namespace platform::ui {

ImageView::ImageView()
{
    setUserInteractionEnabled(false);
}

ImageView::ImageView(std::shared_ptr<Image> image)
    : ImageView()
{
    m_image = std::move(image);
    // The frame is placed at the origin with the image's size, which is empty for JPEG, WebP and
    // unsniffed files.
    if (m_image)
        setFrame(Rect { {}, m_image->size() });
}

std::optional<std::string> ImageView::snapshotText() const
{
    if (!m_image)
        return std::nullopt;
    return "image \"" + m_image->name() + "\"";
}

void ImageView::decodeStoryboardProperties(StoryboardDecoder& decoder)
{
    View::decodeStoryboardProperties(decoder);
    // Only a present key changes the image, so an absent key keeps the current one.
    if (decoder.has("image"))
        setImage(decoder.image("image"));
}

}
