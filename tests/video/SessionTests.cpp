/*
 * Tests the video session client against the service simulator, from a call request that yields a
 * working session and token, through refused or unreachable connections and calls made in the
 * wrong state, to disconnecting, lost links and a session that is destroyed. Every test runs on
 * the VideoTest fixture, which provides a fresh simulator, patient credentials, a Recorder as
 * delegate and a default session slot. Work finishes asynchronously on the main queue, so each
 * check first calls runUntil, which turns that queue until a condition holds. The Recorder's
 * ordered list of callback texts is then compared whole, which checks both which events arrived
 * and their order.
 */
#include "VideoFixture.h"

#include "Platform/net/URLSession.h"


namespace videotest {

using namespace platform::video;

TEST_F(VideoTest, CallRequestCarriesASessionAndATokenThatConnect)
{
    // The customer's token becomes the Authorization header below, so the transaction is created
    // on this customer's behalf.
    auto customer = simulator->store().createCustomer(Json { { "email", "ada@example.test" }, { "first_name", "Ada" } }, "password1");
    servicesim::DoctorScript script;
    script.answer = servicesim::DoctorScript::Answer::Ignore;
    // The script goes in before the POST because the doctor fetched further down belongs to the
    // transaction that this POST creates. The test then starts the call itself.
    simulator->realtime().setDoctorScript(script);

    platform::net::URLRequest request(*platform::net::URL::withString(simulator->baseUrl() + "/customer_transactions"));
    request.setHTTPMethod("POST");
    request.addValue("acme", "white-labeling");
    request.setValue("Token token=" + customer.token, "Authorization");
    request.addValue("application/json", "Content-type");
    request.setHTTPBody(Json { { "stripe_card_token", "tok_visa" } }.dump());
    // The shared session completes on the main queue: the test turns it while it waits.
    auto reply = std::make_shared<std::optional<Json>>();
    // The handler fills the optional whatever the body holds, so the wait always ends. A body that
    // is not a transaction then fails the contains check, and the message shows the whole reply.
    platform::net::URLSession::shared().dataTaskWithRequest(request, [reply](auto data, auto, auto) {
        *reply = Json::parse(data.value_or(""), nullptr, false);
    })->resume();
    runUntil([&] { return reply->has_value(); });
    auto answer = **reply;
    ASSERT_TRUE(answer.contains("transaction")) << answer.dump();
    auto transaction = answer["transaction"];
    ASSERT_TRUE(transaction["session_id"].is_string());
    ASSERT_TRUE(transaction["dr_token"].is_string());
    // The session id in the reply must already exist on the simulated video service, or the
    // connect further down could not succeed.
    EXPECT_TRUE(video().hasSession(transaction["session_id"].get<std::string>()));

    // The doctor accepts: on camera before "client-start_call" goes out.
    auto doctor = simulator->realtime().doctorForTransaction(transaction["id"].get<long>());
    ASSERT_TRUE(doctor);
    doctor->startCall();
    // The doctor's stream exists before the patient connects, so it has to arrive among the first
    // events of the connect rather than later.
    ASSERT_TRUE(doctor->videoStreamId());

    // Replacing the fixture's credentials makes connect() use the transaction's session and doctor
    // token instead of the session SetUp created.
    credentials = { transaction["session_id"].get<std::string>(), transaction["dr_token"].get<std::string>() };
    connect();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("stream created:drCamera"); }));
    // The order is fixed: the session is connected first, then the doctor's existing connection is
    // announced, then its stream.
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "connected", "connection created", "stream created:drCamera" }));
    ASSERT_EQ(session->streams().size(), 1u);
    auto stream = session->streams().begin()->second;
    EXPECT_EQ(stream->streamId(), *doctor->videoStreamId());
    EXPECT_EQ(stream->connection()->connectionId(), *doctor->videoConnectionId());
    EXPECT_EQ(stream->session(), session);
    // The connection's data is JSON, and its role field shows which side published the stream.
    EXPECT_EQ(Json::parse(stream->connection()->data())["role"], "doctor");
    auto participants = video().participants(credentials.sessionId);
    // There are two participants, with the doctor at index 0 and the patient at index 1. The
    // patient's data comes from the token the transaction minted, so it carries the customer's id.
    ASSERT_EQ(participants.size(), 2u);
    EXPECT_EQ(Json::parse(participants[1].data), (Json { { "role", "patient" }, { "customerId", customer.id } }));
    EXPECT_EQ(participants[1].connectionId, session->connection()->connectionId());
}

