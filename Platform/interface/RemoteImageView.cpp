#include "Platform/interface/RemoteImageView.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/net/URLSession.h"

namespace platform::interface {

namespace {

void sessionLoader(const std::string& url, std::function<void(std::optional<std::string>, foundation::OptionalError)> done)
{
    auto parsed = net::URL::withString(url);
    if (!parsed) {
        done(std::nullopt, foundation::Error { foundation::URLErrorDomain, -1000, { { foundation::LocalizedDescriptionKey, "unsupported URL" } } });
        return;
    }
    auto task = net::URLSession::shared().dataTaskWithRequest(net::URLRequest(*parsed),
        [done = std::move(done)](std::optional<net::Data> data, std::shared_ptr<const net::HTTPURLResponse> response, foundation::OptionalError error) {
            if (error) {
                done(std::nullopt, error);
                return;
            }
            long status = response ? response->statusCode() : 0;
            if (status >= 300) {
                done(std::nullopt, foundation::Error { foundation::URLErrorDomain, status, foundation::Json::object() });
                return;
            }
            done(std::move(data), std::nullopt);
        });
    task->resume();
}

RemoteImageView::Loader& loader()
{
    static auto* current = new RemoteImageView::Loader(sessionLoader);
    return *current;
}

}

RemoteImageCache& RemoteImageCache::shared()
{
    static auto* cache = new RemoteImageCache;
    return *cache;
}

std::shared_ptr<ui::Image> RemoteImageCache::imageForURL(const std::string& url) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_images.find(url);
    return it == m_images.end() ? nullptr : it->second;
}

void RemoteImageCache::setImage(const std::string& url, std::shared_ptr<ui::Image> image)
{
    std::lock_guard lock(m_mutex);
    if (image)
        m_images[url] = std::move(image);
    else
        m_images.erase(url);
}

size_t RemoteImageCache::count() const
{
    std::lock_guard lock(m_mutex);
    return m_images.size();
}

void RemoteImageCache::removeAllImages()
{
    std::lock_guard lock(m_mutex);
    m_images.clear();
}

void RemoteImageView::setLoader(Loader newLoader)
{
    loader() = newLoader ? std::move(newLoader) : Loader(sessionLoader);
}

void RemoteImageView::resetForTesting()
{
    setLoader(nullptr);
    RemoteImageCache::shared().removeAllImages();
}

void RemoteImageView::prefetchImageWithURL(const std::string& url)
{
    if (RemoteImageCache::shared().imageForURL(url))
        return;
    loader()(url, [url](std::optional<std::string> bytes, foundation::OptionalError error) {
        if (error || !bytes)
            return;
        dispatch::async([url, bytes = std::move(*bytes)] {
            if (auto image = ui::Image::withData(bytes, url))
                RemoteImageCache::shared().setImage(url, image);
        });
    });
}

void RemoteImageView::setImageWithURL(const std::string& url, std::shared_ptr<ui::Image> placeholder)
{
    m_url = url;
    if (auto cached = RemoteImageCache::shared().imageForURL(url)) {
        m_loading = false;
        setImage(cached);
        return;
    }
    setImage(std::move(placeholder));
    m_loading = true;
    std::weak_ptr<RemoteImageView> weakSelf = sharedAs<RemoteImageView>();
    loader()(url, [weakSelf, url](std::optional<std::string> bytes, foundation::OptionalError error) {
        dispatch::async([weakSelf, url, bytes = std::move(bytes), error]() mutable {
            std::shared_ptr<ui::Image> image;
            if (!error && bytes) {
                image = ui::Image::withData(*bytes, url);
                if (image)
                    RemoteImageCache::shared().setImage(url, image);
                else
                    error = foundation::Error { foundation::URLErrorDomain, -1016, { { foundation::LocalizedDescriptionKey, "The data is not an image." } } };
            }
            auto self = weakSelf.lock();
            if (!self || self->m_url != url)
                return;
            self->m_loading = false;
            if (image)
                self->setImage(image);
            if (self->on_load)
                self->on_load(image, error);
        });
    });
}

}
