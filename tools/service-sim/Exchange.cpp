#include "Exchange.h"

#include "Platform/foundation/JsonParsing.h"

#include <algorithm>
#include <cctype>

namespace servicesim {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

std::optional<std::string> Request::header(std::string_view name) const
{
    for (auto& [field, value] : headers) {
        if (equalsIgnoringCase(field, name))
            return value;
    }
    return std::nullopt;
}

std::optional<Json> Request::json() const
{
    if (body.empty())
        return std::nullopt;
    return platform::foundation::parseJson(body);
}

std::string Request::param(const std::string& name) const
{
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

Response Response::json(unsigned status, const Json& body)
{
    // Requests are checked for UTF-8 where routes read text; should a byte that is not UTF-8
    // still reach an answer, it is written as U+FFFD rather than failing the request.
    return Response { status, "application/json; charset=utf-8", body.dump(-1, ' ', false, Json::error_handler_t::replace), {} };
}

Response Response::text(unsigned status, std::string contentType, std::string body)
{
    return Response { status, std::move(contentType), std::move(body), {} };
}

Response Response::empty(unsigned status)
{
    return Response { status, "", "", {} };
}

Response Response::error(unsigned status, std::string_view message)
{
    return json(status, Json { { "error", message } });
}

}
