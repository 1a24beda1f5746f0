/*
 * Shared support for the video tests. Recorder stands in as delegate for sessions, publishers,
 * subscribers and audio levels. It turns each callback into a short text appended to calls, only
 * counts media callbacks, and passes every callback through checkThread to count those that arrive
 * off the main thread or during a test's own call. VideoTest starts a simulator for each test,
 * points the client's endpoint at it and creates one patient session. Its helpers build on one
 * another: makeSession fills the session slot, connect reuses or makes that session and waits for
 * the result, and inVisit combines doctorOnCamera, connect and a subscription that receives
 * frames. TearDown releases clients before stopping the simulator.
 */
#pragma once

#include "KitTest.h"

#include "Platform/video/Connection.h"
#include "Platform/video/Endpoint.h"
#include "Platform/video/Errors.h"
#include "Platform/video/Publisher.h"
#include "Platform/video/Session.h"
#include "Platform/video/Stream.h"
#include "Platform/video/Subscriber.h"
#include "ServiceSimulator.h"
#include "realtime/ScriptedDoctor.h"
#include "video/VideoService.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace videotest {

using platform::foundation::Error;
using platform::foundation::Json;
using platform::video::CameraPosition;
using platform::video::Connection;
using platform::video::ConnectionStatus;
using platform::video::Publisher;
using platform::video::Session;
using platform::video::Stream;
using platform::video::Subscriber;
using platform::video::VideoEventReason;
using servicesim::VideoService;

// Hears everything a session, its publishers and its subscribers say, in order, as short texts
// ("connected", "stream created:drCamera"...). Media callbacks are counted, not listed.
class Recorder final : public platform::video::SessionDelegate,
                       public platform::video::PublisherDelegate,
                       public platform::video::SubscriberDelegate,
                       public platform::video::SubscriberAudioLevelDelegate {
public:
    void sessionDidConnect(Session&) override { note("connected"); }
    void sessionDidDisconnect(Session&) override { note("disconnected"); }
    // Errors from the session, its publishers and its subscribers all go into one list, in the
    // order they arrived.
    void sessionDidFailWithError(Session&, const Error& error) override
    {
        note("failed:" + std::to_string(error.code));
        errors.push_back(error);
    }
    // The stream is kept so a test can subscribe to it, and the optional hook runs after the event
    // has been noted.
    void sessionStreamCreated(Session&, const std::shared_ptr<Stream>& stream) override
    {
        note("stream created:" + stream->name());
        streams.push_back(stream);
        if (onStreamCreated)
            onStreamCreated(stream);
    }
    void sessionStreamDestroyed(Session&, const std::shared_ptr<Stream>& stream) override { note("stream destroyed:" + stream->name()); }
    void sessionConnectionCreated(Session&, const std::shared_ptr<Connection>& connection) override
    {
        note("connection created");
        connections.push_back(connection);
    }
    void sessionConnectionDestroyed(Session&, const std::shared_ptr<Connection>&) override { note("connection destroyed"); }
    void sessionReceivedSignalType(Session&, const std::string& type, const std::shared_ptr<Connection>& from, const std::string& text) override
    {
        note("signal:" + type + ":" + text);
        signalSenders.push_back(from);
    }
    void sessionDidBeginReconnecting(Session&) override { note("reconnecting"); }
    void sessionDidReconnect(Session&) override { note("reconnected"); }

    void publisherStreamCreated(Publisher&, const std::shared_ptr<Stream>& stream) override { note("publisher stream created:" + stream->name()); }
    void publisherStreamDestroyed(Publisher&, const std::shared_ptr<Stream>& stream) override { note("publisher stream destroyed:" + stream->name()); }
    void publisherDidFailWithError(Publisher&, const Error& error) override
    {
        note("publisher failed:" + std::to_string(error.code));
        errors.push_back(error);
    }
    // The position is recorded as its integer value.
    void publisherDidChangeCameraPosition(Publisher&, CameraPosition position) override { note("camera:" + std::to_string(static_cast<int>(position))); }

    void subscriberDidConnectToStream(Subscriber&) override { note("subscriber connected"); }
    void subscriberDidFailWithError(Subscriber&, const Error& error) override
    {
        note("subscriber failed:" + std::to_string(error.code));
        errors.push_back(error);
    }
    void subscriberVideoDisabled(Subscriber&, VideoEventReason reason) override { note("video disabled:" + std::to_string(static_cast<int>(reason))); }
    // Frames are counted rather than noted so that calls stays short and comparable while media
    // keeps arriving.
    void subscriberVideoDataReceived(Subscriber&) override
    {
        checkThread();
        ++frames;
    }
    void subscriberAudioLevelUpdated(Subscriber&, float level) override
    {
        checkThread();
        ++levels;
        // lowestLevel starts at 1 and highestLevel at 0, so the first update sets both. For
        // example, a first level of 0.4 makes both 0.4.
        lowestLevel = std::min(lowestLevel, level);
        highestLevel = std::max(highestLevel, level);
    }

    // Counts exact matches of the whole text, so "stream created:drCamera" does not match "stream
    // created:myCamera".
    size_t count(const std::string& call) const { return static_cast<size_t>(std::count(calls.begin(), calls.end(), call)); }
    bool saw(const std::string& call) const { return count(call) > 0; }

    std::vector<std::string> calls;
    std::vector<Error> errors;
    std::vector<std::shared_ptr<Stream>> streams;
    std::vector<std::shared_ptr<Connection>> connections;
    std::vector<std::shared_ptr<Connection>> signalSenders;
    unsigned frames { 0 };
    unsigned levels { 0 };
    float lowestLevel { 1 };
    float highestLevel { 0 };
    // Callbacks that arrived off the main thread, or inside a call made by the test.
    unsigned offMainQueue { 0 };
    bool insideCall { false };
    // Counts callbacks that arrived while insideCall was set.
    unsigned reentrant { 0 };
    std::function<void(const std::shared_ptr<Stream>&)> onStreamCreated;

private:
    // Every note and media callback passes through here, so both counters cover all delegate
    // traffic.
    void checkThread()
    {
        if (!platform::dispatch::mainQueue().isMainThread())
            ++offMainQueue;
        if (insideCall)
            ++reentrant;
    }
    void note(std::string call)
    {
        checkThread();
        calls.push_back(std::move(call));
    }
};

