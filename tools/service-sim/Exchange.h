#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace servicesim {

using Json = nlohmann::ordered_json;
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

bool equalsIgnoringCase(std::string_view a, std::string_view b);

// A request as it arrived: what the simulator records and what a route's handler reads.
struct Request {
    std::string method;
    // The request target as sent ("/api/v1/cards?x=1").
    std::string target;
    // The path as sent (escapes kept) and its segments decoded.
    std::string path;
    std::vector<std::string> segments;
    // The query without "?" as sent, and its items decoded (in order).
    std::optional<std::string> query;
    std::vector<std::pair<std::string, std::string>> queryItems;
    HeaderFields headers;
    std::string body;

    // Filled for the handler: the values of the route's ":name" segments, and the customer whose
    // token authorised the request (none for the app's default token).
    std::map<std::string, std::string> params;
    std::optional<long> customerId;

    std::optional<std::string> header(std::string_view name) const;
    // The body parsed as JSON; nothing when it is empty, not JSON (invalid UTF-8 included) or
    // nested deeper than the platform's bound.
    std::optional<Json> json() const;
    std::string param(const std::string& name) const;
};

using RecordedRequest = Request;

struct Response {
    unsigned status { 200 };
    // Empty: no Content-Type header.
    std::string contentType;
    std::string body;
    HeaderFields headers;

    static Response json(unsigned status, const Json& body);
    static Response text(unsigned status, std::string contentType, std::string body);
    static Response empty(unsigned status = 204);
    // {"error": message} as JSON, the back end's usual failure.
    static Response error(unsigned status, std::string_view message);
};

}
