/*
 * Runs an HTTP server for the simulated back end on its own thread. Connection reads each request,
 * records it, takes any fault set for its endpoint, waits out the fault's hold or delay, then
 * answers with the fault's response or with answer(), which authorises and dispatches through the
 * Router. WebSocket upgrades whose path matches an upgrade handler are handed off with their
 * socket. Faults, upgrade handlers and the request record share m_mutex, as tests change and read
 * them from other threads while the server thread serves.
 */
#include "ServiceSimulator.h"

#include "HttpMessage.h"

#include "FormEncoding.h"
#include "RestRoutes.h"
#include "TlsFront.h"
#include "Upgrade.h"
#include "realtime/RealtimeService.h"
#include "video/VideoService.h"

#include "Platform/foundation/JsonParsing.h"

#include <boost/asio/io_context.hpp>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <future>
#include <thread>

#include <algorithm>

namespace servicesim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct ServiceSimulator::Server {
    // A concurrency hint of 1 for the single thread that runs the loop; declared before the
    // acceptor, so the context outlives it when the Server is destroyed.
    asio::io_context io { 1 };
    tcp::acceptor acceptor { io };
    std::unique_ptr<TlsFront> tlsFront;
    std::thread thread;
};

Request requestFrom(const http::request<http::string_body>& message)
{
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    // The target splits at its first "?": the path is everything before it, or all of it when
    // there is none.
    auto question = request.target.find('?');
    request.path = request.target.substr(0, question);
    for (auto& segment : Router::splitPattern(request.path))
        request.segments.push_back(percentDecode(segment));
    // A bare "?" gives an empty query with no items; without a "?" the query stays unset.
    if (question != std::string::npos) {
        request.query = request.target.substr(question + 1);
        request.queryItems = parseFormFields(*request.query);
    }
    // Headers keep Beast's order, repeated names included.
    for (auto& field : message)
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    request.body = message.body();
    return request;
}

namespace {

// One client connection: reads requests one after another and answers each.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, ServiceSimulator& simulator)
        : m_socket(std::move(socket))
        , m_timer(m_socket.get_executor())
        , m_readTimer(m_socket.get_executor())
        , m_simulator(simulator)
    {
    }

    void start() { read(); }

private:
    // A request (an upgrade too) that has not arrived whole when the read limit passes, or a kept
    // connection that sends nothing for as long, is closed.
    void read()
    {
        // The message is reset before each read while m_buffer is kept, so bytes of a pipelined
        // request already received stay for this read.
        m_message = {};
        m_readTimer.expires_after(m_simulator.options().requestReadTimeout);
        // The timer holds only a weak pointer, so it never keeps the connection alive; when it
        // fires, close() makes the pending read fail and onRead ends the connection.
        m_readTimer.async_wait([weak = weak_from_this()](beast::error_code error) {
            auto self = weak.lock();
            if (!error && self)
                self->close();
        });
        // The read handler holds a shared pointer, which keeps the connection alive while a
        // request is awaited.
        http::async_read(m_socket, m_buffer, m_message, [self = shared_from_this()](beast::error_code error, size_t) {
            self->onRead(error);
        });
    }

    void onRead(beast::error_code error)
    {
        // Cancelled here so the limit covers only waiting for a request, not answering it.
        m_readTimer.cancel();
        if (error) {
            close();
            return;
        }
        if (beast::websocket::is_upgrade(m_message)) {
            auto target = std::string(m_message.target());
            auto path = std::string_view(target).substr(0, target.find('?'));
            std::vector<std::string> segments;
            for (auto& segment : Router::splitPattern(path))
                segments.push_back(percentDecode(segment));
            // Only an upgrade whose path matches a handler is handed off; any other upgrade
            // request is answered as an ordinary request below.
            if (auto handler = m_simulator.upgradeHandlerFor(segments)) {
                // Recorded and noted before the socket and message move to the handler; with no
                // pending operation left holding it, this connection is released once onRead
                // returns.
                m_simulator.recordRequest(requestFrom(m_message));
                m_simulator.noteActivity();
                (*handler)(std::move(m_socket), std::move(m_message));
                return;
            }
        }
        m_request = m_simulator.recordRequest(requestFrom(m_message));
        // Taking the fault counts one use against its times limit.
        m_fault = m_simulator.takeFault(m_request);
        if (m_fault && m_fault->hold) {
            // Noted once the request waits on its hold, which a test may be looking for.
            holdThenAnswer();
            m_simulator.noteActivity();
            return;
        }
        m_simulator.noteActivity();
        answerAfterDelay();
    }