TEST_F(VideoTest, RefusedConnectionsFailWithAClearError)
{
    auto otherSession = video().createSession("other");
    servicesim::ServiceSimulator otherService;
    auto foreign = otherService.video().createSession("elsewhere");
    auto tampered = credentials.token;
    // One middle character is flipped to 'A', or to 'B' if it already is 'A', so the token always
    // changes. For example, a 20-character token has index 10 altered.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        std::string apiKey;
        std::string sessionId;
        std::string token;
        long code;
    };
    // Each case changes one input and names the one error code expected. Bad tokens give
    // AuthorizationFailure, while a bad key or session id gives its own code.
    const std::vector<Case> cases {
        { "a token of another session", VideoService::DefaultApiKey, credentials.sessionId, otherSession.token, AuthorizationFailure },
        { "an altered token", VideoService::DefaultApiKey, credentials.sessionId, tampered, AuthorizationFailure },
        { "a token another service signed", VideoService::DefaultApiKey, credentials.sessionId, foreign.token, AuthorizationFailure },
        { "no token at all", VideoService::DefaultApiKey, credentials.sessionId, "", AuthorizationFailure },
        { "text that is no token", VideoService::DefaultApiKey, credentials.sessionId, "T1==not-base64!", AuthorizationFailure },
        { "an unknown API key", "someone-elses-key", credentials.sessionId, credentials.token, InvalidApiKey },
        { "an unknown session", VideoService::DefaultApiKey, "1_MX4unknown", credentials.token, InvalidSessionId },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->calls.clear();
        recorder->errors.clear();
        // A new session per case keeps state from the previous failure out of the next attempt.
        // The shared recorder is cleared just above.
        session = Session::create(c.apiKey, c.sessionId, recorder);
        // connect answers no error right away because the refusal arrives asynchronously. The
        // status therefore still reads Connecting on the next line.
        ASSERT_FALSE(session->connect(c.token));
        EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connecting);
        ASSERT_TRUE(runUntil([&] { return session->connectionStatus() != ConnectionStatus::Connecting; }));
        EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Failed);
        // Exactly one callback is made, and its text carries the case's code.
        EXPECT_EQ(recorder->calls, (std::vector<std::string> { "failed:" + std::to_string(c.code) }));
        ASSERT_EQ(recorder->errors.size(), 1u);
        EXPECT_EQ(recorder->errors[0].domain, SessionErrorDomain);
        EXPECT_FALSE(recorder->errors[0].localizedDescription().empty());
        EXPECT_FALSE(session->connection());
        // A failed session is not connected; it can try again.
        EXPECT_FALSE(session->disconnect());
        EXPECT_EQ(session->connectionStatus(), ConnectionStatus::NotConnected);
    }
    // None of the refused attempts left a participant behind on the service.
    EXPECT_TRUE(video().participants(credentials.sessionId).empty());

    // The right key and token still connect the same session object after a failure.
    session = Session::create(VideoService::DefaultApiKey, credentials.sessionId, recorder);
    // The fixture's session now points at this object, so connect() below reuses it rather than
    // making a new one. The object that failed is the one that then connects.
    ASSERT_FALSE(session->connect("T1==nothing"));
    ASSERT_TRUE(runUntil([&] { return session->connectionStatus() == ConnectionStatus::Failed; }));
    connect();
}

TEST_F(VideoTest, ConnectFailsWithoutAReachableOrSafeService)
{
    struct Case {
        const char* what;
        Endpoint endpoint;
    };
    // A port that nothing listens on: the simulator's own, once it has stopped.
    servicesim::ServiceSimulator stopped;
    stopped.start();
    auto closedPort = stopped.port();
    stopped.stop();
    // The cases are: an empty endpoint, plain text to a host that is not loopback, a closed port,
    // and a live server without the video path. All of them must end in ConnectionFailed.
    const std::vector<Case> cases {
        { "no service configured", Endpoint {} },
        { "plain text beyond this machine", Endpoint { "video.example.com", 80, false, "/video/v1" } },
        { "nothing listening", Endpoint { "127.0.0.1", closedPort, false, "/video/v1" } },
        { "no video service on that path", Endpoint { "127.0.0.1", simulator->port(), false, "/elsewhere" } },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        setServiceEndpoint(c.endpoint);
        recorder->calls.clear();
        // insideCall is set for the length of connect, so any delegate callback made from inside
        // that call is counted as reentrant.
        recorder->insideCall = true;
        makeSession()->connect(credentials.token);
        recorder->insideCall = false;
        ASSERT_TRUE(runUntil([&] { return session->connectionStatus() == ConnectionStatus::Failed; }));
        EXPECT_EQ(recorder->calls, (std::vector<std::string> { "failed:" + std::to_string(ConnectionFailed) }));
    }
    // No failure was reported from inside connect; each one came later from the main queue.
    EXPECT_EQ(recorder->reentrant, 0u);

    setServiceEndpoint({ "127.0.0.1", simulator->port(), false, VideoService::Path });
    // Here the endpoint is correct, but the service itself turns connections away, which must be
    // reported the same way as an unreachable one.
    video().setRefuseConnections(true);
    recorder->calls.clear();
    makeSession()->connect(credentials.token);
    ASSERT_TRUE(runUntil([&] { return session->connectionStatus() == ConnectionStatus::Failed; }));
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "failed:" + std::to_string(ConnectionFailed) }));
}

