/*
 * Exercises URLSession against a service simulator and raw loopback servers: exchange results,
 * exactly what is sent, content coding, connection reuse, concurrency, failures, time-outs,
 * cancellation, and refusal of plain http beyond this machine. URLSessionTest registers the
 * simulator's routes and runs exchanges on a session with its own thread, blocking on futures with
 * a ten-second bound. MainQueueSessionTest instead makes sessions that run on the main queue and
 * pumps that queue with runUntil until a completion has set its flag. CountingServer counts
 * accepted connections, and socketsInTheMainQueuesWait lists the sockets in the main queue's
 * kernel wait.
 */
#include "BeyondLoopbackListener.h"
#include "ConnectWatch.h"
#include "KitTest.h"

#include "Platform/foundation/Text.h"
#include "Platform/net/URL.h"
#include "Platform/net/URLError.h"
#include "Platform/net/URLSession.h"
#include "ServiceSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <boost/asio/ip/tcp.hpp>
#include <cstdio>
#include <fstream>
#include <future>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace platform::net;
using platform::foundation::OptionalError;

namespace {

struct Result {
    std::optional<Data> data;
    std::shared_ptr<const HTTPURLResponse> response;
    OptionalError error;
    // Recorded inside the completion, so it tells which thread the completion ran on, not the
    // thread that made the request.
    bool onSessionThread { false };
};

class URLSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_simulator.addRoute("GET", "/hello", servicesim::Access::Open, [](servicesim::Request&) {
            return servicesim::Response::text(201, "text/plain; charset=utf-8", "hello");
        });
        m_simulator.addRoute("GET", "/empty", servicesim::Access::Open, [](servicesim::Request&) {
            return servicesim::Response::empty(204);
        });
        // Lowercase "get" gets a route of its own because the session must send a method exactly
        // as written, and the simulator matches on the exact method.
        for (auto* method : { "GET", "get", "POST", "PUT", "DELETE" }) {
            m_simulator.addRoute(method, "/echo", servicesim::Access::Open, [](servicesim::Request& request) {
                return servicesim::Response::json(200, servicesim::Json { { "method", request.method }, { "body", request.body } });
            });
        }
        // "/moved/<status>?to=<target>": that status with the target as its Location.
        for (auto* method : { "GET", "POST" }) {
            m_simulator.addRoute(method, "/moved/:status", servicesim::Access::Open, [](servicesim::Request& request) {
                // The status comes from the path. For example "/moved/307?to=X" answers 307 with X
                // as Location; a request with no "to" gets no Location at all.
                auto answer = servicesim::Response::text(static_cast<unsigned>(std::stoul(request.param("status"))), "text/plain", "moved");
                for (auto& [name, value] : request.queryItems) {
                    if (name == "to")
                        answer.headers.emplace_back("Location", value);
                }
                return answer;
            });
        }
        // Routes are all added before start. Later tests add routes and faults on top of these.
        m_simulator.start();
    }

    URL url(const std::string& path) { return *URL::withString(m_simulator.rootUrl() + path); }
    // The simulator's path that answers `status` with `target` as the place to go.
    static std::string moved(unsigned status, const std::string& target)
    {
        // The target is percent-encoded so it can itself be a moved path with its own query. For
        // example moved(302, moved(307, t)) answers 302 to "/moved/307?to=…", and that hop answers
        // 307 to t.
        return "/moved/" + std::to_string(status) + "?to=" + percentEncodePathSegment(target);
    }
    // A request that carries what must never travel in the clear: a password and card details.
    URLRequest secretRequest(const std::string& path) { return secretRequest(url(path)); }
    static URLRequest secretRequest(URL to)
    {
        URLRequest request(std::move(to));
        request.setHTTPMethod("POST");
        request.setValue("hunter2-secret", "X-CustomerPassword");
        request.setHTTPBody(std::string("card%5Bnumber%5D=4242424242424242&card%5Bcvc%5D=123"));
        return request;
    }

    std::future<Result> send(URLSession& session, URLRequest request)
    {
        // The promise is shared with the completion, which may run on the session's thread after
        // send has returned, and even as the session is destroyed.
        auto promise = std::make_shared<std::promise<Result>>();
        auto future = promise->get_future();
        session.dataTaskWithRequest(std::move(request), [promise, &session](std::optional<Data> data, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) {
            promise->set_value(Result { std::move(data), std::move(response), std::move(error), session.isSessionThread() });
        })->resume();
        return future;
    }

    // The tests of the session's own thread block on their futures, so they use a session with
    // a thread of its own (the shared one runs on the main queue).
    Result exchange(URLRequest request) { return exchange(std::move(request), m_session); }
    Result exchange(URLRequest request, URLSession& session)
    {
        auto future = send(session, std::move(request));
        // Without the bound, a completion that never comes would hang the test instead of failing
        // it.
        if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            testsupport::stopTest("no completion");
        return future.get();
    }

    servicesim::ServiceSimulator m_simulator;
    // Declared after the simulator, so it is destroyed first and no exchange outlives the server
    // it talks to.
    URLSession m_session;
};

}