    // The connection waits on its timer, which the hold's release cancels from the server's
    // thread; the wait keeps the connection alive, and the loop drops it when the server stops.
    void holdThenAnswer()
    {
        // An expiry that never comes: only a cancel ends this wait, and its handler answers
        // whatever the error.
        m_timer.expires_at(asio::steady_timer::time_point::max());
        m_timer.async_wait([self = shared_from_this()](beast::error_code) {
            // Dropping the wake lets the hold's weak pointer expire, so waitingCount stops
            // counting this request.
            self->m_wake.reset();
            self->answerAfterDelay();
        });
        // The wake may run on any thread, as release() may be called from any, so it only posts
        // the cancel onto the connection's executor; its weak pointer keeps the hold from keeping
        // the connection alive.
        m_wake = std::make_shared<std::function<void()>>([executor = m_socket.get_executor(), weak = weak_from_this()] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock())
                    self->m_timer.cancel();
            });
        });
        // When the hold is released already, the wake runs at once and the answer follows as soon
        // as the posted cancel runs.
        m_fault->hold->wait(m_wake);
    }

    void answerAfterDelay()
    {
        if (m_fault && m_fault->delay.count() > 0) {
            m_timer.expires_after(m_fault->delay);
            m_timer.async_wait([self = shared_from_this()](beast::error_code waitError) {
                // An error here is a cancel, as when the server stops, and then no answer is sent.
                if (!waitError)
                    self->respond();
            });
            return;
        }
        respond();
    }

    void respond()
    {
        if (m_fault && m_fault->closeConnection) {
            close();
            return;
        }
        // A fault with a status replaces the route's answer; a fault with only a delay or a hold
        // still gets the route's answer, just later.
        Response answer = m_fault && m_fault->status ? m_fault->response() : m_simulator.answer(m_request);
        m_simulator.noteActivity();
        // The answer uses the request's HTTP version.
        auto response = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(answer.status), m_message.version());
        response->set(http::field::server, "service-sim");
        if (!answer.contentType.empty())
            response->set(http::field::content_type, answer.contentType);
        for (auto& [name, value] : answer.headers)
            response->set(name, value);
        // A 1xx, 204 or 304 answer carries no body (and Beast refuses to send one).
        bool bodyless = answer.status < 200 || answer.status == 204 || answer.status == 304;
        if (!bodyless)
            response->body() = std::move(answer.body);
        // Keep-alive follows the request, and prepare_payload sets the body length to match.
        response->keep_alive(m_message.keep_alive());
        response->prepare_payload();
        // The response is captured in the handler so it lives through the whole asynchronous
        // write; afterwards the connection either closes or reads the next request.
        http::async_write(m_socket, *response, [self = shared_from_this(), response](beast::error_code error, size_t) {
            if (error || !response->keep_alive()) {
                self->close();
                return;
            }
            self->read();
        });
    }

    void close()
    {
        beast::error_code ignored;
        // Errors are ignored, as the peer, a timeout or a fault may already have closed the
        // socket.
        m_socket.shutdown(tcp::socket::shutdown_both, ignored);
        m_socket.close(ignored);
    }

    tcp::socket m_socket;
    // Serves both the hold wait and the delay, which always come one after the other.
    asio::steady_timer m_timer;
    asio::steady_timer m_readTimer;
    // Owned here; the hold keeps only a weak pointer to it.
    std::shared_ptr<std::function<void()>> m_wake;
    beast::flat_buffer m_buffer;
    http::request<http::string_body> m_message;
    Request m_request;
    std::optional<Fault> m_fault;
    ServiceSimulator& m_simulator;
};

