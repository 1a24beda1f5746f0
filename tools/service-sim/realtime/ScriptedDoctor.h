#pragma once

#include "realtime/RealtimeService.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace servicesim {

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
};

// The doctor of one call transaction: a member of the transaction's presence channel without a
// connection of its own, which answers as its script says and keeps what the patient sends
// ("client-status_update", "client-end_call"). Its operations may be called from any thread.
class ScriptedDoctor : public std::enable_shared_from_this<ScriptedDoctor> {
public:
    ScriptedDoctor(RealtimeService& service, long transactionId, std::string channel, RealtimeMember member, Json transactionFields, DoctorScript script);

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
    void endCall();
    void decline();

    bool patientPresent() const { return m_patientPresent.load(); }
    unsigned startCallsSent() const { return m_startCalls.load(); }
    // The client events the doctor received, in order.
    std::vector<RealtimeClientEvent> receivedEvents() const;
    std::vector<RealtimeClientEvent> receivedEvents(const std::string& event) const;

private:
    void patientJoined();
    void received(const RealtimeClientEvent& event);

    RealtimeService& m_service;
    const long m_transactionId;
    const std::string m_channel;
    const RealtimeMember m_member;
    const Json m_fields;
    const DoctorScript m_script;

    // Touched on the simulator's thread only, except the atomics.
    bool m_joined { false };
    bool m_answered { false };
    std::atomic<bool> m_patientPresent { false };
    std::atomic<unsigned> m_startCalls { 0 };
    std::vector<RealtimeClientEvent> m_received;
};

}
