#include "Platform/net/URLSession.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Text.h"
#include "Platform/net/Host.h"
#include "Platform/net/URLError.h"

#include <atomic>
#include <chrono>
#include <curl/curl.h>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform::net {

namespace detail {

namespace {

std::once_flag curlInitialised;

// The content codings libcurl can decode, in its order ("deflate, gzip, br, zstd"): what every
// request accepts unless it names its own. They go to libcurl (which then decodes them) and, as
// a field, into the request's header list, which is made once for a handle's fields: left to
// libcurl, the field would be formatted anew for every exchange.
const std::string& acceptedEncodings()
{
    static const std::string codings = [] {
        auto* version = curl_version_info(CURLVERSION_NOW);
        std::string list;
        auto add = [&](bool supported, const char* names) {
            if (!supported)
                return;
            if (!list.empty())
                list += ", ";
            list += names;
        };
        add(version->features & CURL_VERSION_LIBZ, "deflate, gzip");
        add(version->features & CURL_VERSION_BROTLI, "br");
        add(version->features & CURL_VERSION_ZSTD, "zstd");
        return list.empty() ? std::string("identity") : list;
    }();
    return codings;
}

long urlErrorCodeFor(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return URLErrorCode::CannotFindHost;
    case CURLE_COULDNT_CONNECT:
        return URLErrorCode::CannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT:
        return URLErrorCode::TimedOut;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
        return URLErrorCode::NetworkConnectionLost;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return URLErrorCode::ServerCertificateUntrusted;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return URLErrorCode::SecureConnectionFailed;
    case CURLE_URL_MALFORMAT:
        return URLErrorCode::BadURL;
    case CURLE_UNSUPPORTED_PROTOCOL:
        return URLErrorCode::UnsupportedURL;
    case CURLE_TOO_MANY_REDIRECTS:
        return URLErrorCode::HTTPTooManyRedirects;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
        return URLErrorCode::BadServerResponse;
    default:
        return URLErrorCode::Unknown;
    }
}

// What a request carries (a password, card data, a token) never travels in the clear beyond this
// machine: plain http goes only to a loopback host, and an https exchange goes on only in https.
// The reason when `url` breaks the rule. Schemes other than http and https are left to the
// transfer's list of protocols, which refuses them.
std::optional<std::string> clearTextRefusal(const URL& url, bool exchangeIsSecure)
{
    if (url.scheme() != "http")
        return std::nullopt;
    if (exchangeIsSecure)
        return url.absoluteString() + " must use https: an https exchange does not go on in plain http";
    if (!isLoopbackHost(url.host().value_or("")))
        return url.absoluteString() + " must use https: plain http is allowed only to this machine";
    return std::nullopt;
}

}

// One exchange in flight: the easy handle and what has arrived so far. A finished transfer is kept
// with its handle for a later exchange: the handle keeps the options that every exchange shares, and
// what it was last set to, so that the next exchange changes only what differs.
struct Transfer {
    std::shared_ptr<URLSessionDataTask> task;
    CURL* easy { nullptr };
    std::string body;
    long status { 0 };
    // The head's field lines as they arrived ("Name: value\r\n"), read into fields only when asked.
    std::string head;
    char errorBuffer[CURL_ERROR_SIZE] {};
    // A redirect that the exchange may not follow: the error it ends with, nothing sent to the hop.
    std::optional<foundation::Error> refusal;

    // What the handle is set to.
    curl_slist* headerList { nullptr };
    std::vector<std::pair<std::string, std::string>> headerListFields;
    bool headerListSet { false };
    std::optional<bool> redirectsHttpsOnly;
    long idleMilliseconds { -1 };
    bool postFieldsSet { false };
    bool customMethodSet { false };
    bool headOnlySet { false };

    ~Transfer()
    {
        if (easy)
            curl_easy_cleanup(easy);
        if (headerList)
            curl_slist_free_all(headerList);
    }
};