// A simulator on loopback with its video service, the video endpoint pointed at it, and one
// session with the patient's token.
class VideoTest : public testsupport::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        simulator = std::make_unique<servicesim::ServiceSimulator>(simulatorOptions);
        // What the service holds changes on its thread: a wait on it looks again.
        simulator->setActivityObserver([] { platform::dispatch::mainQueue().wake(); });
        simulator->start();
        // A 10 ms media interval makes frame-based waits such as three frames finish quickly.
        video().setMediaInterval(std::chrono::milliseconds(10));
        platform::video::setServiceEndpoint({ "127.0.0.1", simulator->port(), false, servicesim::VideoService::Path });
        // The session's data marks the patient role, and these credentials are what connect() and
        // makeSession() use unless a test replaces them.
        credentials = video().createSession(R"({"role":"patient"})");
        recorder = std::make_shared<Recorder>();
    }

    // Clients are released before the simulator stops, and the endpoint is reset so the next test
    // starts from the default.
    void TearDown() override
    {
        subscriber.reset();
        publisher.reset();
        session.reset();
        doctor.reset();
        simulator->stop();
        platform::video::resetServiceEndpoint();
        KitTest::TearDown();
    }

    servicesim::VideoService& video() { return simulator->video(); }

    // Replaces the fixture's session, which the waits and TearDown refer to.
    std::shared_ptr<Session> makeSession(std::string apiKey = servicesim::VideoService::DefaultApiKey)
    {
        session = Session::create(std::move(apiKey), credentials.sessionId, recorder);
        return session;
    }

    void connect()
    {
        // An existing session is reused, which lets a test connect again on the same object after
        // a failure or a disconnect.
        if (!session)
            makeSession();
        ASSERT_FALSE(session->connect(credentials.token));
        ASSERT_TRUE(runUntil([&] { return session->connectionStatus() != ConnectionStatus::Connecting; }));
        // On failure, the message shows the last recorded error's description.
        ASSERT_EQ(session->connectionStatus(), ConnectionStatus::Connected) << (recorder->errors.empty() ? "" : recorder->errors.back().localizedDescription());
    }

    // A scripted doctor on the session, on camera as "drCamera".
    std::shared_ptr<servicesim::ScriptedDoctor> doctorOnCamera()
    {
        servicesim::DoctorScript script;
        script.answer = servicesim::DoctorScript::Answer::Ignore;
        // The doctor joins the video service directly with the fixture's session id, so no call
        // request is needed.
        doctor = std::make_shared<servicesim::ScriptedDoctor>(simulator->realtime(), 1, "presence-transaction-1",
            servicesim::RealtimeMember { "doctor-1", Json { { "name", "Dr. Rivera" } } }, Json { { "session_id", credentials.sessionId } }, script, &video());
        doctor->joinVideo();
        return doctor;
    }

    // The patient connected, subscribed to the doctor's camera, with media arriving.
    void inVisit()
    {
        doctorOnCamera();
        connect();
        ASSERT_TRUE(runUntil([&] { return recorder->saw("stream created:drCamera"); }));
        // The subscriber takes the most recently created stream, which is the doctor's camera just
        // waited for.
        subscriber = Subscriber::create(recorder->streams.back(), recorder);
        subscriber->setAudioLevelDelegate(recorder);
        ASSERT_FALSE(session->subscribe(subscriber));
        // Three frames show that media is actually arriving, not just that the subscription was
        // accepted.
        ASSERT_TRUE(runUntil([&] { return recorder->frames >= 3; }));
    }

    // Turns the main queue until a signal of that type has arrived: everything the service sent
    // before it has been handled.
    void waitForMarker(const std::string& type)
    {
        // No particular connection is named, and the empty text matches the "signal:type:" wait
        // below.
        video().signal(credentials.sessionId, std::nullopt, type, "");
        ASSERT_TRUE(runUntil([&] { return recorder->saw("signal:" + type + ":"); }));
    }

    // What the simulator is made with (a fixture sets them before SetUp).
    servicesim::Options simulatorOptions;
    std::unique_ptr<servicesim::ServiceSimulator> simulator;
    servicesim::VideoCredentials credentials;
    std::shared_ptr<Recorder> recorder;
    std::shared_ptr<Session> session;
    std::shared_ptr<Publisher> publisher;
    std::shared_ptr<Subscriber> subscriber;
    std::shared_ptr<servicesim::ScriptedDoctor> doctor;
};

}
