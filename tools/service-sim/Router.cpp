/*
 * Splits route patterns and request paths into segments and matches them, ranking candidates so
 * the most literal match wins; add stores routes under a mutex and match copies the winner out
 * under the same lock.
 */
#include "Router.h"

namespace servicesim {

std::vector<std::string> Router::splitPattern(std::string_view pattern)
{
    std::vector<std::string> segments;
    size_t start = 0;
    // The loop runs once past the last slash to take a trailing segment; empty segments are
    // dropped, so "/a//b/" gives ["a", "b"] and "/" gives none.
    while (start <= pattern.size()) {
        size_t slash = pattern.find('/', start);
        if (slash == std::string_view::npos)
            slash = pattern.size();
        if (slash > start)
            segments.emplace_back(pattern.substr(start, slash - start));
        start = slash + 1;
    }
    return segments;
}

std::optional<std::map<std::string, std::string>> Router::matchSegments(const std::vector<std::string>& pattern, const std::vector<std::string>& segments)
{
    if (pattern.size() != segments.size())
        return std::nullopt;
    std::map<std::string, std::string> params;
    for (size_t i = 0; i < pattern.size(); ++i) {
        // A ":name" segment captures the path segment under the name without its colon; a name
        // used twice keeps the later segment.
        if (!pattern[i].empty() && pattern[i][0] == ':')
            params[pattern[i].substr(1)] = segments[i];
        else if (pattern[i] != segments[i])
            return std::nullopt;
    }
    return params;
}

void Router::add(Route route)
{
    route.segments = splitPattern(route.pattern);
    std::lock_guard lock(m_mutex);
    m_routes.push_back(std::move(route));
}

std::optional<std::pair<Route, std::map<std::string, std::string>>> Router::match(const std::string& method, const std::vector<std::string>& segments) const
{
    std::lock_guard lock(m_mutex);
    const Route* best = nullptr;
    std::map<std::string, std::string> bestParams;
    size_t bestLiterals = 0;
    for (auto& route : m_routes) {
        if (route.method != method)
            continue;
        auto params = matchSegments(route.segments, segments);
        if (!params)
            continue;
        // Literal segments are the ones not captured: "customers/reset_password" scores 2 against
        // 1 for "customers/:id". On a tie the route added first stays, since only a strictly
        // higher count replaces it.
        size_t literals = route.segments.size() - params->size();
        if (!best || literals > bestLiterals) {
            best = &route;
            bestParams = std::move(*params);
            bestLiterals = literals;
        }
    }
    if (!best)
        return std::nullopt;
    // The route is copied, so the caller can run its handler after the lock is released.
    return std::make_pair(*best, std::move(bestParams));
}

}
