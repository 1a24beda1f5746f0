#pragma once

#include "Platform/foundation/Error.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::interface {

// An image view that loads its image from a URL through the shared image cache
// (platform::net::ImageCache): a cached image shows at once; otherwise the placeholder shows while
// the image loads in the background, and the loaded image replaces it on the main queue (unless
// another URL was asked for meanwhile). A failed load keeps the placeholder. Views that show the
// same URL share one image.
class RemoteImageView : public ui::ImageView {
    ZUMI_UI_OBJECT(RemoteImageView, ui::ImageView)
public:
    void setImageWithURL(const std::string& url, std::shared_ptr<ui::Image> placeholder = nullptr);
    const std::optional<std::string>& imageURL() const { return m_url; }
    bool isLoading() const { return m_loading; }

    // Called on the main queue when a load ends: the image (nothing on failure) and the error.
    std::function<void(std::shared_ptr<ui::Image>, foundation::OptionalError)> onLoad;

    // Forgets the images the views share (the bytes stay in the image cache).
    static void resetForTesting();

private:
    std::optional<std::string> m_url;
    bool m_loading { false };
};

}
