#include "Platform/net/URL.h"

#include <cassert>
#include <curl/curl.h>
#include <memory>

namespace platform::net {

namespace {

struct UrlHandleDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

UrlHandle handleFor(const std::string& text)
{
    UrlHandle handle(curl_url());
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK)
        return nullptr;
    return handle;
}

std::optional<std::string> part(CURLU* handle, CURLUPart which, unsigned flags = 0)
{
    char* value = nullptr;
    if (curl_url_get(handle, which, &value, flags) != CURLUE_OK || !value)
        return std::nullopt;
    std::string text(value);
    curl_free(value);
    return text;
}

// The text of the URL parsed into `handle` with its path replaced; nothing when curl refuses it.
std::optional<std::string> textWithPath(CURLU* handle, std::string_view newPath);

// curl reads a length of 0 as "up to the NUL", which for a piece of a longer text is the rest of it.
std::string escape(std::string_view text)
{
    if (text.empty())
        return {};
    char* escaped = curl_easy_escape(nullptr, text.data(), static_cast<int>(text.size()));
    if (!escaped)
        return {};
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isEscapeAt(std::string_view text, size_t i)
{
    return text[i] == '%' && i + 2 < text.size() && isHexDigit(text[i + 1]) && isHexDigit(text[i + 2]);
}

// What RFC 3986 lets a path hold as it is: unreserved characters, sub-delimiters, ":", "@", "/".
bool isPathCharacter(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/':
        return true;
    default:
        return false;
    }
}

// Runs of characters that a path cannot hold go through curl's escaping; the rest, and escapes
// that are already well formed, stay as they are.
std::string encodePath(std::string_view path)
{
    std::string result;
    size_t i = 0;
    while (i < path.size()) {
        char c = path[i];
        if (isEscapeAt(path, i)) {
            result.append(path.substr(i, 3));
            i += 3;
            continue;
        }
        if (isPathCharacter(c)) {
            result.push_back(c);
            ++i;
            continue;
        }
        size_t end = i + 1;
        while (end < path.size() && !isPathCharacter(path[end]))
            ++end;
        // A "%" that starts a well-formed escape ends the run.
        for (size_t k = i + 1; k < end; ++k) {
            if (isEscapeAt(path, k)) {
                end = k;
                break;
            }
        }
        result += escape(path.substr(i, end - i));
        i = end;
    }
    return result;
}

std::optional<std::string> textWithPath(CURLU* handle, std::string_view newPath)
{
    std::string encoded = encodePath(newPath);
    if (encoded.empty() || encoded.front() != '/')
        encoded.insert(encoded.begin(), '/');
    if (curl_url_set(handle, CURLUPART_PATH, encoded.c_str(), 0) != CURLUE_OK)
        return std::nullopt;
    return part(handle, CURLUPART_URL);
}

}

std::optional<URL> URL::withString(std::string_view text)
{
    auto handle = handleFor(std::string(text));
    if (!handle || !part(handle.get(), CURLUPART_HOST))
        return std::nullopt;
    auto normalised = part(handle.get(), CURLUPART_URL);
    if (!normalised)
        return std::nullopt;
    // libcurl writes some URLs it accepts in a form it then refuses or reads otherwise ("%7F" in a
    // host comes out as the raw byte): the text is what every later step parses (sending it,
    // joining a path to it), so it must read back as itself.
    auto again = handleFor(*normalised);
    if (!again || part(again.get(), CURLUPART_URL) != normalised)
        return std::nullopt;
    // Read after the text, as libcurl reads the host it connects to (reading the text first
    // leaves an escaped host escaped: "h%25", not "h%").
    auto host = part(again.get(), CURLUPART_HOST);
    if (!host)
        return std::nullopt;
    return URL(std::move(*normalised), std::move(*host));
}

std::string URL::scheme() const
{
    // The text is curl's own writing of the URL, which begins with the scheme in lower case and
    // its ":": read there, not parsed again (a REST call asks twice).
    auto colon = m_text.find(':');
    return colon == std::string::npos ? std::string() : m_text.substr(0, colon);
}

std::optional<int> URL::port() const
{
    auto handle = handleFor(m_text);
    if (!handle)
        return std::nullopt;
    auto text = part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!text)
        return std::nullopt;
    return std::stoi(*text);
}

std::string URL::path() const
{
    auto handle = handleFor(m_text);
    return handle ? part(handle.get(), CURLUPART_PATH).value_or("/") : "/";
}

std::optional<std::string> URL::query() const
{
    auto handle = handleFor(m_text);
    return handle ? part(handle.get(), CURLUPART_QUERY) : std::nullopt;
}

std::vector<QueryItem> URL::queryItems() const
{
    std::vector<QueryItem> items;
    auto text = query();
    if (!text || text->empty())
        return items;
    std::string_view rest = *text;
    while (true) {
        auto amp = rest.find('&');
        auto piece = rest.substr(0, amp);
        auto eq = piece.find('=');
        if (eq == std::string_view::npos)
            items.push_back({ percentDecode(piece), std::nullopt });
        else
            items.push_back({ percentDecode(piece.substr(0, eq)), percentDecode(piece.substr(eq + 1)) });
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

URL URL::appendingPathComponent(std::string_view component) const
{
    // One parse for reading the path and writing the new one: a REST call makes one of these.
    auto handle = handleFor(m_text);
    assert(handle);
    std::string joined = part(handle.get(), CURLUPART_PATH).value_or("/");
    bool baseEndsWithSlash = !joined.empty() && joined.back() == '/';
    bool componentStartsWithSlash = !component.empty() && component.front() == '/';
    if (!baseEndsWithSlash && !componentStartsWithSlash)
        joined.push_back('/');
    joined.append(component);
    return URL(textWithPath(handle.get(), joined).value_or(m_text), m_host);
}

std::optional<URL> URL::resolving(std::string_view reference) const
{
    auto handle = handleFor(m_text);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(reference).c_str(), CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK)
        return std::nullopt;
    auto text = part(handle.get(), CURLUPART_URL);
    return text ? withString(*text) : std::nullopt;
}

URL URL::settingPath(std::string_view newPath) const
{
    auto handle = handleFor(m_text);
    assert(handle);
    return URL(textWithPath(handle.get(), newPath).value_or(m_text), m_host);
}

URL URL::settingQueryItems(const std::vector<QueryItem>& items) const
{
    auto handle = handleFor(m_text);
    assert(handle);
    curl_url_set(handle.get(), CURLUPART_QUERY, nullptr, 0);
    for (auto& item : items) {
        std::string piece = escape(item.name);
        if (item.value) {
            piece.push_back('=');
            piece.append(escape(*item.value));
        }
        curl_url_set(handle.get(), CURLUPART_QUERY, piece.c_str(), CURLU_APPENDQUERY);
    }
    return URL(part(handle.get(), CURLUPART_URL).value_or(m_text), m_host);
}

std::string percentEncodePathSegment(std::string_view segment)
{
    // "." and ".." would name this level or the one above; written as escapes they are plain text.
    if (segment == "." || segment == "..")
        return segment.size() == 1 ? "%2E" : "%2E%2E";
    return escape(segment);
}

std::string percentDecode(std::string_view text)
{
    if (text.empty())
        return {};
    int length = 0;
    char* decoded = curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length);
    if (!decoded)
        return std::string(text);
    std::string result(decoded, static_cast<size_t>(length));
    curl_free(decoded);
    return result;
}

}
