#include "Platform/net/HTTPURLResponse.h"

#include "Platform/net/URLRequest.h"

#include <algorithm>
#include <cctype>

namespace platform::net {

namespace {

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

std::optional<std::string> mediaTypeOf(const std::optional<std::string>& contentType)
{
    if (!contentType)
        return std::nullopt;
    std::string_view type = *contentType;
    type = trim(type.substr(0, type.find(';')));
    if (type.empty())
        return std::nullopt;
    std::string lower(type);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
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
        if (equalsIgnoringCase(name, field))
            return value;
    }
    return std::nullopt;
}

}