void accept(tcp::acceptor& acceptor, ServiceSimulator& simulator)
{
    acceptor.async_accept([&acceptor, &simulator](beast::error_code error, tcp::socket socket) {
        // A cancelled accept or a closed acceptor ends the loop; any other error drops only that
        // attempt and accepting goes on.
        if (error == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (!error) {
            // Nagle's algorithm is turned off so small answers go out at once.
            socket.set_option(tcp::no_delay(true));
            std::make_shared<Connection>(std::move(socket), simulator)->start();
        }
        accept(acceptor, simulator);
    });
}

}

ServiceSimulator::ServiceSimulator(Options options)
    : m_options(std::move(options))
{
    // The REST routes are registered before the video and realtime services are made, each of them
    // given this simulator.
    registerRestRoutes(*this);
    m_video = std::make_unique<VideoService>(*this);
    m_realtime = std::make_unique<RealtimeService>(*this);
}

ServiceSimulator::~ServiceSimulator()
{
    stop();
}

void ServiceSimulator::start(unsigned short port, const std::string& address)
{
    if (isRunning())
        return;
    // Running only once every door is open: a port or a certificate that fails leaves nothing
    // half started.
    auto server = std::make_unique<Server>();
    auto& acceptor = server->acceptor;
    // make_address and these acceptor calls throw on failure, before anything is stored in the
    // simulator.
    tcp::endpoint endpoint(asio::ip::make_address(address), port);
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    // Port 0 asks the system for a free port; the port it chose is read back here.
    auto plainPort = acceptor.local_endpoint().port();
    accept(acceptor, *this);
    if (m_options.tls) {
        TlsFront::Settings settings { m_options.tls->certificateChainPem, m_options.tls->privateKeyPem, address, plainPort };
        settings.handshakeTimeout = m_options.requestReadTimeout;
        server->tlsFront = std::make_unique<TlsFront>(server->io, std::move(settings), address);
    }
    m_port = plainPort;
    m_tlsPort = server->tlsFront ? server->tlsFront->port() : 0;
    // m_server is set before the thread starts, and the thread gets a raw pointer to the Server,
    // which stop() keeps alive until the thread has been joined.
    m_server = std::move(server);
    m_server->thread = std::thread([server = m_server.get()] { server->io.run(); });
}

void ServiceSimulator::stop()
{
    if (!m_server)
        return;
    // Stopping the loop and joining its thread first means nothing runs on the loop while the
    // acceptor is closed and the Server destroyed.
    m_server->io.stop();
    if (m_server->thread.joinable())
        m_server->thread.join();
    beast::error_code ignored;
    m_server->acceptor.close(ignored);
    // The acceptor goes before its loop (members are destroyed in reverse order); connections
    // still open close as the loop drops their handlers.
    m_server.reset();
    // port() keeps returning the last plain port after a stop.
    m_tlsPort = 0;
}

bool ServiceSimulator::isRunning() const
{
    return m_server != nullptr;
}

unsigned short ServiceSimulator::port() const
{
    return m_port;
}

unsigned short ServiceSimulator::tlsPort() const
{
    return m_tlsPort;
}

std::string ServiceSimulator::rootUrl() const
{
    // Always the loopback address, whatever address start() bound.
    return "http://127.0.0.1:" + std::to_string(m_port);
}

std::string ServiceSimulator::baseUrl() const
{
    return rootUrl() + m_options.apiPrefix;
}

std::string ServiceSimulator::fullPattern(std::string_view pattern) const
{
    // A pattern beginning with "/" counts from the root, any other from the API prefix: with a
    // prefix "/api/v1", "customers/:id" becomes "/api/v1/customers/:id".
    if (!pattern.empty() && pattern.front() == '/')
        return std::string(pattern);
    return m_options.apiPrefix + "/" + std::string(pattern);
}

asio::io_context& ServiceSimulator::ioContext()
{
    // Valid only while running, since m_server is null otherwise.
    return m_server->io;
}

void ServiceSimulator::runOnServerThread(const std::function<void()>& fn)
{
    // Runs inline when no loop runs or when already on it, because posting from the loop's own
    // thread and then waiting would block forever.
    if (!isRunning() || ioContext().get_executor().running_in_this_thread()) {
        fn();
        return;
    }
    std::promise<void> done;
    // The captured references stay valid because the caller blocks until the loop has run fn and
    // set the promise.
    asio::post(ioContext(), [&] {
        fn();
        done.set_value();
    });
    done.get_future().wait();
}

