#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/dispatch/Clock.h"
#include "Platform/foundation/Error.h"
#include "Platform/net/HTTPURLResponse.h"
#include "Platform/net/URLRequest.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::net {

// Bytes of a body.
using Data = std::string;

struct URLSessionConfiguration {
    // The longest a whole exchange may take (the platform's default: seven days).
    dispatch::Duration timeoutIntervalForResource = std::chrono::hours(24 * 7);
    // Connections kept open to one host at once; further requests wait for one.
    long maximumConnectionsPerHost = 6;
    // A PEM file of certificates to trust in place of the system's bundle file (the system's
    // certificate folder stays trusted). Verification of the peer and of its host name is never
    // switched off.
    std::optional<std::filesystem::path> additionalCertificateAuthorities;
    // The session's queue is the main queue: its transfers move while the main queue waits (their
    // sockets are in the queue's wait) and completions run on the main thread, with no thread of
    // the session's own and no hand-off. Such a session is used from the main thread (a request
    // resumed elsewhere starts on the main queue).
    bool runsOnMainQueue = false;
};

class URLSession;
namespace detail {
class SessionEngine;
}

// One request on a session, started by resume(). Its completion runs once, on the session's
// thread, with (data, response, error): data and response when the exchange completed (data
// present even when the body was empty), else an error in the URL error domain and the response
// when its head had arrived. The completion is moved, never copied: what it captures is released
// on the session's thread once it has run, unless the completion hands it on.
class URLSessionDataTask : public std::enable_shared_from_this<URLSessionDataTask> {
public:
    using CompletionHandler = dispatch::OnceCallback<void(std::optional<Data>, std::shared_ptr<const HTTPURLResponse>, foundation::OptionalError)>;

    void resume();
    const URLRequest& originalRequest() const { return m_request; }

private:
    friend class URLSession;
    friend class detail::SessionEngine;
    URLSessionDataTask(std::weak_ptr<detail::SessionEngine> engine, URLRequest request, CompletionHandler completion)
        : m_engine(std::move(engine)), m_request(std::move(request)), m_completion(std::move(completion)) {}

    std::weak_ptr<detail::SessionEngine> m_engine;
    URLRequest m_request;
    CompletionHandler m_completion;
    bool m_resumed { false };
};

// An HTTP client over libcurl. Requests run on the session's queue (a thread of its own, or the
// main queue), several at a time; connections are kept and reused; TLS peers are verified. A
// request that sees no byte for its time-out interval fails with NSURLErrorTimedOut.
//
// What a request carries never travels in the clear beyond this machine, on its first address and
// on every redirect alike: plain http goes only to a loopback host ("localhost", 127.0.0.0/8,
// ::1), and an https exchange is never redirected to plain http. An address that breaks the rule
// fails the request with NSURLErrorAppTransportSecurityRequiresSecureConnection (the address
// under ErrorFailingURLStringKey, the reason under DebugDescriptionKey) and nothing reaches it;
// a redirect whose target cannot be read fails with NSURLErrorBadServerResponse.
class URLSession {
public:
    // The session the kit shares; it runs on the main queue and lives until the process ends.
    static URLSession& shared();

    explicit URLSession(URLSessionConfiguration configuration = {});
    // Requests still running fail with NSURLErrorCancelled before the session is gone.
    ~URLSession();
    URLSession(const URLSession&) = delete;
    URLSession& operator=(const URLSession&) = delete;

    std::shared_ptr<URLSessionDataTask> dataTaskWithRequest(URLRequest request, URLSessionDataTask::CompletionHandler completion);

    // Whether the calling thread is the one on which this session's completions run (the main
    // thread for a session on the main queue).
    bool isSessionThread() const;
    // New connections opened so far (a reused connection does not count).
    size_t connectionsOpened() const;
    // Tasks made on this session whose completion has neither run nor been released with its
    // task: what a caller waiting for the session to fall quiet (a test) watches. Any thread.
    size_t unfinishedTasks() const;

private:
    std::shared_ptr<detail::SessionEngine> m_engine;
    std::shared_ptr<std::atomic<size_t>> m_unfinished { std::make_shared<std::atomic<size_t>>(0) };
};

}
