/*
 * Keeps header fields as an ordered list of name/value pairs; every lookup goes through find,
 * which returns the first field whose name matches ignoring ASCII case.
 */
#include "Platform/net/URLRequest.h"

#include "Platform/foundation/Text.h"

#include <algorithm>

namespace platform::net {

std::vector<std::pair<std::string, std::string>>::iterator URLRequest::find(std::string_view field)
{
    return std::find_if(m_headers.begin(), m_headers.end(), [&](auto& h) { return foundation::equalsIgnoringAsciiCase(h.first, field); });
}

std::vector<std::pair<std::string, std::string>>::const_iterator URLRequest::find(std::string_view field) const
{
    return std::find_if(m_headers.begin(), m_headers.end(), [&](auto& h) { return foundation::equalsIgnoringAsciiCase(h.first, field); });
}

void URLRequest::addValue(std::string_view value, std::string_view field)
{
    // The stored name keeps the case it was first given in; adding "b" to a field that holds "a"
    // gives "a,b", with no space after the comma.
    auto it = find(field);
    if (it == m_headers.end()) {
        m_headers.emplace_back(std::string(field), std::string(value));
        return;
    }
    it->second.append(",");
    it->second.append(value);
}

void URLRequest::setValue(std::optional<std::string_view> value, std::string_view field)
{
    auto it = find(field);
    // An absent value erases the field when it is present, and does nothing otherwise.
    if (!value) {
        if (it != m_headers.end())
            m_headers.erase(it);
        return;
    }
    if (it == m_headers.end())
        m_headers.emplace_back(std::string(field), std::string(*value));
    else
        it->second = std::string(*value);
}

std::optional<std::string> URLRequest::valueForHTTPHeaderField(std::string_view field) const
{
    // Returns a copy of the whole value, comma-joined if values were added to it.
    auto it = find(field);
    if (it == m_headers.end())
        return std::nullopt;
    return it->second;
}

}
