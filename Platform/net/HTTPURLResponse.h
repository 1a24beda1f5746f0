#pragma once

#include "Platform/net/URL.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::net {

// The head of an HTTP answer: the final URL, the status and the header fields.
class HTTPURLResponse {
public:
    HTTPURLResponse(URL url, long statusCode, std::vector<std::pair<std::string, std::string>> headers);

    const URL& url() const { return m_url; }
    long statusCode() const { return m_statusCode; }
    const std::vector<std::pair<std::string, std::string>>& allHeaderFields() const { return m_headers; }
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // The media type of "Content-Type" in lower case, without its parameters ("application/json"
    // for "application/json; charset=utf-8"); nothing without that header.
    const std::optional<std::string>& mimeType() const { return m_mimeType; }

private:
    URL m_url;
    long m_statusCode { 0 };
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::optional<std::string> m_mimeType;
};

}
