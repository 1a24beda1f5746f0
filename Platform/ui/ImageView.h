#pragma once

#include "Platform/ui/View.h"

namespace platform::ui {

class Image;

// Shows an image. Image views take no touches unless told to.
class ImageView : public View {
    ZUMI_UI_OBJECT(ImageView, View)
public:
    ImageView();
    explicit ImageView(std::shared_ptr<Image> image);

    std::shared_ptr<Image> image() const { return m_image; }
    virtual void setImage(std::shared_ptr<Image> image) { m_image = std::move(image); }

    std::optional<std::string> snapshotText() const override;
    void decodeStoryboardProperties(StoryboardDecoder&) override;

private:
    std::shared_ptr<Image> m_image;
};

}