void ServiceSimulator::runAfter(std::chrono::milliseconds delay, std::function<void()> fn)
{
    // Without a running server the work is dropped, not run.
    if (!isRunning())
        return;
    // What runs later changes what the simulator holds, as a request does: it is noted too.
    if (delay.count() <= 0) {
        asio::post(ioContext(), [this, fn = std::move(fn)] {
            fn();
            noteActivity();
        });
        return;
    }
    auto timer = std::make_shared<asio::steady_timer>(ioContext(), delay);
    // The handler holds a shared pointer to its own timer, which keeps the timer alive until it
    // fires; a cancel at stop skips fn.
    timer->async_wait([this, timer, fn = std::move(fn)](boost::system::error_code error) {
        if (error)
            return;
        fn();
        noteActivity();
    });
}

void ServiceSimulator::addRoute(const std::string& method, std::string_view pattern, Access access, Handler handler)
{
    m_router.add(Route { method, fullPattern(pattern), {}, access, std::move(handler) });
}

void ServiceSimulator::addUpgradeHandler(std::string_view pattern, UpgradeHandler handler)
{
    std::lock_guard lock(m_mutex);
    // Handlers sit behind shared pointers to const, so upgradeHandlerFor can return one that runs
    // after the lock is released.
    m_upgradeHandlers.emplace_back(Router::splitPattern(fullPattern(pattern)), std::make_shared<const UpgradeHandler>(std::move(handler)));
}

std::shared_ptr<const UpgradeHandler> ServiceSimulator::upgradeHandlerFor(const std::vector<std::string>& segments) const
{
    std::lock_guard lock(m_mutex);
    // The first handler added that matches wins; unlike routes, literal segments are not ranked.
    for (auto& [pattern, handler] : m_upgradeHandlers) {
        if (Router::matchSegments(pattern, segments))
            return handler;
    }
    return nullptr;
}

void ServiceSimulator::setFault(const std::string& method, std::string_view pattern, Fault fault)
{
    auto segments = Router::splitPattern(fullPattern(pattern));
    std::lock_guard lock(m_mutex);
    for (auto& entry : m_faults) {
        // Entries compare by method and split segments, so "a" and "a/" name the same entry while
        // "a/:id" and "a/:x" are separate ones.
        if (entry.method == method && entry.segments == segments) {
            entry.fault = std::move(fault);
            return;
        }
    }
    m_faults.push_back(FaultEntry { method, std::move(segments), std::move(fault) });
}

void ServiceSimulator::clearFault(const std::string& method, std::string_view pattern)
{
    auto segments = Router::splitPattern(fullPattern(pattern));
    std::lock_guard lock(m_mutex);
    std::erase_if(m_faults, [&](auto& entry) { return entry.method == method && entry.segments == segments; });
}

void ServiceSimulator::clearFaults()
{
    std::lock_guard lock(m_mutex);
    m_faults.clear();
}

std::optional<Fault> ServiceSimulator::takeFault(const Request& request)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        // The first entry added that matches wins, with ":name" segments matching any segment.
        if (it->method != request.method || !Router::matchSegments(it->segments, request.segments))
            continue;
        // The copy is taken before the count drops, and the entry goes once its last use is taken:
        // times 2 answers two requests, then the endpoint behaves normally again.
        Fault fault = it->fault;
        if (it->fault.times) {
            if (--*it->fault.times == 0)
                m_faults.erase(it);
        }
        return fault;
    }
    return std::nullopt;
}

Request ServiceSimulator::recordRequest(Request request)
{
    std::lock_guard lock(m_mutex);
    // Targets and bodies are what the 16 MiB limit below is measured in.
    m_requestBytes += request.target.size() + request.body.size();
    m_requests.push_back(request);
    // The latest requests, within the limit in number and 16 MiB of targets and bodies.
    while (!m_requests.empty() && (m_requests.size() > m_options.requestRecordLimit || m_requestBytes > (16u << 20))) {
        // A single request larger than the byte limit is evicted too, leaving the record empty.
        m_requestBytes -= m_requests.front().target.size() + m_requests.front().body.size();
        m_requests.pop_front();
    }
    // The request is returned even when it was just evicted.
    return request;
}