TEST_F(URLSessionTest, CompletedExchangeGivesStatusBodyMediaTypeAndURLOnTheSessionThread)
{
    auto result = exchange(URLRequest(url("/hello")));
    // The description is read only when the assertion fails, which is exactly when an error
    // exists.
    ASSERT_FALSE(result.error) << result.error->localizedDescription();
    ASSERT_TRUE(result.response);
    EXPECT_EQ(result.response->statusCode(), 201);
    EXPECT_EQ(result.response->mimeType(), "text/plain");
    EXPECT_EQ(result.response->url().absoluteString(), m_simulator.rootUrl() + "/hello");
    // Header lookup ignores case: "server" and "Content-TYPE" both find the fields the simulator
    // sent.
    EXPECT_EQ(result.response->valueForHTTPHeaderField("server"), "service-sim");
    EXPECT_EQ(result.response->valueForHTTPHeaderField("Content-TYPE"), "text/plain; charset=utf-8");
    EXPECT_FALSE(result.response->valueForHTTPHeaderField("X-Absent"));
    auto& fields = result.response->allHeaderFields();
    auto server = std::find_if(fields.begin(), fields.end(), [](auto& field) { return platform::foundation::equalsIgnoringAsciiCase(field.first, "Server"); });
    ASSERT_NE(server, fields.end());
    EXPECT_EQ(server->second, "service-sim") << "values are read without their white space and line break";
    EXPECT_EQ(result.data, "hello");
    EXPECT_TRUE(result.onSessionThread);

    auto empty = exchange(URLRequest(url("/empty")));
    EXPECT_EQ(empty.response->statusCode(), 204);
    // 204 has no body, yet data is an empty value rather than absent. Without a Content-Type there
    // is no MIME type either.
    EXPECT_EQ(empty.data, "") << "a completed exchange has data, even when empty";
    EXPECT_FALSE(empty.response->mimeType());
}

TEST_F(URLSessionTest, SendsMethodHeadersAndBodyExactlyAsGiven)
{
    // One after the other on one session, which uses its easy handle again: nothing of one
    // exchange's method, body or fields may reach the next.
    struct Case {
        std::string method;
        std::optional<std::string> body;
        std::optional<std::string> token;
    };
    // The order is chosen so that a case with a body is followed by one without, and a token by no
    // token. For example PUT with no body after DELETE with a body must arrive with an empty body,
    // and the PUT with no token must carry no Authorization left over from "def".
    const std::vector<Case> cases {
        { "get", "{\"a\":1}", "abc" },
        { "DELETE", "{\"id\":2}", "abc" },
        { "PUT", std::nullopt, "abc" },
        { "POST", std::nullopt, "abc" },
        { "POST", "raw", "def" },
        { "GET", std::nullopt, "def" },
        { "PUT", "{\"b\":3}", std::nullopt },
        { "GET", std::nullopt, "abc" },
        { "DELETE", std::nullopt, "abc" },
        { "POST", "again", "abc" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body.value_or("(no body)"));
        m_simulator.clearRequests();
        URLRequest request(url("/echo"));
        request.setHTTPMethod(c.method);
        request.addValue("first", "X-One");
        request.addValue("acme", "white-labeling");
        if (c.token)
            request.setValue("Token token=" + *c.token, "Authorization");
        request.setHTTPBody(c.body);
        auto result = exchange(request);
        ASSERT_FALSE(result.error);
        auto recorded = m_simulator.requests();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].method, c.method);
        EXPECT_EQ(recorded[0].body, c.body.value_or(""));
        // The session must add neither a Content-Type for a body nor an Expect field, even for a
        // PUT or POST.
        EXPECT_FALSE(recorded[0].header("Content-Type")) << "no type is added for the kit";
        EXPECT_FALSE(recorded[0].header("Expect"));
        EXPECT_EQ(recorded[0].header("Authorization"), c.token ? std::optional<std::string>("Token token=" + *c.token) : std::nullopt);
        std::vector<std::string> names;
        for (auto& [name, value] : recorded[0].headers) {
            if (name == "X-One" || name == "white-labeling" || name == "Authorization")
                names.push_back(name);
        }
        std::vector<std::string> expected { "X-One", "white-labeling" };
        if (c.token)
            expected.push_back("Authorization");
        // Comparing the whole list checks order as well: the fields arrive in the order they were
        // added, each exactly once.
        EXPECT_EQ(names, expected);
    }
}

