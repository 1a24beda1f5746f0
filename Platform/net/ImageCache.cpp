/*
 * Keeps a process-wide byte cache keyed by URL, guarded by one mutex. Fetches go through a
 * replaceable loader, which by default is a GET on the shared URL session. prefetch links the two
 * by storing each successful fetch on the main queue.
 */
#include "Platform/net/ImageCache.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/net/URLSession.h"

namespace platform::net {

namespace {

void sessionLoader(const std::string& url, ImageCache::Completion done)
{
    auto parsed = URL::withString(url);
    if (!parsed) {
        // An unparsable URL fails at once, on the calling thread, with code -1000.
        std::move(done)(std::nullopt, foundation::Error { foundation::URLErrorDomain, -1000, { { foundation::LocalizedDescriptionKey, "unsupported URL" } } });
        return;
    }
    auto task = URLSession::shared().dataTaskWithRequest(URLRequest(*parsed),
        [done = std::move(done)](std::optional<Data> data, std::shared_ptr<const HTTPURLResponse> response, foundation::OptionalError error) mutable {
            if (error) {
                std::move(done)(std::nullopt, std::move(error));
                return;
            }
            long status = response ? response->statusCode() : 0;
            // A status of 300 or more becomes an error whose code is the status itself. With no
            // response the status counts as 0, and the data is delivered.
            if (status >= 300) {
                std::move(done)(std::nullopt, foundation::Error { foundation::URLErrorDomain, status, foundation::Json::object() });
                return;
            }
            std::move(done)(std::move(data), std::nullopt);
        });
    task->resume();
}

}

ImageCache& ImageCache::shared()
{
    // Created once and never deleted; on first use it registers its reset with the shared-state
    // resets.
    static auto* cache = [] {
        dispatch::registerSharedStateReset("ImageCache", [] { shared().resetForTesting(); });
        return new ImageCache;
    }();
    return *cache;
}

std::shared_ptr<const std::string> ImageCache::dataForURL(const std::string& url) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_data.find(url);
    // The shared pointer keeps the bytes alive for the caller even if the entry is later replaced
    // or removed.
    return it == m_data.end() ? nullptr : it->second;
}

void ImageCache::setData(const std::string& url, std::optional<std::string> bytes)
{
    std::lock_guard lock(m_mutex);
    if (bytes)
        m_data[url] = std::make_shared<const std::string>(std::move(*bytes));
    else
        m_data.erase(url);
}

size_t ImageCache::count() const
{
    std::lock_guard lock(m_mutex);
    return m_data.size();
}

void ImageCache::removeAll()
{
    std::lock_guard lock(m_mutex);
    m_data.clear();
}

void ImageCache::load(const std::string& url, Completion done) const
{
    Loader loader;
    {
        std::lock_guard lock(m_mutex);
        // The loader is copied under the lock and called outside it, so a loader that calls
        // straight back into the cache does not wait on the same mutex.
        loader = m_loader;
    }
    if (loader)
        loader(url, std::move(done));
    else
        sessionLoader(url, std::move(done));
}

void ImageCache::prefetch(const std::string& url)
{
    if (dataForURL(url))
        return;
    load(url, [this, url](std::optional<std::string> bytes, foundation::OptionalError error) {
        if (error || !bytes)
            return;
        // The store is posted to the main queue. Capturing this holds because the only instance is
        // never destroyed.
        dispatch::async([this, url, bytes = std::move(*bytes)]() mutable { setData(url, std::move(bytes)); });
    });
}

void ImageCache::setLoader(Loader loader)
{
    std::lock_guard lock(m_mutex);
    m_loader = std::move(loader);
}

void ImageCache::resetForTesting()
{
    setLoader(nullptr);
    removeAll();
}

}
