/*
 * Drives the scripted doctor of one call. join() makes it a virtual member of the transaction's
 * presence channel on the realtime service, and the first sign of a patient there starts the
 * scripted answer. The answer, the video steps and the scripted hang-up are timers set through the
 * realtime service's runAfter. Each callback and timer holds only a weak pointer and checks that
 * the doctor is still joined, so leaving or destroying the doctor cancels whatever is still
 * pending. The video side calls the video service and reads and writes the doctor's connection and
 * stream ids on that service's thread.
 */
#include "realtime/ScriptedDoctor.h"

#include "video/VideoService.h"

namespace servicesim {

namespace {

// The transaction's "session_id" when it is a string, otherwise an empty string.
std::string videoSessionOf(const Json& fields)
{
    auto it = fields.find("session_id");
    return it != fields.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}

ScriptedDoctor::ScriptedDoctor(RealtimeService& service, long transactionId, std::string channel, RealtimeMember member, Json transactionFields,
    DoctorScript script, VideoService* video)
    : m_service(service)
    , m_transactionId(transactionId)
    , m_channel(std::move(channel))
    , m_member(std::move(member))
    , m_fields(std::move(transactionFields))
    , m_script(std::move(script))
    , m_video(video)
    , m_videoSessionId(videoSessionOf(m_fields))
{
}

// The doctor must be owned by a shared_ptr: otherwise weak_from_this is empty and none of its
// callbacks ever reach it. Joining twice does nothing. The member list is read after joining, so a
// patient who is already in the channel also starts the answer.
void ScriptedDoctor::join()
{
    m_service.runOnServiceThread([&] {
        if (m_joined)
            return;
        m_joined = true;
        std::weak_ptr<ScriptedDoctor> weak = weak_from_this();
        RealtimeService::VirtualMember member;
        member.member = m_member;
        member.onEvent = [weak](const RealtimeClientEvent& event) {
            if (auto self = weak.lock())
                self->received(event);
        };
        member.onMemberAdded = [weak](const RealtimeMember&) {
            if (auto self = weak.lock())
                self->patientJoined();
        };
        m_service.join(m_channel, std::move(member));
        // A patient who was there first.
        auto members = m_service.members(m_channel);
        if (std::any_of(members.begin(), members.end(), [&](auto& m) { return m.userId != userId(); }))
            patientJoined();
    });
}

void ScriptedDoctor::leave()
{
    m_service.runOnServiceThread([&] {
        if (!m_joined)
            return;
        m_joined = false;
        m_service.leave(m_channel, userId());
    });
}

bool ScriptedDoctor::patientPresent() const
{
    auto members = m_service.members(m_channel);
    return std::any_of(members.begin(), members.end(), [&](auto& m) { return m.userId != userId(); });
}

// Answers once per doctor: m_answered is not reset by leave. For example, with Accept, an
// answerDelay of 2000 ms and one step with after 500 ms, the call starts 2 s after the patient
// joined and the step runs 2.5 s after, because each step's timer is set only when the call
// starts.
void ScriptedDoctor::patientJoined()
{
    if (m_answered)
        return;
    m_answered = true;
    std::weak_ptr<ScriptedDoctor> weak = weak_from_this();
    switch (m_script.answer) {
    case DoctorScript::Answer::Accept:
        m_service.runAfter(m_script.answerDelay, [weak] {
            auto self = weak.lock();
            if (!self || !self->m_joined)
                return;
            self->startCall();
            for (auto& step : self->m_script.videoSteps) {
                self->m_service.runAfter(step.after, [weak, step] {
                    if (auto doctor = weak.lock(); doctor && doctor->m_joined)
                        doctor->runVideoStep(step);
                });
            }
            // endAfter also counts from the moment of accepting. endCall leaves the channel, and
            // any video steps still pending then find m_joined false and do nothing.
            if (self->m_script.endAfter) {
                self->m_service.runAfter(*self->m_script.endAfter, [weak] {
                    if (auto doctor = weak.lock(); doctor && doctor->m_joined)
                        doctor->endCall();
                });
            }
        });
        break;
    case DoctorScript::Answer::Decline:
        m_service.runAfter(m_script.answerDelay, [weak] {
            if (auto self = weak.lock(); self && self->m_joined)
                self->decline();
        });
        break;
    case DoctorScript::Answer::Ignore:
        break;
    }
}

// Runs on the simulator's thread through the virtual member's onEvent. When the script says so, a
// patient's "client-end_call" is echoed by endCall, which also takes the doctor out of the
// channel.
void ScriptedDoctor::received(const RealtimeClientEvent& event)
{
    m_received.push_back(event);
    if (event.event == "client-end_call" && m_script.answersEndCall)
        endCall();
}

// The top-level keys of `changes` replace those of the fields. For example, fields
// {"id":5,"session_id":"s"} with changes {"id":6} send {"id":6,"session_id":"s"}. A `changes` that
// is not an object is ignored.
void ScriptedDoctor::startCall(const Json& changes)
{
    // The doctor is on camera before the patient hears that the call has started.
    if (m_script.joinsVideo)
        joinVideo();
    Json payload = m_fields;
    if (changes.is_object())
        payload.update(changes);
    ++m_startCalls;
    m_service.trigger(m_channel, userId(), "client-start_call", payload);
}

void ScriptedDoctor::endCall()
{
    // The event is sent before leaving, while the doctor is still a member of the channel.
    m_service.trigger(m_channel, userId(), "client-end_call", m_fields);
    // A doctor who has hung up is no longer in the call.
    leave();
}

void ScriptedDoctor::decline()
{
    m_service.trigger(m_channel, userId(), "client-decline", Json { { "id", m_transactionId } });
}

// Does nothing without a video service or when the doctor is already connected. The doctor's name,
// when its user info has one, goes into the connection data. When joinVirtual gives no id, which
// happens for a session the video service does not know, no stream is published.
void ScriptedDoctor::joinVideo()
{
    if (!m_video)
        return;
    m_video->runOnServiceThread([&] {
        if (m_videoConnection)
            return;
        Json data { { "role", "doctor" } };
        if (m_member.userInfo.is_object() && m_member.userInfo.contains("name"))
            data["name"] = m_member.userInfo["name"];
        m_videoConnection = m_video->joinVirtual(m_videoSessionId, data.dump());
        if (m_videoConnection)
            m_videoStream = m_video->publishVirtual(m_videoSessionId, *m_videoConnection, CameraStreamName);
    });
}

// Ends the current camera stream before publishing a new one, so the doctor keeps at most one.
// Without a video connection it does nothing.
void ScriptedDoctor::publishCamera()
{
    if (!m_video)
        return;
    m_video->runOnServiceThread([&] {
        if (!m_videoConnection)
            return;
        if (m_videoStream)
            m_video->destroyStream(m_videoSessionId, *m_videoStream);
        m_videoStream = m_video->publishVirtual(m_videoSessionId, *m_videoConnection, CameraStreamName);
    });
}

void ScriptedDoctor::stopMedia()
{
    // The stream id is fetched on the video service's thread; nothing happens while the doctor has
    // no stream.
    if (auto stream = videoStreamId())
        m_video->setMediaFlowing(m_videoSessionId, *stream, false);
}

void ScriptedDoctor::resumeMedia()
{
    if (auto stream = videoStreamId())
        m_video->setMediaFlowing(m_videoSessionId, *stream, true);
}

void ScriptedDoctor::disableVideo()
{
    if (auto stream = videoStreamId())
        m_video->setVideoEnabled(m_videoSessionId, *stream, false);
}

void ScriptedDoctor::destroyStream()
{
    if (!m_video)
        return;
    m_video->runOnServiceThread([&] {
        if (!m_videoStream)
            return;
        m_video->destroyStream(m_videoSessionId, *m_videoStream);
        m_videoStream.reset();
    });
}

// Removing the participant also ends its streams on the video service, which is why both ids are
// forgotten together.
void ScriptedDoctor::dropVideoConnection()
{
    if (!m_video)
        return;
    m_video->runOnServiceThread([&] {
        if (!m_videoConnection)
            return;
        m_video->removeParticipant(m_videoSessionId, *m_videoConnection);
        m_videoConnection.reset();
        m_videoStream.reset();
    });
}

void ScriptedDoctor::sendSignal(const std::string& type, const std::string& data)
{
    if (!m_video)
        return;
    // The sender is the doctor's video connection, or none when the doctor has not joined the
    // video session.
    m_video->signal(m_videoSessionId, videoConnectionId(), type, data);
}

void ScriptedDoctor::raiseSubscriberTimeout()
{
    if (auto stream = videoStreamId())
        m_video->raiseSubscriberTimeout(m_videoSessionId, *stream);
}

void ScriptedDoctor::failPatientPublisher()
{
    // Acts on the whole session: it fails the streams of participants that have a socket, never
    // the doctor's own.
    if (m_video)
        m_video->failPublishers(m_videoSessionId);
}

std::optional<std::string> ScriptedDoctor::videoConnectionId() const
{
    std::optional<std::string> id;
    // The ids are written on the video service's thread, so they are read there too.
    if (m_video)
        m_video->runOnServiceThread([&] { id = m_videoConnection; });
    return id;
}

std::optional<std::string> ScriptedDoctor::videoStreamId() const
{
    std::optional<std::string> id;
    if (m_video)
        m_video->runOnServiceThread([&] { id = m_videoStream; });
    return id;
}

void ScriptedDoctor::runVideoStep(const DoctorVideoStep& step)
{
    using Action = DoctorVideoStep::Action;
    switch (step.action) {
    case Action::StopMedia:
        stopMedia();
        break;
    case Action::ResumeMedia:
        resumeMedia();
        break;
    case Action::DisableVideo:
        disableVideo();
        break;
    case Action::DestroyStream:
        destroyStream();
        break;
    case Action::PublishCamera:
        publishCamera();
        break;
    case Action::DropConnection:
        dropVideoConnection();
        break;
    case Action::Signal:
        sendSignal(step.signalType, step.signalData);
        break;
    case Action::SubscriberTimeout:
        raiseSubscriberTimeout();
        break;
    case Action::PublisherFailure:
        failPatientPublisher();
        break;
    }
}

std::vector<RealtimeClientEvent> ScriptedDoctor::receivedEvents() const
{
    std::vector<RealtimeClientEvent> events;
    // Copied on the simulator's thread, where received() appends, so the caller gets a snapshot.
    m_service.runOnServiceThread([&] { events = m_received; });
    return events;
}

std::vector<RealtimeClientEvent> ScriptedDoctor::receivedEvents(const std::string& event) const
{
    auto all = receivedEvents();
    std::erase_if(all, [&](auto& e) { return e.event != event; });
    return all;
}

}