TEST_F(URLSessionTest, AnswersInAContentCodingAreDecodedAndARequestsOwnAcceptedCodingsAreSentAlone)
{
    m_simulator.addRoute("GET", "/gzipped", servicesim::Access::Open, [](servicesim::Request&) {
        // A 34-byte gzip stream declared as gzip. The test expects the session to hand back the
        // decoded text, not these bytes.
        auto answer = servicesim::Response::text(200, "text/plain", std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\x48\xcd\xc9\xc9\xd7\x51\x48\x49\x4d\xce\x4f\x49\x4d\x01\x00\x77\xad\xb6\x30\x0e\x00\x00\x00", 34));
        answer.headers.emplace_back("Content-Encoding", "gzip");
        return answer;
    });
    auto acceptEncodingFields = [&] {
        std::vector<std::string> values;
        auto recorded = m_simulator.requests();
        for (auto& [name, value] : recorded.at(0).headers) {
            if (platform::foundation::equalsIgnoringAsciiCase(name, "Accept-Encoding"))
                values.push_back(value);
        }
        return values;
    };
    // One handle after the other: the field the session adds, the request's own, the session's again.
    for (std::optional<std::string> own : { std::optional<std::string>(), std::optional<std::string>("identity"), std::optional<std::string>() }) {
        SCOPED_TRACE(own.value_or("(the session's)"));
        m_simulator.clearRequests();
        URLRequest request(url(own ? "/hello" : "/gzipped"));
        if (own)
            request.setValue(*own, "Accept-Encoding");
        auto result = exchange(request);
        ASSERT_FALSE(result.error) << result.error->localizedDescription();
        auto fields = acceptEncodingFields();
        // Exactly one Accept-Encoding field: a request's own value replaces the session's rather
        // than being sent beside it.
        ASSERT_EQ(fields.size(), 1u);
        if (own) {
            EXPECT_EQ(fields[0], *own);
            EXPECT_EQ(result.data, "hello");
        } else {
            EXPECT_NE(fields[0].find("gzip"), std::string::npos) << fields[0];
            EXPECT_EQ(result.data, "hello, decoded");
        }
    }
}

TEST_F(URLSessionTest, SequentialRequestsReuseOneConnection)
{
    URLSession session;
    for (int i = 0; i < 5; ++i)
        ASSERT_FALSE(exchange(URLRequest(url("/hello")), session).error);
    // A fresh session is used so the count covers only these five exchanges, all on one
    // connection.
    EXPECT_EQ(session.connectionsOpened(), 1u);
}

TEST_F(URLSessionTest, SeveralRequestsRunAtOnceAndCompleteAsTheirAnswersArrive)
{
    auto hold = std::make_shared<servicesim::Hold>();
    // The held fault keeps /hello unanswered until release, so it is the slow request and /echo
    // the fast one.
    m_simulator.setFault("GET", "/hello", servicesim::Fault::held(hold));
    // The order is shared with the session's thread; each completion lets go of the lock before it
    // tells the test, which may end (and take the lock with it) as soon as it is told.
    auto order = std::make_shared<std::pair<std::mutex, std::vector<std::string>>>();
    auto track = [&](URLRequest request, std::string name) {
        auto promise = std::make_shared<std::promise<void>>();
        auto future = promise->get_future();
        m_session.dataTaskWithRequest(std::move(request), [order, promise, name](auto, auto, auto) {
            {
                std::lock_guard lock(order->first);
                order->second.push_back(name);
            }
            promise->set_value();
        })->resume();
        return future;
    };
    auto slow = track(URLRequest(url("/hello")), "slow");
    auto fast = track(URLRequest(url("/echo")), "fast");
    ASSERT_EQ(fast.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the held request holds up no other";
    // A zero wait only looks at the state: the slow request must still be pending after the fast
    // one has finished.
    EXPECT_EQ(slow.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    hold->release();
    ASSERT_EQ(slow.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    std::lock_guard lock(order->first);
    // The lock is taken because a completion may still be touching the vector on the session's
    // thread.
    EXPECT_EQ(order->second, (std::vector<std::string> { "fast", "slow" }));
}

TEST_F(URLSessionTest, TransportFailuresAreURLErrorsWithAClearDescription)
{
    // A port that nobody listens on.
    unsigned short closedPort = 0;
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(io, { boost::asio::ip::make_address("127.0.0.1"), 0 });
        // The acceptor closes as the block ends, so a connection to this port is refused.
        closedPort = acceptor.local_endpoint().port();
    }
    auto refused = exchange(URLRequest(*URL::withString("http://127.0.0.1:" + std::to_string(closedPort) + "/x")));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->domain, "NSURLErrorDomain");
    EXPECT_EQ(refused.error->code, URLErrorCode::CannotConnectToHost);
    EXPECT_EQ(refused.error->localizedDescription(), "Could not connect to the server.");
    EXPECT_FALSE(refused.data);
    EXPECT_FALSE(refused.response);

    m_simulator.setFault("GET", "/hello", servicesim::Fault::closedConnection());
    auto dropped = exchange(URLRequest(url("/hello")));
    ASSERT_TRUE(dropped.error);
    EXPECT_EQ(dropped.error->code, URLErrorCode::NetworkConnectionLost);
    EXPECT_EQ(dropped.error->localizedDescription(), "The network connection was lost.");
    // A lost connection also carries a debug description in userInfo, beside the fixed localized
    // text.
    EXPECT_TRUE(dropped.error->userInfo.contains(DebugDescriptionKey));
    EXPECT_FALSE(dropped.response);
}

TEST_F(URLSessionTest, ARequestThatHearsNothingForItsIntervalTimesOut)
{
    // The 4-second delay exceeds the 1-second interval, and exchange waits 10 seconds, so the
    // time-out fires before the answer or the wait ends.
    m_simulator.setFault("GET", "/hello", servicesim::Fault::delayed(std::chrono::seconds(4)));
    URLRequest request(url("/hello"));
    request.setTimeoutInterval(std::chrono::seconds(1));
    auto result = exchange(request);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, URLErrorCode::TimedOut);
    EXPECT_EQ(result.error->localizedDescription(), "The request timed out.");
}

TEST_F(URLSessionTest, RequestsStillRunningWhenTheSessionGoesAreCancelled)
{
    m_simulator.setFault("GET", "/hello", servicesim::Fault::delayed(std::chrono::seconds(5)));
    std::future<Result> pending;
    {
        URLSession session;
        pending = send(session, URLRequest(url("/hello")));
        // Once the server has the request, the exchange is surely in flight.
        for (int i = 0; i < 1000 && m_simulator.requestCount() == 0; ++i)
            std::this_thread::yield();
    }
    // One second is far less than the 5-second delay, so a ready result can only come from
    // cancellation when the session was destroyed.
    ASSERT_EQ(pending.wait_for(std::chrono::seconds(1)), std::future_status::ready);
    auto result = pending.get();
    ASSERT_TRUE(result.error);
    EXPECT_EQ(result.error->code, URLErrorCode::Cancelled);
}

TEST_F(URLSessionTest, PlainHttpBeyondThisMachineIsRefusedOnTheSessionsOwnThreadToo)
{
    testsupport::BeyondLoopbackListener listener;
    auto beyond = listener.roots().back() + "/taken";
    auto direct = exchange(secretRequest(*URL::withString(beyond)));
    // The first hop goes to the simulator on loopback and is allowed; only the 307 to the address
    // beyond this machine must be refused.
    auto redirected = exchange(secretRequest(moved(307, beyond)));
    for (auto* result : { &direct, &redirected }) {
        ASSERT_TRUE(result->error);
        EXPECT_EQ(result->error->code, URLErrorCode::AppTransportSecurityRequiresSecureConnection);
        EXPECT_FALSE(result->response);
        EXPECT_TRUE(result->onSessionThread);
    }
    EXPECT_EQ(listener.accepted(), 0u) << listener.received();
}

// A session on the main queue: no thread of its own, its transfers move while the main queue
// waits, and its completions run on the main thread.
class MainQueueSessionTest : public URLSessionTest {
protected:
    void SetUp() override
    {
        // The observer is installed before the base SetUp starts the simulator. Server activity
        // then wakes the main queue's wait, so runUntil rechecks its condition.
        m_simulator.setActivityObserver([] { platform::dispatch::mainQueue().wake(); });
        URLSessionTest::SetUp();
        m_environment.emplace();
    }
    void TearDown() override { m_environment.reset(); }

    struct Pending {
        bool done { false };
        Result result;
    };
    std::shared_ptr<Pending> start(URLSession& session, URLRequest request)
    {
        auto pending = std::make_shared<Pending>();
        session.dataTaskWithRequest(std::move(request), [pending, &session](auto data, auto response, auto error) {
            pending->result = Result { std::move(data), std::move(response), std::move(error), session.isSessionThread() };
            // Both writes happen on the main thread, and done is set last, so waitFor stops only
            // once the result is in place.
            pending->done = true;
        })->resume();
        return pending;
    }
    void waitFor(const std::shared_ptr<Pending>& pending)
    {
        // When runUntil gives up without the flag, the test stops instead of reading an empty
        // result.
        if (!platform::dispatch::mainQueue().runUntil([&] { return pending->done; }))
            testsupport::stopTest("no completion");
    }

    std::optional<testsupport::TestEnvironment> m_environment;
};

TEST_F(MainQueueSessionTest, TransfersRunWhileTheMainQueueWaitsAndCompleteOnTheMainThread)
{
    URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
    for (int i = 0; i < 5; ++i) {
        auto pending = start(session, URLRequest(url("/hello")));
        EXPECT_FALSE(pending->done) << "never on the caller's stack";
        waitFor(pending);
        ASSERT_FALSE(pending->result.error) << pending->result.error->localizedDescription();
        EXPECT_EQ(pending->result.response->statusCode(), 201);
        EXPECT_EQ(pending->result.data, "hello");
        EXPECT_TRUE(pending->result.onSessionThread);
        // After waitFor the test is back on the main thread, where the completion also ran.
        EXPECT_TRUE(platform::dispatch::mainQueue().isMainThread());
    }
    EXPECT_EQ(session.connectionsOpened(), 1u) << "one connection, reused";
}

TEST_F(MainQueueSessionTest, ARequestThatFailsAsItStartsCompletesOnALaterTurn)
{
    // libcurl refuses the scheme while resume() starts the transfer: the completion still waits
    // for the queue, and the session carries on with the next request.
    URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
    // The ftp scheme is refused as the transfer starts, yet the completion is still deferred to a
    // later turn of the queue.
    auto refused = start(session, URLRequest(*URL::withString("ftp://127.0.0.1/x")));
    EXPECT_FALSE(refused->done) << "never on the caller's stack";
    waitFor(refused);
    ASSERT_TRUE(refused->result.error);
    EXPECT_EQ(refused->result.error->code, URLErrorCode::UnsupportedURL);
    EXPECT_TRUE(refused->result.onSessionThread);

    // A request on the same session still works after the refused one.
    auto next = start(session, URLRequest(url("/hello")));
    waitFor(next);
    ASSERT_FALSE(next->result.error) << next->result.error->localizedDescription();
    EXPECT_EQ(next->result.data, "hello");
}

TEST_F(MainQueueSessionTest, SeveralRequestsRunAtOnceOnTheMainQueue)
{
    URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
    auto hold = std::make_shared<servicesim::Hold>();
    m_simulator.setFault("GET", "/hello", servicesim::Fault::held(hold));
    auto slow = start(session, URLRequest(url("/hello")));
    auto fast = start(session, URLRequest(url("/echo")));
    waitFor(fast);
    EXPECT_FALSE(slow->done);
    hold->release();
    waitFor(slow);
    EXPECT_EQ(slow->result.response->statusCode(), 201);
}

TEST_F(MainQueueSessionTest, UnfinishedTasksCountsUntilEachCompletionHasRunOrGoneWithItsTask)
{
    URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
    auto hold = std::make_shared<servicesim::Hold>();
    m_simulator.setFault("GET", "/hello", servicesim::Fault::held(hold));
    // Ninety-nine cannot be a real count here, so an unchanged value would show that the
    // completion never ran.
    size_t countSeenByCompletion = 99;
    auto slow = std::make_shared<Pending>();
    session.dataTaskWithRequest(URLRequest(url("/hello")), [&, slow](auto, auto, auto) {
        countSeenByCompletion = session.unfinishedTasks();
        slow->done = true;
    })->resume();
    auto fast = start(session, URLRequest(url("/echo")));
    // A task that is created but never resumed still counts as unfinished: slow, fast and this one
    // make three.
    auto neverResumed = session.dataTaskWithRequest(URLRequest(url("/echo")), nullptr);
    EXPECT_EQ(session.unfinishedTasks(), 3u);

    waitFor(fast);
    EXPECT_EQ(session.unfinishedTasks(), 2u);
    neverResumed.reset();
    // Releasing the only reference to an unresumed task removes it from the count, leaving only
    // the held slow request.
    EXPECT_EQ(session.unfinishedTasks(), 1u) << "a task released unresumed takes its completion with it";

    hold->release();
    waitFor(slow);
    // The completion counts itself while it runs (one), and the count drops to zero only after it
    // returns.
    EXPECT_EQ(countSeenByCompletion, 1u) << "a completion still counts while it runs";
    EXPECT_EQ(session.unfinishedTasks(), 0u);
}

TEST_F(MainQueueSessionTest, TimeOutsKeepRealTimeWhateverTheMainQueuesClock)
{
    // The environment's clock is a manual one that nobody moves.
    URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
    auto hold = std::make_shared<servicesim::Hold>();
    m_simulator.setFault("GET", "/hello", servicesim::Fault::held(hold));
    URLRequest request(url("/hello"));
    request.setTimeoutInterval(std::chrono::seconds(1));
    auto pending = start(session, request);
    waitFor(pending);
    ASSERT_TRUE(pending->result.error);
    EXPECT_EQ(pending->result.error->code, URLErrorCode::TimedOut);
    // Released at the end so the simulator's held handler can finish before the fixture tears
    // down.
    hold->release();
}

TEST_F(MainQueueSessionTest, RequestsStillRunningWhenTheSessionGoesAreCancelled)
{
    auto hold = std::make_shared<servicesim::Hold>();
    m_simulator.setFault("GET", "/hello", servicesim::Fault::held(hold));
    std::shared_ptr<Pending> pending;
    {
        URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
        pending = start(session, URLRequest(url("/hello")));
        // Waiting until the simulator holds the request makes sure the transfer is in flight when
        // the session is destroyed at the end of the block.
        if (!platform::dispatch::mainQueue().runUntil([&] { return hold->waitingCount() == 1; }))
            testsupport::stopTest("the request did not arrive");
    }
    // done is checked without running the queue again, so the cancelled completion must have run
    // while the session was being destroyed.
    ASSERT_TRUE(pending->done) << "cancelled as the session went";
    ASSERT_TRUE(pending->result.error);
    EXPECT_EQ(pending->result.error->code, URLErrorCode::Cancelled);
    hold->release();
}

TEST_F(MainQueueSessionTest, EveryHopInPlainHttpBeyondThisMachineIsRefusedAndNothingReachesIt)
{
    // Where a password and card details would land in the clear: a documentation address beyond
    // this machine, and the listener on loopback written as an address the rule cannot count as
    // loopback.
    testsupport::BeyondLoopbackListener listener;
    URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
    struct Case {
        std::string what;
        std::string path;
        std::string refused;
    };
    std::vector<Case> cases;
    for (auto& root : listener.roots()) {
        // absoluteString gives the target in the session's own spelling, the same string the
        // error's failing URL must equal.
        auto target = URL::withString(root + "/taken")->absoluteString();
        cases.push_back({ "the first address " + target, "", target });
        for (unsigned status : { 301u, 302u, 303u, 307u, 308u }) {
            cases.push_back({ std::to_string(status) + " to " + target, moved(status, target), target });
            cases.push_back({ std::to_string(status) + " to " + target + " without its scheme", moved(status, "//" + target.substr(7)), target });
        }
        // Each root yields twelve cases: the direct address, five statuses with the full and the
        // scheme-relative Location, and a chain of two redirects.
        cases.push_back({ "the second of two redirects, to " + target, moved(302, moved(307, target)), target });
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pending = start(session, c.path.empty() ? secretRequest(*URL::withString(c.refused)) : secretRequest(c.path));
        EXPECT_FALSE(pending->done) << "never on the caller's stack";
        waitFor(pending);
        auto& result = pending->result;
        ASSERT_TRUE(result.error);
        EXPECT_EQ(result.error->domain, "NSURLErrorDomain");
        EXPECT_EQ(result.error->code, URLErrorCode::AppTransportSecurityRequiresSecureConnection);
        // Even after redirects, the failing URL is the refused last hop, not the request's first
        // address.
        EXPECT_EQ(result.error->userInfo.value(ErrorFailingURLStringKey, ""), c.refused);
        EXPECT_NE(result.error->userInfo.value(DebugDescriptionKey, "").find("must use https"), std::string::npos) << result.error->userInfo.dump();
        EXPECT_FALSE(result.response);
        EXPECT_FALSE(result.data);
    }
    // Each request that reached the listener would have done so before its completion ran.
    EXPECT_EQ(listener.accepted(), 0u) << listener.received();
    for (auto& address : listener.addresses())
        EXPECT_EQ(testsupport::connectAttemptsTo(address), 0u) << address;
}

TEST_F(MainQueueSessionTest, RedirectsThatKeepToTheRuleAreFollowed)
{
    URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
    // localhost is a different spelling of this machine than the simulator's root, yet the rule
    // lets it through.
    auto byName = "http://localhost:" + std::to_string(m_simulator.port()) + "/hello";
    struct Case {
        std::string what;
        URLRequest request;
        long status;
        std::string finalURL;
    };
    const Case cases[] = {
        { "302 to a path", URLRequest(url(moved(302, "/hello"))), 201, m_simulator.rootUrl() + "/hello" },
        { "301 to this machine by name", URLRequest(url(moved(301, byName))), 201, byName },
        { "303 after a POST: a GET", secretRequest(moved(303, "/hello")), 201, m_simulator.rootUrl() + "/hello" },
        { "307 after a POST: the same POST", secretRequest(moved(307, "/echo")), 200, m_simulator.rootUrl() + "/echo" },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto pending = start(session, c.request);
        waitFor(pending);
        auto& result = pending->result;
        ASSERT_FALSE(result.error) << result.error->userInfo.dump();
        EXPECT_EQ(result.response->statusCode(), c.status);
        EXPECT_EQ(result.response->url().absoluteString(), c.finalURL);
    }
    auto echoed = m_simulator.lastRequest("POST", "/echo");
    ASSERT_TRUE(echoed);
    // The 307 hop carried the original body and password field unchanged to the final POST.
    EXPECT_EQ(echoed->body, "card%5Bnumber%5D=4242424242424242&card%5Bcvc%5D=123");
    EXPECT_EQ(echoed->header("X-CustomerPassword"), "hunter2-secret");
}

namespace {

// A loopback HTTP/1.1 server that answers every request on a connection it keeps open (or, asked
// to, answers once with "Connection: close" and serves that connection no more), and counts the
// connections it accepted.
class CountingServer {
public:
    explicit CountingServer(bool closesAfterEachAnswer = false)
        : m_closesAfterEachAnswer(closesAfterEachAnswer)
    {
        // Binding a zero-filled address asks for any free loopback port; getsockname then reads
        // back which one was given.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 64) != 0
            || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            testsupport::stopTest("no loopback listener");
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { acceptConnections(); });
    }

    ~CountingServer()
    {
        ::shutdown(m_listener, SHUT_RDWR);
        m_acceptor.join();
        ::close(m_listener);
        // Connections are shut down so every handler's read returns and the joins below finish.
        // Descriptors are closed only after the joins, so no handler reads a number that has been
        // reused.
        closeConnections();
        for (auto& handler : m_handlers)
            handler.join();
        for (int fd : m_connections)
            ::close(fd);
    }

    URL url() const { return *URL::withString("http://127.0.0.1:" + std::to_string(m_port) + "/ok"); }
    size_t accepted() const
    {
        std::lock_guard lock(m_mutex);
        return m_connections.size();
    }
    // Ends every connection accepted so far, as a server ends idle ones.
    void closeConnections()
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_connections)
            ::shutdown(fd, SHUT_RDWR);
    }