TEST_F(VideoTest, OperationsOutOfStateAnswerAnErrorAndChangeNothing)
{
    makeSession();
    publisher = Publisher::create(recorder, "myCamera");
    // A session that has never connected answers disconnect and publish with a NotConnected error.
    // Unpublishing a publisher that was never published also answers an error.
    EXPECT_EQ(session->disconnect()->code, NotConnected);
    EXPECT_EQ(session->publish(publisher)->code, NotConnected);
    EXPECT_TRUE(session->unpublish(publisher));

    ASSERT_FALSE(session->connect(credentials.token));
    // A second connect is refused with IllegalState both while the first is still pending and
    // after it has succeeded.
    EXPECT_EQ(session->connect(credentials.token)->code, IllegalState);
    ASSERT_TRUE(runUntil([&] { return session->connectionStatus() == ConnectionStatus::Connected; }));
    EXPECT_EQ(session->connect(credentials.token)->code, IllegalState);

    // A stream of another session cannot be subscribed here.
    auto otherRecorder = std::make_shared<Recorder>();
    auto other = Session::create(VideoService::DefaultApiKey, credentials.sessionId, otherRecorder);
    // This stream is built by hand and names another session, so subscribing to it here must be
    // refused.
    auto foreignStream = std::make_shared<Stream>("stream-x", "drCamera", nullptr, other, platform::dispatch::WallTime {}, true, true);
    EXPECT_EQ(session->subscribe(Subscriber::create(foreignStream, recorder))->code, IllegalState);

    ASSERT_FALSE(session->publish(publisher));
    // Publishing the same publisher twice is refused while the first publish is pending, and only
    // one stream reaches the service.
    EXPECT_EQ(session->publish(publisher)->code, IllegalState);
    ASSERT_TRUE(runUntil([&] { return recorder->saw("publisher stream created:myCamera"); }));
    EXPECT_EQ(video().streams(credentials.sessionId).size(), 1u);
}

TEST_F(VideoTest, DisconnectEndsTheSessionOnBothSides)
{
    inVisit();
    publisher = Publisher::create(recorder, "myCamera");
    ASSERT_FALSE(session->publish(publisher));
    ASSERT_TRUE(runUntil([&] { return publisher->stream() != nullptr; }));
    auto firstConnection = session->connection()->connectionId();

    recorder->calls.clear();
    ASSERT_FALSE(session->disconnect());
    // Disconnect completes asynchronously. The status reads Disconnecting at once, and a second
    // disconnect during that time is IllegalState.
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Disconnecting);
    EXPECT_EQ(session->disconnect()->code, IllegalState);
    ASSERT_TRUE(runUntil([&] { return session->connectionStatus() == ConnectionStatus::NotConnected; }));
    // Only "disconnected" is reported. No per-stream or per-connection destroyed events appear in
    // the list.
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "disconnected" }));
    EXPECT_FALSE(session->connection());
    EXPECT_TRUE(session->streams().empty());
    EXPECT_FALSE(publisher->stream());
    EXPECT_FALSE(publisher->session());
    EXPECT_FALSE(subscriber->session());
    // The service drops the patient later than the client does, so the test waits until only the
    // doctor remains.
    ASSERT_TRUE(runUntil([&] { return video().participants(credentials.sessionId).size() == 1; }));
    EXPECT_EQ(video().streams(credentials.sessionId).size(), 1u); // the doctor's camera only

    // The same session connects again, as a new connection, and finds the doctor's stream anew.
    recorder->calls.clear();
    connect();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("stream created:drCamera"); }));
    // Reconnecting the same session object yields a new connection id; nothing is resumed after an
    // orderly disconnect.
    EXPECT_NE(session->connection()->connectionId(), firstConnection);
}

