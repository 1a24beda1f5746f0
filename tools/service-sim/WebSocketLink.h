#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace servicesim {

// The server's side of one WebSocket connection, for the simulator's WebSocket services. Beast's
// stream and its operations are compiled here once, not in every service that speaks WebSocket.
// It lives on the executor of the socket it was made from; every call is made there, and its
// completions run there too. The coroutines throw boost::system::system_error when the
// connection fails or ends; a read that ends with the peer's close frame fails as
// isOrderlyClose() tells.
class WebSocketLink {
public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Completion = std::function<void(boost::system::error_code)>;

    explicit WebSocketLink(boost::asio::ip::tcp::socket socket);
    ~WebSocketLink();
    WebSocketLink(const WebSocketLink&) = delete;
    WebSocketLink& operator=(const WebSocketLink&) = delete;

    boost::asio::any_io_executor executor() const;

    // Completes the handshake that `request` opened, with the timeouts suggested for a server;
    // a message longer than `readLimit` bytes ends the connection (close code 1009).
    boost::asio::awaitable<void> accept(const Request& request, std::size_t readLimit);
    // Answers the upgrade `request` with "503 Service unavailable" instead (the connection is
    // then the caller's to drop).
    boost::asio::awaitable<void> refuse(const Request& request);

    // The next message, whole.
    boost::asio::awaitable<std::string> read();
    // Writes `text` as one text message; `text` must stay as it is until `done` runs. One write
    // at a time.
    void write(std::string_view text, Completion done);
    // Sends a close frame with the code and reason (of at most 123 bytes); `done` runs when the
    // closing handshake has ended.
    void close(int code, const std::string& reason, Completion done);
    // Shuts the TCP connection down and closes it at once, without a close frame: what is under
    // way ends with an error.
    void drop();

    // Whether a read failed because the peer closed the connection with a close frame.
    static bool isOrderlyClose(const boost::system::error_code& error);
    // The code of the peer's close frame (1005 for one without a code); 0 before one has come.
    int peerCloseCode() const;

private:
    struct Stream;
    std::unique_ptr<Stream> m_stream;
    // How the last read failed.
    boost::system::error_code m_closedBy;
};

}
