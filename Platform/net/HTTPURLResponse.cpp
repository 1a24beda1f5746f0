/*
 * Keeps an HTTP response head as raw text and reads fields from it on demand. A single lookup
 * scans the text each time, the full field list is parsed once and then cached, and the media type
 * comes from Content-Type when the response is built.
 */
#include "Platform/net/HTTPURLResponse.h"

#include "Platform/foundation/Text.h"

namespace platform::net {

namespace {

// Calls `each(name, value)` for every "Name: value" line of the head, both trimmed, in order,
// until it returns true; lines without a colon are skipped.
template<typename Each>
void forEachField(std::string_view head, Each&& each)
{
    while (!head.empty()) {
        auto end = head.find('\n');
        std::string_view line = head.substr(0, end);
        // The last line may have no line break; it then takes the rest of the head.
        head.remove_prefix(end == std::string_view::npos ? head.size() : end + 1);
        auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        // A true result from each stops the scan, which is how a lookup ends at its first match.
        if (each(foundation::trimmedView(line.substr(0, colon)), foundation::trimmedView(line.substr(colon + 1))))
            return;
    }
}

std::optional<std::string_view> fieldIn(std::string_view head, std::string_view field)
{
    std::optional<std::string_view> found;
    forEachField(head, [&](std::string_view name, std::string_view value) {
        if (!foundation::equalsIgnoringAsciiCase(name, field))
            return false;
        found = value;
        return true;
    });
    return found;
}

std::optional<std::string> mediaTypeOf(std::optional<std::string_view> contentType)
{
    if (!contentType)
        return std::nullopt;
    std::string_view type = *contentType;
    // Parameters after the first semicolon are dropped, so " Text/HTML ; charset=utf-8" gives
    // "text/html".
    type = foundation::trimmedView(type.substr(0, type.find(';')));
    if (type.empty())
        return std::nullopt;
    return foundation::asciiLowercased(type);
}

}

HTTPURLResponse::HTTPURLResponse(URL url, long statusCode, HeadLines head)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
    , m_head(std::move(head.text))
{
    // m_head has already been moved in at this point, so the view fieldIn returns points into the
    // stored text.
    m_mimeType = mediaTypeOf(fieldIn(m_head, "Content-Type"));
}

const std::vector<std::pair<std::string, std::string>>& HTTPURLResponse::allHeaderFields() const
{
    // The fields are parsed once, even if several threads ask at the same time. Repeated names are
    // all kept, in their order.
    std::call_once(m_fieldsRead, [this] {
        forEachField(m_head, [this](std::string_view name, std::string_view value) {
            m_fields.emplace_back(name, value);
            return false;
        });
    });
    return m_fields;
}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const
{
    auto value = fieldIn(m_head, field);
    return value ? std::optional<std::string>(*value) : std::nullopt;
}

}