private:
    void acceptConnections()
    {
        for (;;) {
            int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // The lock covers both the descriptor list and the handler list, which the destructor
            // and accepted read.
            std::lock_guard lock(m_mutex);
            m_connections.push_back(fd);
            // The flag is copied into the handler, which is static and never reaches back into the
            // server.
            m_handlers.emplace_back([fd, closes = m_closesAfterEachAnswer] { serve(fd, closes); });
        }
    }

    // Requests without a body: each ends with an empty line.
    static void serve(int fd, bool closesAfterEachAnswer)
    {
        std::string_view answer = closesAfterEachAnswer ? "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok"
                                                        : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
        std::string received;
        char buffer[4096];
        for (;;) {
            auto got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0)
                return;
            received.append(buffer, static_cast<size_t>(got));
            // A single read may hold several requests. Each empty line ends one and gets its own
            // answer, and whatever follows stays for the next read.
            for (auto end = received.find("\r\n\r\n"); end != std::string::npos; end = received.find("\r\n\r\n")) {
                received.erase(0, end + 4);
                // A short write ends the connection; so does the first answer when the server
                // closes after each answer.
                if (::write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size()) || closesAfterEachAnswer)
                    return;
            }
        }
    }

    bool m_closesAfterEachAnswer { false };
    int m_listener { -1 };
    unsigned short m_port { 0 };
    std::thread m_acceptor;
    mutable std::mutex m_mutex;
    std::vector<int> m_connections;
    std::vector<std::thread> m_handlers;
};

}

