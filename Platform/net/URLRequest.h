#pragma once

#include "Platform/dispatch/Clock.h"
#include "Platform/net/URL.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::net {

// An HTTP request as the kit builds it: URL, method, header fields in the order they were first
// given, optional body. Header names compare without regard to case, as HTTP says.
class URLRequest {
public:
    // The platform's default: a request that sees no byte for 60 s fails.
    static constexpr dispatch::Duration defaultTimeoutInterval = std::chrono::seconds(60);

    explicit URLRequest(URL url) : m_url(std::move(url)) {}

    const URL& url() const { return m_url; }
    void setURL(URL url) { m_url = std::move(url); }

    // "GET" until set; sent exactly as given.
    const std::string& httpMethod() const { return m_method; }
    void setHTTPMethod(std::string method) { m_method = std::move(method); }

    // Adds a value: a field that already has one gets a comma and the new value appended; a new
    // field goes after the others.
    void addValue(std::string_view value, std::string_view field);
    // Sets a value in place of any earlier one (the field keeps its position); nothing removes
    // the field.
    void setValue(std::optional<std::string_view> value, std::string_view field);
    std::optional<std::string> valueForHTTPHeaderField(std::string_view field) const;
    const std::vector<std::pair<std::string, std::string>>& allHTTPHeaderFields() const { return m_headers; }

    const std::optional<std::string>& httpBody() const { return m_body; }
    void setHTTPBody(std::optional<std::string> body) { m_body = std::move(body); }

    dispatch::Duration timeoutInterval() const { return m_timeout; }
    void setTimeoutInterval(dispatch::Duration timeout) { m_timeout = timeout; }

private:
    std::vector<std::pair<std::string, std::string>>::iterator find(std::string_view field);
    std::vector<std::pair<std::string, std::string>>::const_iterator find(std::string_view field) const;

    URL m_url;
    std::string m_method { "GET" };
    std::vector<std::pair<std::string, std::string>> m_headers;
    std::optional<std::string> m_body;
    dispatch::Duration m_timeout { defaultTimeoutInterval };
};

}
