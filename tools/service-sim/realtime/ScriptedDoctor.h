#pragma once

#include "realtime/RealtimeService.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace servicesim {

class VideoService;

// One thing the doctor's video side does, at a time after accepting the call.
struct DoctorVideoStep {
    enum class Action {
        StopMedia,         // its camera's media stops (silence)
        ResumeMedia,       // and flows again
        DisableVideo,      // its camera is turned off: subscribers hear "video disabled"
        DestroyStream,     // its stream "drCamera" ends
        PublishCamera,     // it publishes "drCamera" again
        DropConnection,    // it vanishes from the session: stream and connection destroyed
        Signal,            // a signal of `signalType` with `signalData` to the patient
        SubscriberTimeout, // the service ends the patient's subscription with the time-out (1542)
        PublisherFailure,  // the service fails the patient's published stream
    };
    std::chrono::milliseconds after { 0 };
    Action action { Action::StopMedia };
    std::string signalType;
    std::string signalData;
};

// What the doctor of a call does once the patient has joined the call's presence channel.
struct DoctorScript {
    enum class Answer {
        Accept,  // sends "client-start_call" with the transaction's fields
        Decline, // sends "client-decline"
        Ignore,  // never answers by itself (a test or the host drives it)
    };
    Answer answer { Answer::Accept };
    // After the patient has joined.
    std::chrono::milliseconds answerDelay { 0 };
    // After accepting, the doctor ends the call by itself ("client-end_call"); unset: never.
    std::optional<std::chrono::milliseconds> endAfter;
    // The doctor answers the patient's "client-end_call" with its own, so the patient leaves the channel.
    bool answersEndCall { true };
    // On accepting, the doctor joins the call's video session and publishes "drCamera".
    bool joinsVideo { true };
    // What the doctor's video side does after accepting, each step at its time.
    std::vector<DoctorVideoStep> videoSteps;
};

// The doctor of one call transaction: a member of the transaction's presence channel without a
// connection of its own, which answers as its script says and keeps what the patient sends
// ("client-status_update", "client-end_call"). On the video service it is a participant of the
// call's video session without a socket, publishing "drCamera". Its operations may be called from
// any thread.
class ScriptedDoctor : public std::enable_shared_from_this<ScriptedDoctor> {
public:
    static constexpr const char* CameraStreamName = "drCamera";

    ScriptedDoctor(RealtimeService& service, long transactionId, std::string channel, RealtimeMember member, Json transactionFields,
        DoctorScript script, VideoService* video = nullptr);

    long transactionId() const { return m_transactionId; }
    const std::string& channel() const { return m_channel; }
    const std::string& userId() const { return m_member.userId; }
    const DoctorScript& script() const { return m_script; }
    // The payload of "client-start_call": the transaction's fields ("id", "session_id", "dr_token", "doctor").
    const Json& transactionFields() const { return m_fields; }

    // Joins the channel and follows the script.
    void join();
    void leave();

    // Sends "client-start_call" with the transaction's fields, changed by `changes` when given.
    void startCall(const Json& changes = Json::object());
    // Sends "client-end_call", then leaves the channel.
    void endCall();
    void decline();

    // The video side, on the transaction's video session ("session_id").
    // Joins the session and publishes "drCamera" (once; accepting does it).
    void joinVideo();
    // Publishes "drCamera" again after its stream ended.
    void publishCamera();
    void stopMedia();
    void resumeMedia();
    void disableVideo();
    void destroyStream();
    // Leaves the session abruptly (a dropped connection): its stream, then its connection end.
    void dropVideoConnection();
    void sendSignal(const std::string& type, const std::string& data);
    // The service ends the patient's subscriptions to "drCamera" with the subscriber time-out.
    void raiseSubscriberTimeout();
    // The service fails the patient's published streams.
    void failPatientPublisher();
    const std::string& videoSessionId() const { return m_videoSessionId; }
    std::optional<std::string> videoConnectionId() const;
    std::optional<std::string> videoStreamId() const;

    // Whether a member other than the doctor is in the channel (also once the doctor has left it).
    bool patientPresent() const;
    unsigned startCallsSent() const { return m_startCalls.load(); }
    // The client events the doctor received, in order.
    std::vector<RealtimeClientEvent> receivedEvents() const;
    std::vector<RealtimeClientEvent> receivedEvents(const std::string& event) const;

private:
    void patientJoined();
    void received(const RealtimeClientEvent& event);
    void runVideoStep(const DoctorVideoStep& step);

    RealtimeService& m_service;
    const long m_transactionId;
    const std::string m_channel;
    const RealtimeMember m_member;
    const Json m_fields;
    const DoctorScript m_script;
    VideoService* const m_video;
    const std::string m_videoSessionId;

    // Touched on the simulator's thread only, except the atomics.
    bool m_joined { false };
    bool m_answered { false };
    std::atomic<unsigned> m_startCalls { 0 };
    std::vector<RealtimeClientEvent> m_received;
    std::optional<std::string> m_videoConnection;
    std::optional<std::string> m_videoStream;
};

}
