/*
 * Drives the session against the simulator's video service. It covers publishing and unpublishing
 * the patient's camera, receiving the doctor's media through a subscriber, and how silence, lost
 * packets, a stream or connection going away, service-raised errors, signals and disabled video
 * show in the recorder's calls and counters and in renderer captions. inVisit() provides a
 * connected session already subscribed to the doctor's stream. waitForMarker acts as a barrier so
 * that counts read around it compare a settled stream of events. The last test builds a scripted
 * doctor whose video steps run once the patient joins the call's channel.
 */
#include "VideoFixture.h"

namespace videotest {

using namespace platform::video;

// Every caption its publisher or subscriber told it, in order.
struct CaptionLog : VideoRender {
    // Records only captions; other render calls keep VideoRender's behaviour.
    void renderCaption(const std::string& caption) override { captions.push_back(caption); }
    std::vector<std::string> captions;
};

TEST_F(VideoTest, PublishingShowsTheCameraAndPutsAStreamInTheSession)
{
    connect();
    // A new publisher starts on the front camera with audio on, and its caption says so.
    publisher = Publisher::create(recorder, "myCamera");
    EXPECT_EQ(publisher->caption(), "camera front");
    EXPECT_EQ(publisher->cameraPosition(), CameraPosition::Front);
    EXPECT_TRUE(publisher->publishAudio());
    // A renderer hears the preview's caption when it is set and at each change.
    auto preview = std::make_shared<CaptionLog>();
    // Setting the renderer hands it the current caption at once: "camera front" is the first entry
    // checked below.
    publisher->setVideoRender(preview);

    ASSERT_FALSE(session->publish(publisher));
    // The stream is known once the delegate hears it, named by the name given to create.
    ASSERT_TRUE(runUntil([&] { return recorder->saw("publisher stream created:myCamera"); }));
    ASSERT_TRUE(publisher->stream());
    EXPECT_EQ(publisher->stream()->connection(), session->connection());
    EXPECT_EQ(publisher->stream()->session(), session);
    EXPECT_EQ(publisher->session(), session);
    // The session's streams are the others'.
    EXPECT_TRUE(session->streams().empty());
    // The service's own list confirms the one stream and its id.
    auto onService = video().streams(credentials.sessionId);
    ASSERT_EQ(onService.size(), 1u);
    EXPECT_EQ(onService[0].name, "myCamera");
    EXPECT_EQ(onService[0].streamId, publisher->stream()->streamId());

    // Mute reaches the service; the camera switch is reported after the call, on the main queue.
    publisher->setPublishAudio(false);
    // The caption changes synchronously with the mute, before the service hears of it.
    EXPECT_EQ(publisher->caption(), "camera front, muted");
    // While insideCall is set, the recorder counts any delegate call that arrives inside the
    // setter; reentrant must stay zero.
    recorder->insideCall = true;
    publisher->setCameraPosition(CameraPosition::Back);
    // A repeated Back and an Unspecified request produce no further report. Unspecified leaves the
    // camera on Back, and "camera:1" is counted once.
    publisher->setCameraPosition(CameraPosition::Back);
    publisher->setCameraPosition(CameraPosition::Unspecified);
    recorder->insideCall = false;
    EXPECT_EQ(publisher->cameraPosition(), CameraPosition::Back);
    ASSERT_TRUE(runUntil([&] { return !video().streams(credentials.sessionId)[0].hasAudio; }));
    ASSERT_TRUE(runUntil([&] { return recorder->saw("camera:1"); }));
    EXPECT_EQ(recorder->count("camera:1"), 1u);
    EXPECT_EQ(recorder->reentrant, 0u);
    EXPECT_EQ(publisher->caption(), "camera back, muted");
    // Three captions: the initial one, the mute and the one switch. The repeated and Unspecified
    // requests add none.
    EXPECT_EQ(preview->captions, (std::vector<std::string> { "camera front", "camera front, muted", "camera back, muted" }));

    // Cleared so the check after republishing sees only the unpublish and publish reports.
    recorder->calls.clear();
    auto stream = publisher->stream();
    ASSERT_FALSE(session->unpublish(publisher));
    // Unpublishing clears the stream and the session synchronously, before the service answers.
    EXPECT_FALSE(publisher->stream());
    EXPECT_FALSE(publisher->session());
    // Free at once: published again before the service has confirmed, it becomes a new stream.
    ASSERT_FALSE(session->publish(publisher));
    ASSERT_TRUE(runUntil([&] { return publisher->stream() != nullptr; }));
    // The old stream's end is reported before the new one's start.
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "publisher stream destroyed:myCamera", "publisher stream created:myCamera" }));
    EXPECT_NE(publisher->stream()->streamId(), stream->streamId());
    auto onServiceNow = video().streams(credentials.sessionId);
    // The service holds only the new stream; the unpublished one is gone.
    ASSERT_EQ(onServiceNow.size(), 1u);
    EXPECT_EQ(onServiceNow[0].streamId, publisher->stream()->streamId());
}

