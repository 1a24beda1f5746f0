#pragma once

#include "Exchange.h"
#include "Fault.h"
#include "Router.h"
#include "Store.h"

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace boost::asio {
class io_context;
}

namespace servicesim {

class RealtimeService;
class VideoService;
// Defined in Upgrade.h, with the Asio and Beast types it hands over.
class UpgradeHandler;

// The sample settings' default token: what the app sends before any customer has signed in.
inline constexpr const char* SampleDefaultToken = "5b1e0c9a-7d3f-4e2a-9c8b-6f4d2e1a0b3c";

struct Options {
    // Where the REST API lives; the settings' base URL is rootUrl() + apiPrefix.
    std::string apiPrefix { "/api/v1" };
    // The token that the app may send for what needs no customer.
    std::string defaultToken { SampleDefaultToken };
    // The partners whose "white-labeling" the back end knows; empty: any non-empty value.
    std::set<std::string> whiteLabels;
    // How many requests the record keeps (the latest).
    size_t requestRecordLimit { 1000 };
    // How long a request (or a WebSocket upgrade) may take to arrive whole, counted from when the
    // server starts reading it; a kept-alive connection idle for as long is closed too.
    std::chrono::milliseconds requestReadTimeout { 10000 };
    // Serves TLS as well, on a port of its own (tlsPort()), with this certificate chain and private
    // key (PEM): every service, as https and wss, as the TLS terminator in front of a hosted
    // service does. Plain text stays on port().
    struct Tls {
        std::string certificateChainPem;
        std::string privateKeyPem;
    };
    std::optional<Tls> tls;
};

// The service's back end on loopback: an HTTP server on a thread of its own serving the REST API
// from an in-memory store, with per-endpoint faults and a record of every request.
//
// Patterns: a pattern without a leading "/" is under the API prefix ("cards/:id"); one with a
// leading "/" is from the root ("/pusher/auth").
class ServiceSimulator {
public:
    explicit ServiceSimulator(Options options = {});
    ~ServiceSimulator();
    ServiceSimulator(const ServiceSimulator&) = delete;
    ServiceSimulator& operator=(const ServiceSimulator&) = delete;

    // Listens on the address and port (0: any free port) and serves until stop().
    void start(unsigned short port = 0, const std::string& address = "127.0.0.1");
    void stop();
    bool isRunning() const;

    unsigned short port() const;
    // The TLS port (Options::tls); 0 without TLS.
    unsigned short tlsPort() const;
    // "http://127.0.0.1:<port>"
    std::string rootUrl() const;
    // rootUrl() + the API prefix: the settings' base URL.
    std::string baseUrl() const;
    const Options& options() const { return m_options; }
    std::string fullPattern(std::string_view pattern) const;

    Store& store() { return m_store; }
    // The realtime side: the WebSocket server at "/app/:key", "/pusher/auth" and the scripted doctor.
    RealtimeService& realtime() { return *m_realtime; }
    // The video side: sessions and tokens for call transactions, the signalling WebSocket at
    // "/video/v1", media packets.
    VideoService& video() { return *m_video; }

    // Adds a route; a later route with the same method and pattern does not replace an earlier
    // one, so register each once.
    void addRoute(const std::string& method, std::string_view pattern, Access access, Handler handler);
    // Takes over the connections whose upgrade request is for the pattern (see Upgrade.h).
    void addUpgradeHandler(std::string_view pattern, UpgradeHandler handler);

    // Faults, one per method and pattern (a new one replaces the old).
    void setFault(const std::string& method, std::string_view pattern, Fault fault);
    void clearFault(const std::string& method, std::string_view pattern);
    void clearFaults();

    // The requests received, in order of arrival (also those refused or faulted): the latest
    // `Options::requestRecordLimit` of them.
    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const std::string& method, std::string_view pattern) const;
    std::optional<RecordedRequest> lastRequest(const std::string& method, std::string_view pattern) const;
    size_t requestCount() const;
    void clearRequests();

    // The server's event loop, for components that run beside the REST side (timers, sockets of
    // their own). Valid while the simulator runs.
    boost::asio::io_context& ioContext();
    // Runs `fn` on the server's thread and waits for it; at once when called there or while the
    // simulator is stopped.
    void runOnServerThread(const std::function<void()>& fn);
    // Runs `fn` on the server's thread after `delay` (at the next turn for none); nothing while
    // the simulator is stopped.
    void runAfter(std::chrono::milliseconds delay, std::function<void()> fn);

    // Called on the server's thread after each request it takes in (once a held one waits) and
    // answers, each realtime or video message it takes in, each of their connections that ends,
    // and each delayed step it runs, so that a test waiting on what the server holds looks
    // again. Set before start().
    void setActivityObserver(std::function<void()> observer) { m_activityObserver = std::move(observer); }
    void noteActivity() const
    {
        if (m_activityObserver)
            m_activityObserver();
    }

    // The check that a route's access asks for: the customer id for a customer's token, or the
    // answer to refuse with.
    struct Authorisation {
        std::optional<Response> refusal;
        std::optional<long> customerId;
    };
    Authorisation authorise(const Request& request, Access access);
    // The token of an "Authorization" value "Token token=..." (quotes allowed), or nothing.
    static std::optional<std::string> tokenFrom(std::string_view authorization);

    // Used by the connections (server thread).
    Request recordRequest(Request request);
    std::optional<Fault> takeFault(const Request& request);
    Response answer(Request& request);
    std::shared_ptr<const UpgradeHandler> upgradeHandlerFor(const std::vector<std::string>& segments) const;

private:
    // The server: its loop, its listening socket and its thread (Asio, kept out of this header).
    struct Server;

    Options m_options;
    Store m_store;
    Router m_router;
    // The video service before the realtime side, whose scripted doctors use it.
    std::unique_ptr<VideoService> m_video;
    std::unique_ptr<RealtimeService> m_realtime;

    mutable std::mutex m_mutex;
    std::deque<RecordedRequest> m_requests;
    size_t m_requestBytes { 0 };
    struct FaultEntry {
        std::string method;
        std::vector<std::string> segments;
        Fault fault;
    };
    std::vector<FaultEntry> m_faults;
    std::vector<std::pair<std::vector<std::string>, std::shared_ptr<const UpgradeHandler>>> m_upgradeHandlers;

    std::function<void()> m_activityObserver;
    std::unique_ptr<Server> m_server;
    unsigned short m_port { 0 };
    unsigned short m_tlsPort { 0 };
};

}
