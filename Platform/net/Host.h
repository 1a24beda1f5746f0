#pragma once

#include "Platform/net/URL.h"

#include <string>

namespace platform::net {

// Whether a host name or address stands for this machine ("localhost", 127.0.0.0/8, ::1, with or
// without the brackets of a URL's IPv6 host).
bool isLoopbackHost(const std::string& host);

// Whether what is sent to the URL stays out of the clear: "https" to any host, plain "http" only to
// this machine. Every other scheme is refused too.
bool isSecureOrLoopback(const URL& url);

}
