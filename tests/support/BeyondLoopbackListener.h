#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Where a request that must not leave the machine in the clear would go, by two addresses that the
// kit counts as beyond this machine: 192.0.2.2, a documentation address where nothing listens
// (the connect() watch counts every attempt to it and refuses it, so nothing leaves the machine),
// and loopback written as an IPv4-mapped IPv6 address ([::ffff:127.0.0.1]), which reaches a
// plain-http listener on 127.0.0.1. The listener answers each request with 200 "taken" and keeps
// what it received, so a test sees whether anything reached it.
class BeyondLoopbackListener {
public:
    BeyondLoopbackListener();
    ~BeyondLoopbackListener();
    BeyondLoopbackListener(const BeyondLoopbackListener&) = delete;
    BeyondLoopbackListener& operator=(const BeyondLoopbackListener&) = delete;

    // "http://<address>:<port>" for each address, the documentation address first.
    std::vector<std::string> roots() const;
    // "http://127.0.0.1:<port>": the same listener by a loopback address, which plain http may reach.
    std::string loopbackRoot() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // The addresses of roots() as the connect() watch writes them ("192.0.2.2", "::ffff:127.0.0.1").
    std::vector<std::string> addresses() const { return m_addresses; }

    size_t accepted() const;
    // Everything the connections brought, in order.
    std::string received() const;

private:
    void serve();

    int m_listener { -1 };
    unsigned short m_port { 0 };
    std::vector<std::string> m_addresses;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    size_t m_accepted { 0 };
    std::string m_received;
};

}