TEST_F(VideoTest, ASubscriberReceivesTheDoctorsMediaAtASteadyRate)
{
    inVisit();
    EXPECT_TRUE(recorder->saw("subscriber connected"));
    EXPECT_EQ(subscriber->session(), session);
    EXPECT_EQ(subscriber->caption(), "video \"drCamera\"");
    // At least 20 level callbacks, so the range checks below rest on a varied sample.
    ASSERT_TRUE(runUntil([&] { return recorder->levels >= 20; }));
    EXPECT_GE(recorder->lowestLevel, 0.0f);
    EXPECT_LE(recorder->highestLevel, 1.0f);
    EXPECT_LT(recorder->lowestLevel, recorder->highestLevel);
    EXPECT_EQ(subscriber->packetsLost(), 0u);
    EXPECT_GE(subscriber->packetsReceived(), 20u);
    // Every delegate call so far arrived on the main queue.
    EXPECT_EQ(recorder->offMainQueue, 0u);

    // Once unsubscribed, nothing more arrives for it.
    ASSERT_FALSE(session->unsubscribe(subscriber));
    EXPECT_FALSE(subscriber->session());
    waitForMarker("after-unsubscribe");
    auto frames = recorder->frames;
    // Frames are read after the first marker and compared after the second, so nothing arrived
    // between them.
    waitForMarker("later");
    EXPECT_EQ(recorder->frames, frames);
    // The service's participant entry at index 1 lists no subscriptions after the unsubscribe.
    EXPECT_TRUE(video().participants(credentials.sessionId)[1].subscriptions.empty());
}

TEST_F(VideoTest, SilenceStopsTheCallbacksAndIsNotLoss)
{
    inVisit();
    // A second camera in the session keeps flowing: it shows when the doctor's would have.
    auto nurse = *video().joinVirtual(credentials.sessionId, "nurse");
    ASSERT_TRUE(video().publishVirtual(credentials.sessionId, nurse, "nurseCamera"));
    ASSERT_TRUE(runUntil([&] { return recorder->saw("stream created:nurseCamera"); }));
    auto nurseRecorder = std::make_shared<Recorder>();
    // The nurse's stream gets its own recorder, so its frames are counted apart from the doctor's.
    auto nurseSubscriber = Subscriber::create(recorder->streams.back(), nurseRecorder);
    ASSERT_FALSE(session->subscribe(nurseSubscriber));

    doctor->stopMedia();
    waitForMarker("silent");
    auto frames = recorder->frames;
    auto received = subscriber->packetsReceived();
    auto nurseFrames = nurseRecorder->frames;
    // The nurse's frames advance by ten while the doctor's counts stay put. This shows delivery is
    // still running and only the doctor is silent.
    ASSERT_TRUE(runUntil([&] { return nurseRecorder->frames >= nurseFrames + 10; }));
    EXPECT_EQ(recorder->frames, frames);
    EXPECT_EQ(subscriber->packetsReceived(), received);

    doctor->resumeMedia();
    ASSERT_TRUE(runUntil([&] { return recorder->frames >= frames + 3; }));
    // Packet numbering resumes without a gap, so the pause is not counted as loss.
    EXPECT_EQ(subscriber->packetsLost(), 0u);
}

