#pragma once

#include "Exchange.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace servicesim {

// Who may call a route, checked before its handler runs.
enum class Access {
    // No check at all; the handler decides (channel authorisation, payment tokens...).
    Open,
    // A known "white-labeling" header and either the app's default token or a customer's token.
    App,
    // A known "white-labeling" header and a customer's token.
    Customer,
};

using Handler = std::function<Response(Request&)>;

struct Route {
    std::string method;
    std::string pattern;
    std::vector<std::string> segments;
    Access access { Access::Customer };
    Handler handler;
};

// Routes by method (exact) and path pattern: "/api/v1/customers/:id" matches any one segment in
// place of ":id". When several patterns match, the one with the most literal segments wins, so
// "customers/reset_password" goes before "customers/:id".
class Router {
public:
    void add(Route route);
    // A copy of the matching route with the ":name" values, or nothing.
    std::optional<std::pair<Route, std::map<std::string, std::string>>> match(const std::string& method, const std::vector<std::string>& segments) const;

    static std::vector<std::string> splitPattern(std::string_view pattern);
    static std::optional<std::map<std::string, std::string>> matchSegments(const std::vector<std::string>& pattern, const std::vector<std::string>& segments);

private:
    mutable std::mutex m_mutex;
    std::vector<Route> m_routes;
};

}
