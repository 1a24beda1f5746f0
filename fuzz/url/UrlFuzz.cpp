// URLs and their query items: the first line is a URL, the second a path component to append
// (and a reference to read from the URL, as a redirect's target).

#include "FuzzSupport.h"

#include "Platform/net/URL.h"

#include <cstdlib>

using platform::net::QueryItem;
using platform::net::URL;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto lines = fuzzsupport::lines(fuzzsupport::bytes(data, size));
    if (lines.empty())
        return 0;
    std::string component = lines.size() > 1 ? lines[1] : std::string();

    // A path segment decodes back to what was encoded.
    if (platform::net::percentDecode(platform::net::percentEncodePathSegment(component)) != component)
        std::abort();

    auto url = URL::withString(lines[0]);
    if (!url)
        return 0;
    // A URL reads back as itself, and every URL made from it reads back, with the same host: each
    // is parsed again when it is sent or changed. (A path made with ".." reads back without it.)
    auto again = URL::withString(url->absoluteString());
    if (!again || *again != *url || again->host() != url->host())
        std::abort();
    auto readsBack = [&](const URL& made) {
        auto read = URL::withString(made.absoluteString());
        return read && read->host() == made.host();
    };
    url->scheme();
    url->port();
    url->path();
    auto items = url->queryItems();
    if (!readsBack(url->appendingPathComponent(component)) || !readsBack(url->settingPath(component)))
        std::abort();
    if (auto redirected = url->resolving(component); redirected && !readsBack(*redirected))
        std::abort();

    // Items written as a query read back the same; an item with an empty name and no value is
    // an empty piece, which a query cannot keep on its own.
    std::erase_if(items, [](const QueryItem& item) { return item.name.empty() && !item.value; });
    items.push_back({ component, component });
    auto rewritten = url->settingQueryItems(items);
    if (rewritten.queryItems() != items || !readsBack(rewritten))
        std::abort();
    return 0;
}
