#pragma once

#include "VideoFixture.h"

#include "PeerThreads.h"
#include "Upgrade.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace videotest {

// The answer to a connect: the session is connected as "me".
inline const std::string ConnectedAnswer = R"({"type":"connected","resumed":false,"connection":{"id":"me","data":"","creationTime":1700000000000},"resumeKey":"k1"})";

// A video service that says what the test tells it to, for the session's defences and limits.
// On a "connect" it sends `onConnect` (`onResume` when the connect resumes), then a binary
// message if asked, and then either goes on reading (answering pings and the close, as a
// WebSocket does by itself) or falls silent: it reads and writes nothing more, so no ping is
// answered and no close completes, though the socket stays open; or it breaks the link. On a "subscribe" it sends
// `onSubscribe`, with "$sub" replaced by the subscription id. One thread per connection, blocking
// calls; the session's endpoint is set to it.
class ScriptedServiceTest : public VideoTest {
protected:
    void SetUp() override
    {
        VideoTest::SetUp();
        simulator->addUpgradeHandler("/scripted", [this](tcp::socket socket, boost::beast::http::request<boost::beast::http::string_body> request) {
            auto connection = std::make_shared<std::pair<tcp::socket, boost::beast::http::request<boost::beast::http::string_body>>>(std::move(socket), std::move(request));
            m_peers.start([this, connection](size_t) { serve(std::move(connection->first), std::move(connection->second)); });
        });
        platform::video::setServiceEndpoint({ "127.0.0.1", simulator->port(), false, "/scripted" });
    }

    void TearDown() override
    {
        session.reset();
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_peers.joinAll();
        VideoTest::TearDown();
    }

    // Answers to a "connect" without "resume", and to one with it.
    std::vector<std::string> onConnect;
    std::vector<std::string> onResume;
    std::vector<std::string> onSubscribe;
    // A binary message after the answers.
    bool binaryAfterAnswer { false };
    // After its answers the service falls silent.
    bool silentAfterAnswer { false };
    // After its answers to a connect (not a resumption) the service breaks the link: its socket
    // ends without a close frame.
    bool breakAfterAnswer { false };

    std::atomic<unsigned> connectsReceived { 0 };
    std::atomic<unsigned> resumesReceived { 0 };
    std::atomic<unsigned> pingsReceived { 0 };

private:
    using tcp = boost::asio::ip::tcp;
    using WebSocket = boost::beast::websocket::stream<tcp::socket>;

    void serve(tcp::socket socket, boost::beast::http::request<boost::beast::http::string_body> request)
    {
        WebSocket ws(std::move(socket));
        ws.control_callback([this](boost::beast::websocket::frame_type kind, boost::beast::string_view) {
            if (kind == boost::beast::websocket::frame_type::ping) {
                ++pingsReceived;
                platform::dispatch::mainQueue().wake();
            }
        });
        boost::beast::error_code ec;
        ws.accept(request, ec);
        while (!ec) {
            boost::beast::flat_buffer buffer;
            ws.read(buffer, ec);
            if (ec)
                break;
            auto message = Json::parse(boost::beast::buffers_to_string(buffer.data()), nullptr, false);
            auto type = message.value("type", "");
            if (type == "subscribe") {
                answerSubscription(ws, message.value("subscriptionId", ""), ec);
                continue;
            }
            if (type != "connect")
                continue;
            bool resume = message.contains("resume");
            for (auto& answer : resume ? onResume : onConnect)
                write(ws, answer, ec);
            if (binaryAfterAnswer) {
                ws.binary(true);
                ws.write(boost::asio::buffer(std::string(R"({"type":"signal","signalType":"binary","data":"","from":null})")), ec);
                write(ws, R"({"type":"signal","signalType":"after","data":"","from":null})", ec);
            }
            // Counted once the answers are out. What follows is read before the count: a test that
            // has seen the count may set up its next case.
            bool silent = silentAfterAnswer;
            bool breakLink = breakAfterAnswer && !resume;
            ++(resume ? resumesReceived : connectsReceived);
            platform::dispatch::mainQueue().wake();
            if (breakLink) {
                ws.next_layer().shutdown(tcp::socket::shutdown_send, ec);
                return;
            }
            if (silent) {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stopping; });
                return;
            }
        }
    }

    void answerSubscription(WebSocket& ws, const std::string& subscriptionId, boost::beast::error_code& ec)
    {
        for (auto answer : onSubscribe) {
            for (auto at = answer.find("$sub"); at != std::string::npos; at = answer.find("$sub"))
                answer.replace(at, 4, subscriptionId);
            write(ws, answer, ec);
            if (ec)
                return;
        }
    }

    static void write(WebSocket& ws, const std::string& text, boost::beast::error_code& ec)
    {
        ws.text(true);
        ws.write(boost::asio::buffer(text), ec);
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping { false };
    testsupport::PeerThreads m_peers;
};

}
