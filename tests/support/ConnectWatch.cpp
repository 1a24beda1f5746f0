#include "ConnectWatch.h"

#include <arpa/inet.h>
#include <cerrno>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace {

std::mutex& attemptsMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<std::string, size_t, std::less<>>& attempts()
{
    static auto* map = new std::map<std::string, size_t, std::less<>>;
    return *map;
}

// Counts the attempt; true for an address in 192.0.2.0/24.
bool record(const sockaddr* address)
{
    if (!address)
        return false;
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    else
        return false;
    {
        std::lock_guard lock(attemptsMutex());
        ++attempts()[text];
    }
    return std::string_view(text).starts_with("192.0.2.");
}

}

// Linked into the test program, this connect() stands before the C library's for every library the
// program loads; it notes the address and hands the call on, but for the documentation range.
extern "C" int connect(int socket, const sockaddr* address, socklen_t length)
{
    using Connect = int (*)(int, const sockaddr*, socklen_t);
    static auto next = reinterpret_cast<Connect>(::dlsym(RTLD_NEXT, "connect"));
    if (record(address)) {
        errno = ENETUNREACH;
        return -1;
    }
    return next(socket, address, length);
}

namespace testsupport {

size_t connectAttemptsTo(std::string_view address)
{
    std::lock_guard lock(attemptsMutex());
    auto found = attempts().find(address);
    return found == attempts().end() ? 0 : found->second;
}

}
