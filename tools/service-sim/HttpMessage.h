#pragma once

#include "Exchange.h"

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace servicesim {

// The request as the routes see it: the target split into path, segments and query, the headers
// in order, the body. Only sources that read HTTP messages themselves include this header (and
// so Beast).
Request requestFrom(const boost::beast::http::request<boost::beast::http::string_body>& message);

}
