#include "BeyondLoopbackListener.h"

#include "KitTest.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace testsupport {

namespace {

// The length a request's head announces for its body (0 without one).
size_t announcedBodyLength(std::string head)
{
    // Lower-casing a copy lets the field name match in any case the client wrote it, and the
    // leading "\r\n" keeps the request line from matching.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto field = head.find("\r\ncontent-length:");
    // 17 is the length of "\r\ncontent-length:", so strtoul starts just after the colon and skips
    // the space: "Content-Length: 5" gives 5.
    return field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 17, nullptr, 10);
}

}

BeyondLoopbackListener::BeyondLoopbackListener()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address has port 0, so the kernel picks a free port, and getsockname() reads it
    // back.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        stopTest("no listener on 127.0.0.1");
    m_port = ntohs(address.sin_port);
    m_addresses = { "192.0.2.2", "::ffff:127.0.0.1" };
    m_thread = std::thread([this] { serve(); });
}

// shutdown() makes the blocked accept4() fail, so serve() returns and the join can end; the
// descriptor is closed only after that, once no thread uses it.
BeyondLoopbackListener::~BeyondLoopbackListener()
{
    ::shutdown(m_listener, SHUT_RDWR);
    m_thread.join();
    ::close(m_listener);
}

std::vector<std::string> BeyondLoopbackListener::roots() const
{
    std::vector<std::string> roots;
    for (auto& address : m_addresses) {
        bool v6 = address.find(':') != std::string::npos;
        roots.push_back("http://" + (v6 ? "[" + address + "]" : address) + ":" + std::to_string(m_port));
    }
    return roots;
}

size_t BeyondLoopbackListener::accepted() const
{
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

std::string BeyondLoopbackListener::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

void BeyondLoopbackListener::serve()
{
    for (;;) {
        int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return;
        {
            std::lock_guard lock(m_mutex);
            ++m_accepted;
        }
        // One request a connection; a client that sends nothing is let go after a while.
        timeval patience { 5, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        std::string request;
        char buffer[4096];
        for (;;) {
            auto end = request.find("\r\n\r\n");
            // Stops once the head and its announced body are in: a head ending at 40 with length 5
            // needs 49 bytes. A read that ends, fails or times out also stops it, and whatever
            // came is kept.
            if (end != std::string::npos && request.size() >= end + 4 + announcedBodyLength(request.substr(0, end)))
                break;
            auto got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                break;
            request.append(buffer, static_cast<size_t>(got));
        }
        {
            std::lock_guard lock(m_mutex);
            m_received += request;
        }
        std::string_view answer = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: close\r\n\r\ntaken";
        [[maybe_unused]] auto written = ::write(fd, answer.data(), answer.size());
        ::close(fd);
    }
}

}
