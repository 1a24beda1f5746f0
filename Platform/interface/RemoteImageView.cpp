/*
 * Loads images by URL through the shared image cache and decodes each URL's bytes once for all
 * views. SharedImages maps a URL to the decoded image plus a weak reference to the cache's bytes.
 * When the cache no longer holds those same bytes, the image is rebuilt or dropped.
 * setImageWithURL first checks this table; otherwise it shows the placeholder and starts a cache
 * load whose result is decoded and applied on the main queue.
 */
#include "Platform/interface/RemoteImageView.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/interface/Testing.h"
#include "Platform/net/ImageCache.h"
#include "Platform/ui/ClassRegistry.h"

#include <map>
#include <mutex>

namespace platform::interface {

ZUMI_UI_REGISTER(RemoteImageView)

namespace {

// The image made from the cached bytes of each URL, so that every view of a URL shows the same one.
class SharedImages {
public:
    static SharedImages& shared()
    {
        // Created once on first use and never destroyed. That first use also registers the
        // interface reset.
        static auto* images = [] {
            dispatch::registerSharedStateReset("interface", interface::resetForTesting);
            return new SharedImages;
        }();
        return *images;
    }

    // The image of the URL's cached bytes; null when none are cached or they are not an image.
    std::shared_ptr<ui::Image> imageForURL(const std::string& url)
    {
        // Read before the lock is taken, so the cache is never queried while the table's mutex is
        // held.
        auto bytes = net::ImageCache::shared().dataForURL(url);
        std::lock_guard lock(m_mutex);
        auto& entry = m_images[url];
        // The image is reused only while the cache still holds the very bytes object it was
        // decoded from. New or evicted bytes force a fresh decode or leave an empty entry.
        if (!bytes || entry.bytes.lock() != bytes) {
            entry = {};
            if (auto image = bytes ? ui::Image::withData(*bytes, url) : nullptr)
                entry = { bytes, std::move(image) };
        }
        return entry.image;
    }

    // Keeps the bytes when they are an image, and gives the image; null when they are not one.
    std::shared_ptr<ui::Image> remember(const std::string& url, std::string bytes)
    {
        auto image = ui::Image::withData(bytes, url);
        if (!image)
            return nullptr;
        net::ImageCache::shared().setData(url, std::move(bytes));
        std::lock_guard lock(m_mutex);
        // The bytes are read back from the cache, so the weak reference matches what imageForURL
        // will later compare against.
        m_images[url] = { net::ImageCache::shared().dataForURL(url), image };
        return image;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_images.clear();
    }

private:
    struct Entry {
        std::weak_ptr<const std::string> bytes;
        std::shared_ptr<ui::Image> image;
    };
    std::mutex m_mutex;
    std::map<std::string, Entry> m_images;
};

}

void RemoteImageView::resetForTesting()
{
    SharedImages::shared().clear();
}

void RemoteImageView::setImageWithURL(const std::string& url, std::shared_ptr<ui::Image> placeholder)
{
    // Set first, so a load that finishes for an earlier URL sees the mismatch and is ignored.
    m_url = url;
    if (auto cached = SharedImages::shared().imageForURL(url)) {
        m_loading = false;
        setImage(cached);
        return;
    }
    setImage(std::move(placeholder));
    m_loading = true;
    std::weak_ptr<RemoteImageView> weakSelf = sharedAs<RemoteImageView>();
    net::ImageCache::shared().load(url, [weakSelf, url](std::optional<std::string> bytes, foundation::OptionalError error) {
        dispatch::async([weakSelf, url, bytes = std::move(bytes), error]() mutable {
            std::shared_ptr<ui::Image> image;
            if (!error && bytes) {
                // Decoded and remembered even if this view is gone, so other views of the same URL
                // can find it.
                image = SharedImages::shared().remember(url, std::move(*bytes));
                if (!image)
                    error = foundation::Error { foundation::URLErrorDomain, -1016, { { foundation::LocalizedDescriptionKey, "The data is not an image." } } };
            }
            auto self = weakSelf.lock();
            if (!self || self->m_url != url)
                return;
            self->m_loading = false;
            // On failure the image is left as it is, which keeps the placeholder.
            if (image)
                self->setImage(image);
            if (self->onLoad)
                self->onLoad(image, error);
        });
    });
}

}