TEST_F(VideoTest, PacketsLostOnTheWayShowInTheSequence)
{
    inVisit();
    video().loseMedia(credentials.sessionId, *doctor->videoStreamId(), 3);
    auto received = subscriber->packetsReceived();
    // Loss shows only when a later packet reveals the gap, so the wait also requires packets
    // received after the drop.
    ASSERT_TRUE(runUntil([&] { return subscriber->packetsLost() == 3 && subscriber->packetsReceived() > received + 1; }));
}

TEST_F(VideoTest, TheDoctorsStreamComesAndGoes)
{
    inVisit();
    recorder->calls.clear();
    doctor->destroyStream();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("stream destroyed:drCamera"); }));
    EXPECT_TRUE(session->streams().empty());
    // The subscription ended with the stream, even though nobody unsubscribed.
    EXPECT_FALSE(subscriber->session());
    EXPECT_TRUE(video().participants(credentials.sessionId)[1].subscriptions.empty());

    doctor->publishCamera();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("stream created:drCamera"); }));
    // The destroy and the new create, in that order and nothing else.
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "stream destroyed:drCamera", "stream created:drCamera" }));
    EXPECT_EQ(recorder->streams.back()->streamId(), *doctor->videoStreamId());
    EXPECT_EQ(session->streams().size(), 1u);
}

TEST_F(VideoTest, TheDoctorDroppingOutEndsItsStreamThenItsConnection)
{
    inVisit();
    auto doctorConnection = *doctor->videoConnectionId();
    ASSERT_EQ(session->connections().count(doctorConnection), 1u);
    recorder->calls.clear();

    doctor->dropVideoConnection();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("connection destroyed"); }));
    // The doctor's stream ends before its connection, and the session itself stays connected.
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "stream destroyed:drCamera", "connection destroyed" }));
    EXPECT_TRUE(session->connections().empty());
    EXPECT_TRUE(session->streams().empty());
    EXPECT_EQ(session->connectionStatus(), ConnectionStatus::Connected);
}

TEST_F(VideoTest, TheServiceCanTimeOutTheSubscriber)
{
    inVisit();
    recorder->calls.clear();
    doctor->raiseSubscriberTimeout();
    // The service's subscriber timeout is reported with code 1542.
    ASSERT_TRUE(runUntil([&] { return recorder->saw("subscriber failed:1542"); }));
    ASSERT_EQ(recorder->errors.size(), 1u);
    EXPECT_EQ(recorder->errors[0].domain, SubscriberErrorDomain);
    EXPECT_EQ(recorder->errors[0].code, SubscriberTimeout);
    EXPECT_FALSE(subscriber->session());
    waitForMarker("after-timeout");
    auto frames = recorder->frames;
    waitForMarker("later");
    EXPECT_EQ(recorder->frames, frames);
    // The stream itself is still there to subscribe to again.
    EXPECT_EQ(session->streams().size(), 1u);
    // The same subscriber object subscribes again to the surviving stream, and frames resume.
    ASSERT_FALSE(session->subscribe(subscriber));
    ASSERT_TRUE(runUntil([&] { return recorder->frames > frames; }));
}

TEST_F(VideoTest, TheServiceCanFailThePatientsPublisher)
{
    inVisit();
    publisher = Publisher::create(recorder, "myCamera");
    ASSERT_FALSE(session->publish(publisher));
    ASSERT_TRUE(runUntil([&] { return publisher->stream() != nullptr; }));
    recorder->calls.clear();

    doctor->failPatientPublisher();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("publisher failed:1500"); }));
    // The failure is the only call. No stream-destroyed report precedes it.
    EXPECT_EQ(recorder->calls, (std::vector<std::string> { "publisher failed:1500" }));
    EXPECT_EQ(recorder->errors.back().domain, PublisherErrorDomain);
    EXPECT_FALSE(publisher->stream());
    EXPECT_FALSE(publisher->session());
    // The failed publisher's stream is gone from the service; only the doctor's remains.
    ASSERT_EQ(video().streams(credentials.sessionId).size(), 1u);
    EXPECT_EQ(video().streams(credentials.sessionId)[0].name, "drCamera");
}