std::optional<std::string> ServiceSimulator::tokenFrom(std::string_view authorization)
{
    constexpr std::string_view scheme = "Token ";
    // The scheme "Token " is compared ignoring case; the "token=" key after it is matched exactly.
    if (authorization.size() < scheme.size() || !equalsIgnoringCase(authorization.substr(0, scheme.size()), scheme))
        return std::nullopt;
    auto rest = authorization.substr(scheme.size());
    auto key = rest.find("token=");
    if (key == std::string_view::npos)
        return std::nullopt;
    auto value = rest.substr(key + 6);
    // For `Token token="abc", nonce=1` the value runs up to the first comma, `"abc"`, then loses
    // trailing spaces and its enclosing quotes, giving abc.
    value = value.substr(0, value.find(','));
    while (!value.empty() && value.back() == ' ')
        value.remove_suffix(1);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    // An empty value, as from token= or token="", gives no token.
    if (value.empty())
        return std::nullopt;
    return std::string(value);
}

ServiceSimulator::Authorisation ServiceSimulator::authorise(const Request& request, Access access)
{
    if (access == Access::Open)
        return {};
    auto whiteLabel = request.header("white-labeling");
    if (!whiteLabel || whiteLabel->empty())
        return { Response::error(403, "Missing white-labeling header"), std::nullopt };
    // An empty list of white labels accepts any non-empty header.
    if (!m_options.whiteLabels.empty() && !m_options.whiteLabels.contains(*whiteLabel))
        return { Response::error(403, "Unknown white label"), std::nullopt };
    auto authorization = request.header("Authorization");
    auto token = authorization ? tokenFrom(*authorization) : std::nullopt;
    if (!token)
        return { Response::error(401, "Not authorized"), std::nullopt };
    // The app's default token passes only App routes; a Customer route needs a customer's own
    // token.
    if (*token == m_options.defaultToken) {
        if (access == Access::App)
            return {};
        return { Response::error(401, "Not authorized"), std::nullopt };
    }
    // A customer token resolves to the customer's id, which answer() hands to the handler.
    if (auto customer = m_store.customerWithToken(*token))
        return { std::nullopt, customer->id };
    return { Response::error(401, "Not authorized"), std::nullopt };
}

Response ServiceSimulator::answer(Request& request)
{
    // No resource has a name that is not UTF-8.
    if (!std::all_of(request.segments.begin(), request.segments.end(), platform::foundation::isValidUtf8))
        return Response::error(404, "Not found");
    // Matching runs only on segments that are valid UTF-8; the route's access is then checked
    // before params and customer id are set on the request.
    auto match = m_router.match(request.method, request.segments);
    if (!match)
        return Response::error(404, "Not found");
    auto& [route, params] = *match;
    auto authorisation = authorise(request, route.access);
    if (authorisation.refusal)
        return *authorisation.refusal;
    request.params = std::move(params);
    request.customerId = authorisation.customerId;
    // A handler that throws is answered with 500 and the exception's message instead of ending the
    // connection.
    try {
        return route.handler(request);
    } catch (const std::exception& error) {
        return Response::error(500, error.what());
    }
}

std::vector<RecordedRequest> ServiceSimulator::requests() const
{
    std::lock_guard lock(m_mutex);
    // A copy, so the caller reads it without holding the lock.
    return { m_requests.begin(), m_requests.end() };
}

std::vector<RecordedRequest> ServiceSimulator::requests(const std::string& method, std::string_view pattern) const
{
    auto segments = Router::splitPattern(fullPattern(pattern));
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> found;
    for (auto& request : m_requests) {
        // The pattern is matched against recorded segments, so "customers/:id" finds the requests
        // for every customer.
        if (request.method == method && Router::matchSegments(segments, request.segments))
            found.push_back(request);
    }
    return found;
}

std::optional<RecordedRequest> ServiceSimulator::lastRequest(const std::string& method, std::string_view pattern) const
{
    auto found = requests(method, pattern);
    if (found.empty())
        return std::nullopt;
    // The newest matching request, as the record keeps requests oldest first.
    return found.back();
}

size_t ServiceSimulator::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

void ServiceSimulator::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
    // The byte count resets with the record, so the 16 MiB limit starts afresh.
    m_requestBytes = 0;
}

}
