#pragma once

#include "Platform/net/URL.h"

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

// The head of an HTTP answer: the final URL, the status and the header fields.
class HTTPURLResponse {
public:
    // The head's field lines as they arrived, each "Name: value" ending with its line break.
    struct HeadLines {
        std::string text;
    };

    HTTPURLResponse(URL url, long statusCode, HeadLines head);
    HTTPURLResponse(const HTTPURLResponse&) = delete;
    HTTPURLResponse& operator=(const HTTPURLResponse&) = delete;

    const URL& url() const { return m_url; }
    long statusCode() const { return m_statusCode; }
    // The fields in the order they arrived, names and values without surrounding white space; read
    // from the head's lines when first asked for.
    const std::vector<std::pair<std::string, std::string>>& allHeaderFields() const;
    // The first field of that name (any case), without surrounding white space.
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    // The media type of "Content-Type" in lower case, without its parameters ("application/json"
    // for "application/json; charset=utf-8"); nothing without that header.
    const std::optional<std::string>& mimeType() const { return m_mimeType; }

private:
    URL m_url;
    long m_statusCode { 0 };
    std::string m_head;
    std::optional<std::string> m_mimeType;
    mutable std::once_flag m_fieldsRead;
    mutable std::vector<std::pair<std::string, std::string>> m_fields;
};

}