class SessionEngine {
public:
    explicit SessionEngine(URLSessionConfiguration configuration)
        : m_configuration(std::move(configuration))
    {
        std::call_once(curlInitialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        m_multi = curl_multi_init();
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, m_configuration.maximumConnectionsPerHost);
        // Left to itself, libcurl keeps four idle connections per transfer in hand: after a burst,
        // the next single request closes all but four, and the next burst opens them again. The
        // cache holds the per-host limit for each of the few hosts the kit talks to (its service,
        // payments, images).
        curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, m_configuration.maximumConnectionsPerHost * maximumHosts);
        if (!m_configuration.runsOnMainQueue) {
            m_thread = std::thread([this] { run(); });
            return;
        }
        // On the main queue: libcurl says which sockets to wait for and when to call it back;
        // the main queue's wait watches them, and a timer descriptor of the session's own keeps
        // libcurl's real time (whatever the main queue's clock).
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &SessionEngine::onSocket);
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &SessionEngine::onTimer);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
        m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    }

    ~SessionEngine()
    {
        m_spareTransfers.clear();
        curl_multi_cleanup(m_multi);
        if (m_timerFd >= 0)
            ::close(m_timerFd);
    }

    void stop()
    {
        if (m_configuration.runsOnMainQueue) {
            stopOnMainQueue();
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi);
        if (m_thread.joinable())
            m_thread.join();
    }

    void submit(std::shared_ptr<URLSessionDataTask> task)
    {
        if (m_configuration.runsOnMainQueue) {
            submitOnMainQueue(std::move(task));
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            if (!m_stopping) {
                m_pending.push_back(std::move(task));
                task = nullptr;
            }
        }
        if (task) {
            auto error = makeURLError(URLErrorCode::Cancelled, task->m_request.url().absoluteString());
            if (task->m_completion)
                std::move(task->m_completion)(std::nullopt, nullptr, error);
            return;
        }
        curl_multi_wakeup(m_multi);
    }

    bool isSessionThread() const
    {
        if (m_configuration.runsOnMainQueue)
            return dispatch::mainQueue().isMainThread();
        return std::this_thread::get_id() == m_thread.get_id();
    }
    size_t connectionsOpened() const { return m_connectionsOpened.load(); }

