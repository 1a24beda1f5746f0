#pragma once

#include "Platform/foundation/Error.h"
#include "Platform/ui/Image.h"
#include "Platform/ui/ImageView.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::interface {

// Images loaded from URLs, kept for the life of the process and shared by every remote image view.
class RemoteImageCache {
public:
    static RemoteImageCache& shared();

    std::shared_ptr<ui::Image> imageForURL(const std::string& url) const;
    void setImage(const std::string& url, std::shared_ptr<ui::Image> image);
    size_t count() const;
    void removeAllImages();

private:
    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<ui::Image>> m_images;
};

// An image view that loads its image from a URL: a cached image shows at once; otherwise the
// placeholder shows while the image loads in the background, and the loaded image replaces it
// on the main queue (unless another URL was asked for meanwhile). A failed load keeps the
// placeholder.
class RemoteImageView : public ui::ImageView {
    ZUMI_UI_OBJECT(RemoteImageView, ui::ImageView)
public:
    // Fetches the bytes of a URL and calls back, on any thread, with them or an error.
    using Loader = std::function<void(const std::string& url, std::function<void(std::optional<std::string> bytes, foundation::OptionalError)>)>;

    void setImageWithURL(const std::string& url, std::shared_ptr<ui::Image> placeholder = nullptr);
    const std::optional<std::string>& imageURL() const { return m_url; }
    bool isLoading() const { return m_loading; }

    // Called on the main queue when a load ends: the image (nothing on failure) and the error.
    std::function<void(std::shared_ptr<ui::Image>, foundation::OptionalError)> on_load;

    // Loads the image at the URL into the shared cache, with no view and no completion; nothing
    // when it is cached already. A failed load is not reported.
    static void prefetchImageWithURL(const std::string& url);

    // The loader of every remote image view: the shared URL session unless replaced (tests).
    static void setLoader(Loader loader);
    static void resetForTesting();

private:
    std::optional<std::string> m_url;
    bool m_loading { false };
};

}