TEST_F(MainQueueSessionTest, BurstsAndSequentialCallsReuseConnectionsUpToTheHostLimit)
{
    CountingServer server;
    URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
    auto expectOk = [](const std::shared_ptr<Pending>& pending) {
        ASSERT_FALSE(pending->result.error) << pending->result.error->localizedDescription();
        EXPECT_EQ(pending->result.data, "ok");
    };
    // Fifty bursts of ten concurrent requests, then 500 one after the other. At most six
    // connections may ever be accepted, and every one the session opened must be one the server
    // accepted.
    for (int burst = 0; burst < 50; ++burst) {
        std::vector<std::shared_ptr<Pending>> calls;
        for (int i = 0; i < 10; ++i)
            calls.push_back(start(session, URLRequest(server.url())));
        for (auto& call : calls) {
            waitFor(call);
            expectOk(call);
        }
    }
    EXPECT_LE(server.accepted(), 6u) << "after the bursts";
    for (int i = 0; i < 500; ++i) {
        auto call = start(session, URLRequest(server.url()));
        waitFor(call);
        expectOk(call);
    }
    EXPECT_LE(server.accepted(), 6u) << "after the sequential calls";
    EXPECT_EQ(session.connectionsOpened(), server.accepted());
}

// The sockets in the main queue's wait, as the kernel lists them.
static std::vector<int> socketsInTheMainQueuesWait()
{
    // The main queue's descriptor is a Linux epoll instance; its fdinfo lists one "tfd:" line per
    // watched descriptor.
    std::ifstream info("/proc/self/fdinfo/" + std::to_string(platform::dispatch::mainQueue().fileDescriptor()));
    std::vector<int> sockets;
    for (std::string line; std::getline(info, line);) {
        int fd = -1;
        struct stat status {};
        // Only sockets are kept, so the queue's own non-socket descriptors do not affect the
        // comparison.
        if (std::sscanf(line.c_str(), "tfd: %d", &fd) == 1 && ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode))
            sockets.push_back(fd);
    }
    // Sorted, so equality with the earlier list does not depend on the kernel's order.
    std::sort(sockets.begin(), sockets.end());
    return sockets;
}