private:
    static size_t onBody(char* data, size_t size, size_t count, void* context)
    {
        static_cast<Transfer*>(context)->body.append(data, size * count);
        return size * count;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* context)
    {
        auto* transfer = static_cast<Transfer*>(context);
        std::string_view line(data, size * count);
        if (line.starts_with("HTTP/")) {
            // A new head (after an interim answer or a redirect) replaces the one before.
            transfer->head.clear();
            auto space = line.find(' ');
            transfer->status = space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
            return size * count;
        }
        // Every hop is held to the rule of the first. The target is looked at as the redirect's
        // head arrives, before libcurl follows it: a hop that breaks the rule ends the exchange
        // (returning less than it was given), and nothing reaches it, not even a name lookup.
        constexpr std::string_view location = "location:";
        if (transfer->status >= 300 && transfer->status < 400 && line.size() > location.size()
            && foundation::equalsIgnoringAsciiCase(line.substr(0, location.size()), location)) {
            auto target = foundation::trimmedView(line.substr(location.size()));
            if (!target.empty()) {
                transfer->refusal = refusedRedirect(*transfer, target);
                if (transfer->refusal)
                    return 0;
            }
        }
        // The head moves into the response, so each exchange starts with an empty one: room for a
        // usual head at once, rather than growing it line by line.
        if (transfer->head.empty())
            transfer->head.reserve(512);
        transfer->head.append(line);
        return size * count;
    }

    // The redirect from the hop in progress to `target` (a Location field's value), when it breaks
    // the rule or cannot be read as libcurl would read it.
    static std::optional<foundation::Error> refusedRedirect(const Transfer& transfer, std::string_view target)
    {
        const URL& requested = transfer.task->m_request.url();
        char* current = nullptr;
        curl_easy_getinfo(transfer.easy, CURLINFO_EFFECTIVE_URL, &current);
        auto from = current ? URL::withString(current) : std::nullopt;
        auto to = from ? from->resolving(target) : std::nullopt;
        if (!to)
            return makeURLError(URLErrorCode::BadServerResponse, requested.absoluteString(), "The server redirected the request to an address that cannot be read.");
        auto reason = clearTextRefusal(*to, requested.scheme() == "https");
        if (!reason)
            return std::nullopt;
        return makeURLError(URLErrorCode::AppTransportSecurityRequiresSecureConnection, to->absoluteString(),
            "The redirect from " + from->absoluteString() + " was not followed: " + *reason + ".");
    }

    std::unique_ptr<Transfer> makeTransfer(std::shared_ptr<URLSessionDataTask> task)
    {
        auto transfer = takeTransfer();
        transfer->task = std::move(task);
        const URLRequest& request = transfer->task->m_request;
        CURL* easy = transfer->easy;
        curl_easy_setopt(easy, CURLOPT_URL, request.url().absoluteString().c_str());

        // A redirect never leads an https exchange (its body, its authorization) to plain http:
        // libcurl's own list for redirects says so too, behind the check of each target (onHeader).
        bool httpsOnly = request.url().scheme() == "https";
        if (transfer->redirectsHttpsOnly != httpsOnly) {
            curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, httpsOnly ? "https" : "http,https");
            transfer->redirectsHttpsOnly = httpsOnly;
        }

        // Time-outs: no byte for the request's interval fails the request (the whole exchange's
        // limit is the session's, set with the handle).
        auto idle = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(request.timeoutInterval()).count());
        if (transfer->idleMilliseconds != idle) {
            curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, idle);
            curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, std::max(1L, idle / 1000));
            transfer->idleMilliseconds = idle;
        }

        setMethod(*transfer, request);
        setHeaderFields(*transfer, request.allHTTPHeaderFields());
        return transfer;
    }

    // The method and body. What the last exchange set that this one does not use goes first:
    // setting a body makes curl's method "POST", so the body goes before "GET" or "HEAD" is set.
    static void setMethod(Transfer& transfer, const URLRequest& request)
    {
        CURL* easy = transfer.easy;
        const std::string& method = request.httpMethod();
        const auto& body = request.httpBody();
        bool posts = body || method == "POST";
        if (transfer.postFieldsSet && !posts) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, nullptr);
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(-1));
            transfer.postFieldsSet = false;
        }
        if (transfer.customMethodSet) {
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
            transfer.customMethodSet = false;
        }
        if (transfer.headOnlySet) {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 0L);
            transfer.headOnlySet = false;
        }
        if (body) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
            transfer.postFieldsSet = true;
            if (method != "POST") {
                curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
                transfer.customMethodSet = true;
            }
        } else if (method == "GET") {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        } else if (method == "HEAD") {
            curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
            transfer.headOnlySet = true;
        } else if (method == "POST") {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
            transfer.postFieldsSet = true;
        } else {
            curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
            transfer.customMethodSet = true;
        }
    }

    // The request's fields in its order; curl's own defaults only where the request has none. The
    // list is made again only when the fields differ from the last exchange's.
    static void setHeaderFields(Transfer& transfer, const std::vector<std::pair<std::string, std::string>>& fields)
    {
        if (transfer.headerListSet && transfer.headerListFields == fields)
            return;
        curl_slist* list = nullptr;
        bool hasContentType = false;
        bool hasExpect = false;
        bool hasAcceptEncoding = false;
        for (auto& [name, value] : fields) {
            hasContentType = hasContentType || foundation::equalsIgnoringAsciiCase(name, "Content-Type");
            hasExpect = hasExpect || foundation::equalsIgnoringAsciiCase(name, "Expect");
            hasAcceptEncoding = hasAcceptEncoding || foundation::equalsIgnoringAsciiCase(name, "Accept-Encoding");
            std::string line = value.empty() ? name + ";" : name + ": " + value;
            list = curl_slist_append(list, line.c_str());
        }
        if (!hasContentType)
            list = curl_slist_append(list, "Content-Type:");
        if (!hasExpect)
            list = curl_slist_append(list, "Expect:");
        if (!hasAcceptEncoding)
            list = curl_slist_append(list, ("Accept-Encoding: " + acceptedEncodings()).c_str());
        curl_easy_setopt(transfer.easy, CURLOPT_HTTPHEADER, list);
        if (transfer.headerList)
            curl_slist_free_all(transfer.headerList);
        transfer.headerList = list;
        transfer.headerListFields = fields;
        transfer.headerListSet = true;
    }

    void finish(std::unique_ptr<Transfer> transfer, CURLcode result)
    {
        long connects = 0;
        curl_easy_getinfo(transfer->easy, CURLINFO_NUM_CONNECTS, &connects);
        m_connectionsOpened += static_cast<size_t>(connects);

        // A refused redirect ends the exchange with its refusal and no response: its head was
        // cut short.
        if (transfer->refusal) {
            auto task = std::move(transfer->task);
            auto error = std::move(*transfer->refusal);
            giveBack(std::move(transfer));
            complete(std::move(task), std::move(error));
            return;
        }

        char* effective = nullptr;
        curl_easy_getinfo(transfer->easy, CURLINFO_EFFECTIVE_URL, &effective);
        const URL& requested = transfer->task->m_request.url();
        // Parsed again only after a redirect: most answers come from the URL that was asked.
        URL responseURL = effective && requested.absoluteString() != effective ? URL::withString(effective).value_or(requested) : requested;

        std::shared_ptr<const HTTPURLResponse> response;
        if (transfer->status > 0)
            response = std::make_shared<HTTPURLResponse>(std::move(responseURL), transfer->status, HTTPURLResponse::HeadLines { std::move(transfer->head) });

        // The transfer is kept for the next exchange before the completion runs (which may make one).
        auto task = std::move(transfer->task);
        auto completion = std::move(task->m_completion);
        if (result == CURLE_OK) {
            std::optional<Data> body = std::move(transfer->body);
            giveBack(std::move(transfer));
            if (completion)
                std::move(completion)(std::move(body), std::move(response), std::nullopt);
            return;
        }
        std::string detail = transfer->errorBuffer[0] ? transfer->errorBuffer : curl_easy_strerror(result);
        auto error = makeURLError(urlErrorCodeFor(result), task->m_request.url().absoluteString(), detail);
        giveBack(std::move(transfer));
        if (completion)
            std::move(completion)(std::nullopt, std::move(response), std::move(error));
    }

    // Easy handles are used again, as a program that calls curl_easy_perform() in a loop does:
    // making one and setting it up anew costs as much as a third of a loopback exchange. A new
    // handle gets the options that every exchange of the session shares, once.
    std::unique_ptr<Transfer> takeTransfer()
    {
        if (!m_spareTransfers.empty()) {
            auto transfer = std::move(m_spareTransfers.back());
            m_spareTransfers.pop_back();
            return transfer;
        }
        auto transfer = std::make_unique<Transfer>();
        CURL* easy = curl_easy_init();
        transfer->easy = easy;
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->errorBuffer);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, acceptedEncodings().c_str());
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (m_configuration.additionalCertificateAuthorities)
            curl_easy_setopt(easy, CURLOPT_CAINFO, m_configuration.additionalCertificateAuthorities->c_str());
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        auto total = std::chrono::duration_cast<std::chrono::milliseconds>(m_configuration.timeoutIntervalForResource).count();
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total));
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &SessionEngine::onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &SessionEngine::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
        if (m_configuration.runsOnMainQueue) {
            curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &SessionEngine::onConnectionSocketOpened);
            curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
            curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &SessionEngine::onConnectionSocketClosed);
            curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
        }
        return transfer;
    }

    // A finished transfer (its connection stays in the multi handle's cache) is emptied and kept
    // for the next exchange; beyond a few, it is cleaned up.
    void giveBack(std::unique_ptr<Transfer> transfer)
    {
        if (m_spareTransfers.size() >= maximumSpareTransfers)
            return;
        // A large answer's room is not kept for ever.
        constexpr size_t keptRoom = 64 * 1024;
        transfer->body.clear();
        if (transfer->body.capacity() > keptRoom)
            std::string().swap(transfer->body);
        transfer->head.clear();
        if (transfer->head.capacity() > keptRoom)
            std::string().swap(transfer->head);
        transfer->status = 0;
        transfer->errorBuffer[0] = '\0';
        transfer->refusal.reset();
        m_spareTransfers.push_back(std::move(transfer));
    }

    void cancel(std::unique_ptr<Transfer> transfer)
    {
        auto completion = std::move(transfer->task->m_completion);
        auto error = makeURLError(URLErrorCode::Cancelled, transfer->task->m_request.url().absoluteString());
        if (completion)
            std::move(completion)(std::nullopt, nullptr, error);
    }

    // The session on the main queue.

    void submitOnMainQueue(std::shared_ptr<URLSessionDataTask> task)
    {
        if (!dispatch::mainQueue().isMainThread()) {
            dispatch::async([engine = task->m_engine, task]() mutable {
                if (auto strong = engine.lock())
                    strong->submitOnMainQueue(std::move(task));
                else
                    cancelTask(std::move(task));
            });
            return;
        }
        if (m_stopping) {
            cancelTask(std::move(task));
            return;
        }
        if (auto refusal = refusedAddress(*task)) {
            // Never on the caller's stack.
            dispatch::async([task = std::move(task), refusal = std::move(*refusal)]() mutable { complete(std::move(task), std::move(refusal)); });
            return;
        }
        if (!m_timerWatched) {
            m_timerWatched = true;
            dispatch::mainQueue().watch(m_timerFd, EPOLLIN, [this](std::uint32_t) {
                std::uint64_t expirations = 0;
                [[maybe_unused]] auto drained = ::read(m_timerFd, &expirations, sizeof expirations);
                m_timerArmedFor.reset();
                timeoutDue();
            });
        }
        auto transfer = makeTransfer(std::move(task));
        CURL* easy = transfer->easy;
        m_active.emplace(easy, std::move(transfer));
        // libcurl asks for a call back at once (onTimer): it is made here, so that the request
        // leaves now rather than after a round through the main queue's wait. A completion never
        // runs on the caller's stack: a transfer that ended already is collected on the next turn.
        m_adding = true;
        curl_multi_add_handle(m_multi, easy);
        m_adding = false;
        if (!m_timeoutWanted || *m_timeoutWanted > std::chrono::steady_clock::now())
            return;
        m_timeoutWanted.reset();
        int running = 0;
        curl_multi_socket_action(m_multi, CURL_SOCKET_TIMEOUT, 0, &running);
        if (static_cast<size_t>(running) < m_active.size())
            collectOnNextTurn();
    }

    void collectOnNextTurn()
    {
        if (!m_collectPosted.expired())
            return;
        auto token = std::make_shared<bool>(true);
        m_collectPosted = token;
        dispatch::async([this, token, alive = std::weak_ptr<bool>(m_alive)] {
            if (!alive.lock())
                return;
            m_collectPosted.reset();
            collectFinished();
        });
    }

    // The sockets libcurl asks the main queue to wait for. A connection's socket stays in the
    // queue's set while its connection is idle in libcurl's cache, so that the next exchange on it
    // costs no change to the set: libcurl opens such a socket through onConnectionSocketOpened()
    // and closes it through onConnectionSocketClosed(), which takes it out of the set first, so a
    // descriptor number that is closed and used again is never taken for the old socket. Should
    // an idle connection become readable (its peer closed it), it leaves the set then, and
    // libcurl finds it closed when it next looks. Other sockets (the resolver's) leave the set as
    // soon as libcurl no longer wants them.
    struct WatchedSocket {
        // What the socket is in the queue's set for (0: not in it).
        std::uint32_t events { 0 };
        bool wanted { false };
        bool connection { false };
    };

    static int onSocket(CURL*, curl_socket_t fd, int what, void* context, void*)
    {
        auto* engine = static_cast<SessionEngine*>(context);
        auto& socket = engine->m_sockets[fd];
        if (what == CURL_POLL_REMOVE) {
            socket.wanted = false;
            if (!socket.connection)
                engine->forgetSocket(fd);
            return 0;
        }
        std::uint32_t events = 0;
        if (what & CURL_POLL_IN)
            events |= EPOLLIN;
        if (what & CURL_POLL_OUT)
            events |= EPOLLOUT;
        socket.wanted = true;
        if (socket.events == events)
            return 0;
        socket.events = events;
        dispatch::mainQueue().watch(fd, events, [engine, fd](std::uint32_t ready) {
            auto it = engine->m_sockets.find(fd);
            if (it == engine->m_sockets.end())
                return;
            if (!it->second.wanted) {
                it->second.events = 0;
                dispatch::mainQueue().unwatch(fd);
                return;
            }
            int flags = 0;
            if (ready & (EPOLLIN | EPOLLHUP))
                flags |= CURL_CSELECT_IN;
            if (ready & EPOLLOUT)
                flags |= CURL_CSELECT_OUT;
            if (ready & EPOLLERR)
                flags |= CURL_CSELECT_ERR;
            engine->socketAction(fd, flags);
        });
        return 0;
    }

    static int onConnectionSocketOpened(void* context, curl_socket_t fd, curlsocktype purpose)
    {
        auto* engine = static_cast<SessionEngine*>(context);
        if (purpose == CURLSOCKTYPE_IPCXN) {
            // A socket libcurl closed some other way would have left an entry for its number.
            engine->forgetSocket(fd);
            engine->m_sockets[fd].connection = true;
        }
        return CURL_SOCKOPT_OK;
    }

    static int onConnectionSocketClosed(void* context, curl_socket_t fd)
    {
        static_cast<SessionEngine*>(context)->forgetSocket(fd);
        return ::close(fd);
    }

    // The socket leaves the queue's set (if it is in it) and is no longer known.
    void forgetSocket(curl_socket_t fd)
    {
        auto it = m_sockets.find(fd);
        if (it == m_sockets.end())
            return;
        if (it->second.events != 0)
            dispatch::mainQueue().unwatch(fd);
        m_sockets.erase(it);
    }

    // libcurl's timer. Setting a timer descriptor is a costly call (a third of a loopback
    // exchange on a virtual machine), and libcurl moves its timer three times an exchange: so
    // "at once" is a task on the main queue, a removed timer is only forgotten, and the
    // descriptor is set only when the time wanted comes before the time it is set for. When it
    // fires, timeoutDue() looks at what is wanted by then.
    static int onTimer(CURLM*, long milliseconds, void* context)
    {
        auto* engine = static_cast<SessionEngine*>(context);
        if (milliseconds < 0) {
            engine->m_timeoutWanted.reset();
            return 0;
        }
        auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        engine->m_timeoutWanted = due;
        // A transfer being added is started by submitOnMainQueue() itself.
        if (milliseconds == 0 && engine->m_adding)
            return 0;
        if (milliseconds == 0) {
            // The task holds the token: a task the queue drops unrun (a reset) lets it expire too.
            if (engine->m_timeoutPosted.expired()) {
                auto token = std::make_shared<bool>(true);
                engine->m_timeoutPosted = token;
                dispatch::async([engine, token, alive = std::weak_ptr<bool>(engine->m_alive)] {
                    if (!alive.lock())
                        return;
                    engine->m_timeoutPosted.reset();
                    engine->timeoutDue();
                });
            }
            return 0;
        }
        if (!engine->m_timerArmedFor || due < *engine->m_timerArmedFor)
            engine->armTimerDescriptor(due);
        return 0;
    }

    void armTimerDescriptor(std::chrono::steady_clock::time_point due)
    {
        // A zero value would disarm the descriptor: at least a nanosecond.
        auto nanoseconds = std::max<long long>(1, std::chrono::duration_cast<std::chrono::nanoseconds>(due - std::chrono::steady_clock::now()).count());
        itimerspec spec {};
        spec.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1'000'000'000);
        spec.it_value.tv_nsec = static_cast<long>(nanoseconds % 1'000'000'000);
        ::timerfd_settime(m_timerFd, 0, &spec, nullptr);
        m_timerArmedFor = due;
    }

    // The timer descriptor fired or the posted "at once" ran: libcurl's timeout if it is due,
    // else the descriptor set for the time still wanted.
    void timeoutDue()
    {
        if (m_stopping || !m_timeoutWanted)
            return;
        if (*m_timeoutWanted > std::chrono::steady_clock::now()) {
            if (!m_timerArmedFor || *m_timeoutWanted < *m_timerArmedFor)
                armTimerDescriptor(*m_timeoutWanted);
            return;
        }
        m_timeoutWanted.reset();
        socketAction(CURL_SOCKET_TIMEOUT, 0);
    }

    void socketAction(curl_socket_t fd, int flags)
    {
        int running = 0;
        curl_multi_socket_action(m_multi, fd, flags, &running);
        collectFinished();
    }

    void stopOnMainQueue()
    {
        m_stopping = true;
        for (auto& [easy, transfer] : m_active)
            curl_multi_remove_handle(m_multi, easy);
        auto active = std::move(m_active);
        m_active.clear();
        for (auto& [easy, transfer] : active)
            cancel(std::move(transfer));
        if (m_timerWatched)
            dispatch::mainQueue().unwatch(m_timerFd);
        for (auto& [fd, socket] : m_sockets) {
            if (socket.events != 0)
                dispatch::mainQueue().unwatch(fd);
        }
        m_sockets.clear();
        // libcurl's own clean-up closes the sockets it keeps; they are no longer watched.
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
    }

    static void cancelTask(std::shared_ptr<URLSessionDataTask> task)
    {
        auto error = makeURLError(URLErrorCode::Cancelled, task->m_request.url().absoluteString());
        complete(std::move(task), std::move(error));
    }

    // The task's completion with the error alone.
    static void complete(std::shared_ptr<URLSessionDataTask> task, foundation::Error error)
    {
        auto completion = std::move(task->m_completion);
        if (completion)
            std::move(completion)(std::nullopt, nullptr, std::move(error));
    }

    // A first address that breaks the rule of clear text: the error the task ends with, nothing sent.
    static std::optional<foundation::Error> refusedAddress(const URLSessionDataTask& task)
    {
        const URL& url = task.m_request.url();
        auto reason = clearTextRefusal(url, false);
        if (!reason)
            return std::nullopt;
        return makeURLError(URLErrorCode::AppTransportSecurityRequiresSecureConnection, url.absoluteString(), *reason + ".");
    }

    // Finished transfers, each completed once.
    void collectFinished()
    {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL* easy = message->easy_handle;
            CURLcode result = message->data.result;
            curl_multi_remove_handle(m_multi, easy);
            auto it = m_active.find(easy);
            if (it == m_active.end())
                continue;
            auto transfer = std::move(it->second);
            m_active.erase(it);
            finish(std::move(transfer), result);
        }
    }

    // The session on a thread of its own.

    void run()
    {
        for (;;) {
            std::deque<std::shared_ptr<URLSessionDataTask>> pending;
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                pending.swap(m_pending);
                stopping = m_stopping;
            }
            if (stopping) {
                for (auto& task : pending) {
                    auto transfer = std::make_unique<Transfer>();
                    transfer->task = std::move(task);
                    cancel(std::move(transfer));
                }
                for (auto& [easy, transfer] : m_active) {
                    curl_multi_remove_handle(m_multi, easy);
                    cancel(std::move(transfer));
                }
                m_active.clear();
                return;
            }
            for (auto& task : pending) {
                if (auto refusal = refusedAddress(*task)) {
                    complete(std::move(task), std::move(*refusal));
                    continue;
                }
                auto transfer = makeTransfer(std::move(task));
                CURL* easy = transfer->easy;
                curl_multi_add_handle(m_multi, easy);
                m_active.emplace(easy, std::move(transfer));
            }

            int running = 0;
            curl_multi_perform(m_multi, &running);
            collectFinished();
            curl_multi_poll(m_multi, nullptr, 0, 1000, nullptr);
        }
    }

    URLSessionConfiguration m_configuration;
    CURLM* m_multi { nullptr };
    std::mutex m_mutex;
    std::deque<std::shared_ptr<URLSessionDataTask>> m_pending;
    bool m_stopping { false };
    std::map<CURL*, std::unique_ptr<Transfer>> m_active;
    std::atomic<size_t> m_connectionsOpened { 0 };
    std::thread m_thread;
    // On the main queue.
    int m_timerFd { -1 };
    bool m_timerWatched { false };
    // libcurl's timer: when it wants to be called, when the descriptor is set to fire, whether
    // an "at once" task is on the main queue (which checks `m_alive` before it touches the engine).
    std::optional<std::chrono::steady_clock::time_point> m_timeoutWanted;
    std::optional<std::chrono::steady_clock::time_point> m_timerArmedFor;
    std::weak_ptr<bool> m_timeoutPosted;
    // A transfer is being added (its "at once" is made by the adder), finished transfers wait for
    // the next turn.
    bool m_adding { false };
    std::weak_ptr<bool> m_collectPosted;
    std::shared_ptr<bool> m_alive { std::make_shared<bool>(true) };
    std::map<curl_socket_t, WatchedSocket> m_sockets;
    // Finished transfers with their handles, for the next exchanges (the session's thread, or the
    // main queue).
    static constexpr size_t maximumSpareTransfers { 8 };
    // Hosts whose idle connections are kept, up to the per-host limit each.
    static constexpr long maximumHosts { 4 };
    std::vector<std::unique_ptr<Transfer>> m_spareTransfers;
};

}

