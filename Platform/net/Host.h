#pragma once

#include <string>

namespace platform::net {

// Whether a host name or address stands for this machine ("localhost", 127.0.0.0/8, ::1, with or
// without the brackets of a URL's IPv6 host).
bool isLoopbackHost(const std::string& host);

}
