#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/foundation/Error.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::net {

// Pictures fetched by URL, kept as their bytes for the life of the process and shared by everyone
// who shows or preloads one: the remote image views of the interface, and the models that fetch a
// picture ahead of the screen that shows it. Safe from any thread.
class ImageCache {
public:
    using Completion = dispatch::OnceCallback<void(std::optional<std::string> bytes, foundation::OptionalError error)>;
    // Fetches the bytes of a URL and calls back once, on any thread, with them or an error.
    using Loader = std::function<void(const std::string& url, Completion done)>;

    static ImageCache& shared();

    // The bytes kept for the URL; null when none are.
    std::shared_ptr<const std::string> dataForURL(const std::string& url) const;
    void setData(const std::string& url, std::optional<std::string> bytes);
    size_t count() const;
    void removeAll();

    // Fetches the URL with the loader, without looking in the cache or filling it.
    void load(const std::string& url, Completion done) const;
    // Fetches the URL into the cache (on the main queue) unless it is there already; a failed
    // fetch is not reported.
    void prefetch(const std::string& url);

    // The loader: a GET on the shared URL session unless replaced (tests); null puts it back.
    void setLoader(Loader loader);
    // Forgets every picture and puts the loader back.
    void resetForTesting();

private:
    ImageCache() = default;

    mutable std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<const std::string>> m_data;
    Loader m_loader;
};

}
