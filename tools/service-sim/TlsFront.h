#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace boost::asio {
class io_context;
}

namespace servicesim {

// The simulator's TLS side, as the TLS terminator in front of a hosted service: a listener of its
// own that takes TLS connections with the certificate it is given and carries each one's bytes,
// decrypted, to the simulator's plain port and back. Every service is so served over TLS as well
// (https, wss), and knows nothing of it. An end in good order on one side is passed on in good
// order (a close_notify becomes a TCP shutdown, and the other way round); a broken one is passed
// on as a dropped connection. It runs on the simulator's loop.
class TlsFront {
public:
    struct Settings {
        std::string certificateChainPem;
        std::string privateKeyPem;
        // Where the simulator's plain side listens.
        std::string backendAddress;
        unsigned short backendPort { 0 };
        // How long a client may take over its TLS handshake, and how long a closing connection
        // may take to answer the close before it is dropped.
        std::chrono::milliseconds handshakeTimeout { 10000 };
        std::chrono::milliseconds closeTimeout { 5000 };
    };

    // Listens on the address (port 0: any free port). Throws boost::system::system_error when the
    // certificate or key cannot be used or the address cannot be bound.
    TlsFront(boost::asio::io_context& io, Settings settings, const std::string& address, unsigned short port = 0);
    // The loop's thread, or the loop stopped: connections still open are dropped with it.
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    unsigned short port() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
