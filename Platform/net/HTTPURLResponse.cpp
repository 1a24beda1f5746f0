#include "Platform/net/HTTPURLResponse.h"

#include "Platform/foundation/Text.h"
#include "Platform/net/URLRequest.h"

namespace platform::net {

namespace {

std::optional<std::string> mediaTypeOf(const std::optional<std::string>& contentType)
{
    if (!contentType)
        return std::nullopt;
    std::string_view type = *contentType;
    type = foundation::trimmedView(type.substr(0, type.find(';')));
    if (type.empty())
        return std::nullopt;
    return foundation::asciiLowercased(type);
}

}

HTTPURLResponse::HTTPURLResponse(URL url, long statusCode, std::vector<std::pair<std::string, std::string>> headers)
    : m_url(std::move(url))
    , m_statusCode(statusCode)
    , m_headers(std::move(headers))
{
    m_mimeType = mediaTypeOf(valueForHTTPHeaderField("Content-Type"));
}

std::optional<std::string> HTTPURLResponse::valueForHTTPHeaderField(std::string_view field) const
{
    for (auto& [name, value] : m_headers) {
        if (foundation::equalsIgnoringAsciiCase(name, field))
            return value;
    }
    return std::nullopt;
}

}