TEST_F(VideoTest, SignalsAndDisabledVideoReachTheClient)
{
    inVisit();
    recorder->calls.clear();
    doctor->sendSignal("chat", "How are you feeling?");
    ASSERT_TRUE(runUntil([&] { return recorder->saw("signal:chat:How are you feeling?"); }));
    ASSERT_TRUE(recorder->signalSenders.back());
    // The signal's sender resolves to the doctor's own video connection.
    EXPECT_EQ(recorder->signalSenders.back()->connectionId(), *doctor->videoConnectionId());

    auto picture = std::make_shared<CaptionLog>();
    // The renderer is set before the disable, so it records both the "on" and "off" captions.
    subscriber->setVideoRender(picture);
    doctor->disableVideo();
    ASSERT_TRUE(runUntil([&] { return recorder->saw("video disabled:1"); }));
    EXPECT_FALSE(subscriber->stream()->hasVideo());
    EXPECT_EQ(subscriber->caption(), "video \"drCamera\", off");
    EXPECT_EQ(picture->captions, (std::vector<std::string> { "video \"drCamera\"", "video \"drCamera\", off" }));
    // Sound goes on without pictures.
    auto frames = recorder->frames;
    auto levels = recorder->levels;
    waitForMarker("after-video-off");
    // Frames are re-read after the marker, so frames already queued before the disable do not
    // count.
    frames = recorder->frames;
    // Levels rise by five while frames stay flat: audio continues without video.
    ASSERT_TRUE(runUntil([&] { return recorder->levels >= levels + 5; }));
    EXPECT_EQ(recorder->frames, frames);
}

}

namespace videotest {

TEST_F(VideoTest, TheDoctorsScriptPutsItOnCameraAndRunsItsSteps)
{
    using Step = servicesim::DoctorVideoStep;
    servicesim::DoctorScript script;
    // Two steps with times 0 and 200 ms: a signal, then a stop of the doctor's media.
    script.videoSteps = {
        Step { std::chrono::milliseconds(0), Step::Action::Signal, "hello", "from the script" },
        Step { std::chrono::milliseconds(200), Step::Action::StopMedia, {}, {} },
    };
    doctor = std::make_shared<servicesim::ScriptedDoctor>(simulator->realtime(), 1, "presence-transaction-1",
        servicesim::RealtimeMember { "doctor-1", Json { { "name", "Dr. Rivera" } } }, Json { { "session_id", credentials.sessionId } }, script, &video());
    doctor->join();
    connect();
    // Subscribes as soon as the doctor's stream appears, so its signals and media reach the
    // recorder.
    recorder->onStreamCreated = [&](const std::shared_ptr<Stream>& stream) {
        subscriber = Subscriber::create(stream, recorder);
        session->subscribe(subscriber);
    };

    // The patient arrives in the call's channel: the doctor accepts and is on camera.
    simulator->realtime().join("presence-transaction-1", { servicesim::RealtimeMember { "7", Json::object() }, {}, {}, {} });
    ASSERT_TRUE(runUntil([&] { return recorder->saw("signal:hello:from the script"); }));
    EXPECT_TRUE(recorder->saw("stream created:drCamera"));
    // The doctor sent exactly one start-call.
    EXPECT_EQ(doctor->startCallsSent(), 1u);
    // After the StopMedia step the stream stays listed on the service but no longer flows.
    ASSERT_TRUE(runUntil([&] { return !video().streams(credentials.sessionId).empty() && !video().streams(credentials.sessionId)[0].mediaFlowing; }));
}

}
