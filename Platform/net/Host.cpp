/*
 * Judges hosts by parsing them as address literals with inet_pton, never by a name lookup.
 */
#include "Platform/net/Host.h"

#include <arpa/inet.h>

namespace platform::net {

bool isLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    in_addr v4 {};
    // Any address whose first octet is 127 counts, such as 127.0.0.2.
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    std::string bare = host;
    // Brackets are stripped only when both are present, so "[::1]" is checked as "::1".
    if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    in6_addr v6 {};
    if (::inet_pton(AF_INET6, bare.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

bool isSecureOrLoopback(const URL& url)
{
    auto scheme = url.scheme();
    if (scheme == "https")
        return true;
    auto host = url.host();
    return scheme == "http" && host && isLoopbackHost(*host);
}

}
