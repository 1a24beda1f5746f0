#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::net {

// One name=value pair of a URL's query. A missing value writes the name alone.
struct QueryItem {
    std::string name;
    std::optional<std::string> value;

    bool operator==(const QueryItem&) const = default;
};

// An absolute URL. Parsing, building and percent-encoding go through libcurl's URL API, so
// what is sent is what curl would send.
class URL {
public:
    // Nothing when the text is not an absolute URL with a scheme and a host, or when libcurl's
    // writing of it does not read back as the same URL.
    static std::optional<URL> withString(std::string_view text);

    const std::string& absoluteString() const { return m_text; }
    std::string scheme() const;
    // The host as libcurl connects to it (an IPv6 address in its brackets), kept from the parse.
    std::optional<std::string> host() const { return m_host; }
    std::optional<int> port() const;
    // The path as it travels, percent-escapes kept; "/" for a URL without one.
    std::string path() const;
    // The query without its "?", as it travels; nothing when the URL has none.
    std::optional<std::string> query() const;
    // The query split into items, names and values decoded.
    std::vector<QueryItem> queryItems() const;

    // The URL with `path` appended to its path: a "/" is put between the two unless the path
    // ends with one or `path` begins with one. `path` is not otherwise interpreted: a leading "/"
    // does not go back to the root, "?" and "#" stay part of the path, and every character that a
    // path cannot hold is percent-encoded (valid %XX escapes are kept as they are).
    URL appendingPathComponent(std::string_view path) const;
    // The URL that a reference names when read from this one, as libcurl reads a redirect's target
    // (absolute, or relative: "//host/x", "/x", "x", "?q"; what a URL cannot hold, spaces too,
    // percent-encoded). Nothing when it names no URL that withString() would give.
    std::optional<URL> resolving(std::string_view reference) const;
    // The URL with its path replaced (same encoding rule); query and fragment are kept.
    URL settingPath(std::string_view path) const;
    // The URL whose whole query is made of the items, in order, each name and value
    // percent-encoded; an empty list removes the query.
    URL settingQueryItems(const std::vector<QueryItem>& items) const;

    bool operator==(const URL& other) const { return m_text == other.m_text; }

private:
    URL(std::string text, std::string host) : m_text(std::move(text)), m_host(std::move(host)) {}
    std::string m_text;
    std::string m_host;
};

// A text made fit to travel as one path segment: everything except letters, digits and "-._~"
// is percent-encoded, "/" included, and a segment of dots alone is written as escapes, so an id
// can never add or climb path levels.
std::string percentEncodePathSegment(std::string_view segment);
// Decodes %XX escapes (a "+" stays a "+").
std::string percentDecode(std::string_view text);

}