TEST_F(MainQueueSessionTest, AConnectionThatEndsLeavesTheWaitAndTheNextRequestsSocketIsWaitedFor)
{
    // Each call's connection ends after its answer: announced (libcurl closes it at once), or by
    // the server while it is idle (its socket, kept in the main queue's wait, becomes readable
    // there and must leave it, or the queue would never sleep). The next connection's socket
    // usually gets the same descriptor number, and is waited for all the same.
    struct Case {
        const char* name;
        bool announced;
    };
    for (auto c : { Case { "announced", true }, Case { "idle connection closed by the server", false } }) {
        SCOPED_TRACE(c.name);
        CountingServer server(c.announced);
        URLSession session(URLSessionConfiguration { .runsOnMainQueue = true });
        // The sockets already waited on before any request; after each call, the wait must return
        // to exactly this set.
        auto before = socketsInTheMainQueuesWait();
        for (size_t i = 1; i <= 5; ++i) {
            auto call = start(session, URLRequest(server.url()));
            waitFor(call);
            ASSERT_FALSE(call->result.error) << call->result.error->localizedDescription();
            EXPECT_EQ(call->result.data, "ok");
            // Counting i connections after call i shows that no connection was reused, so each
            // call's socket is a new one.
            EXPECT_EQ(server.accepted(), i) << "a new connection each time";
            if (!c.announced)
                server.closeConnections();
            // runUntil pumps the queue until the ended connection's socket is gone. A socket left
            // in the wait would stay readable and keep waking the queue.
            ASSERT_TRUE(platform::dispatch::mainQueue().runUntil([&] { return socketsInTheMainQueuesWait() == before; }))
                << "the ended connection's socket left the wait";
        }
    }
}
