#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// A plain-http listener on every address of this machine, reached by addresses that the kit counts
// as beyond this machine: its own non-loopback addresses (192.0.2.2 on a machine that has it) and
// loopback written as an IPv4-mapped IPv6 address ([::ffff:127.0.0.1]). Where a request that must
// not leave the machine in the clear would land: it answers each request with 200 "taken" and
// keeps what it received, so a test sees whether anything reached it.
class BeyondLoopbackListener {
public:
    BeyondLoopbackListener();
    ~BeyondLoopbackListener();
    BeyondLoopbackListener(const BeyondLoopbackListener&) = delete;
    BeyondLoopbackListener& operator=(const BeyondLoopbackListener&) = delete;

    // "http://<address>:<port>" for each way in, the IPv4-mapped loopback last.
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