TEST_F(VideoTest, ALostLinkIsResumedWithTheSameConnection)
{
    inVisit();
    auto connectionId = session->connection()->connectionId();
    recorder->calls.clear();

    video().dropConnections();
    // The test waits for either outcome so a wrong one is reported at once rather than after the
    // wait times out. The exact sequence is asserted next.
    ASSERT_TRUE(runUntil([&] { return recorder->saw("reconnected") || recorder->saw("disconnected"); }));
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "reconnecting", "reconnected" }));
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connected);
    EXPECT_EQ(session->connection()->connectionId(), connectionId);
    EXPECT_EQ(video().participants(credentials.sessionId).size(), 2u);
    // The subscription survived: media goes on over the new link.
    auto frames = recorder->frames;
    // The frame count is taken after the resume, and three more frames show that media still flows
    // to the surviving subscriber.
    ASSERT_TRUE(runUntil([&] { return recorder->frames >= frames + 3; }));
    EXPECT_EQ(subscriber->session(), session);
}

TEST_F(VideoTest, ALostLinkThatCannotBeResumedEndsTheSession)
{
    inVisit();
    // With resumption turned off, the dropped link ends the session instead of resuming it.
    video().setAllowResume(false);
    recorder->calls.clear();

    video().dropConnections();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("disconnected"); }));
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "reconnecting", "disconnected" }));
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::NotConnected);
    EXPECT_FALSE(subscriber->session());
    ASSERT_TRUE(runUntil([&] { return video().participants(credentials.sessionId).size() == 1; }));

    // What the call screen does next: connect again.
    video().setAllowResume(true);
    recorder->calls.clear();
    connect();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("stream created:drCamera"); }));
}

TEST_F(VideoTest, AParticipantWhoseLinkStaysDownLeavesAfterTheResumeWindow)
{
    // A 300 ms window keeps this test short. Refusing new connections means the client's attempts
    // to resume all fail until it gives up.
    video().setResumeWindow(std::chrono::milliseconds(300));
    inVisit();
    video().setRefuseConnections(true);
    recorder->calls.clear();

    video().dropConnections();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("disconnected"); }));
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "reconnecting", "disconnected" }));
    // Until the window ends the service keeps the patient, silent.
    for (auto& participant : video().participants(credentials.sessionId))
        EXPECT_TRUE(participant.isVirtual || participant.suspended);
    // Once the window ends, the suspended patient is removed and only the virtual participant is
    // left.
    ASSERT_TRUE(runUntil([&] { return video().participants(credentials.sessionId).size() == 1; }));
    EXPECT_TRUE(video().participants(credentials.sessionId)[0].isVirtual);
}

TEST_F(VideoTest, ASessionThatGoesAwayLeavesTheServiceInOrder)
{
    connect();
    publisher = Publisher::create(recorder, "myCamera");
    ASSERT_FALSE(session->publish(publisher));
    ASSERT_TRUE(runUntil([&] { return publisher->stream() != nullptr; }));

    auto watcherRecorder = std::make_shared<Recorder>();
    auto watcher = Session::create(VideoService::DefaultApiKey, credentials.sessionId, watcherRecorder);
    // A second participant joins the same session with its own minted token and must see the
    // patient's camera.
    ASSERT_FALSE(watcher->connect(*video().mintToken(credentials.sessionId, "watcher")));
    ASSERT_TRUE(runUntil([&] { return watcherRecorder->saw("stream created:myCamera"); }));
    EXPECT_EQ(watcher->connections().size(), 1u);

    // Dropping the fixture's reference destroys the session without a disconnect call. The watcher
    // must still see the stream go before the connection.
    session.reset();
    ASSERT_TRUE(runUntil([&] { return watcherRecorder->saw("connection destroyed"); }));
    EXPECT_EQ(watcherRecorder->calls, (std::vector<std::string> { "connected", "connection created", "stream created:myCamera",
        "stream destroyed:myCamera", "connection destroyed" }));
    EXPECT_TRUE(watcher->connections().empty());
    EXPECT_TRUE(watcher->streams().empty());
    EXPECT_FALSE(publisher->session());
}

}