void URLSessionDataTask::resume()
{
    if (m_resumed)
        return;
    m_resumed = true;
    auto self = shared_from_this();
    if (auto engine = m_engine.lock()) {
        engine->submit(std::move(self));
        return;
    }
    auto completion = std::move(m_completion);
    if (completion)
        std::move(completion)(std::nullopt, nullptr, makeURLError(URLErrorCode::Cancelled, m_request.url().absoluteString()));
}

URLSession& URLSession::shared()
{
    static URLSession* session = new URLSession(URLSessionConfiguration { .runsOnMainQueue = true });
    return *session;
}

URLSession::URLSession(URLSessionConfiguration configuration)
    : m_engine(std::make_shared<detail::SessionEngine>(std::move(configuration)))
{
}

URLSession::~URLSession()
{
    m_engine->stop();
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWithRequest(URLRequest request, URLSessionDataTask::CompletionHandler completion)
{
    // The count falls when the completion is released: after it has run, or with its task.
    struct Unfinished {
        explicit Unfinished(std::shared_ptr<std::atomic<size_t>> count) : count(std::move(count)) { ++*this->count; }
        Unfinished(Unfinished&& other) noexcept : count(std::move(other.count)) {}
        Unfinished(const Unfinished&) = delete;
        ~Unfinished()
        {
            if (count)
                --*count;
        }
        std::shared_ptr<std::atomic<size_t>> count;
    };
    URLSessionDataTask::CompletionHandler counted = [unfinished = Unfinished(m_unfinished), completion = std::move(completion)](
        std::optional<Data> data, std::shared_ptr<const HTTPURLResponse> response, foundation::OptionalError error) mutable {
        if (completion)
            std::move(completion)(std::move(data), std::move(response), std::move(error));
    };
    return std::shared_ptr<URLSessionDataTask>(new URLSessionDataTask(m_engine, std::move(request), std::move(counted)));
}

bool URLSession::isSessionThread() const
{
    return m_engine->isSessionThread();
}

size_t URLSession::connectionsOpened() const
{
    return m_engine->connectionsOpened();
}

size_t URLSession::unfinishedTasks() const
{
    return m_unfinished->load();
}

}
