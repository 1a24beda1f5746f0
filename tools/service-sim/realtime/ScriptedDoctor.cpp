#include "realtime/ScriptedDoctor.h"

namespace servicesim {

ScriptedDoctor::ScriptedDoctor(RealtimeService& service, long transactionId, std::string channel, RealtimeMember member, Json transactionFields, DoctorScript script)
    : m_service(service)
    , m_transactionId(transactionId)
    , m_channel(std::move(channel))
    , m_member(std::move(member))
    , m_fields(std::move(transactionFields))
    , m_script(script)
{
}

void ScriptedDoctor::join()
{
    m_service.runOnServiceThread([&] {
        if (m_joined)
            return;
        m_joined = true;
        std::weak_ptr<ScriptedDoctor> weak = weak_from_this();
        RealtimeService::VirtualMember member;
        member.member = m_member;
        member.on_event = [weak](const RealtimeClientEvent& event) {
            if (auto self = weak.lock())
                self->received(event);
        };
        member.on_member_added = [weak](const RealtimeMember&) {
            if (auto self = weak.lock())
                self->patientJoined();
        };
        member.on_member_removed = [weak](const RealtimeMember&) {
            auto self = weak.lock();
            if (!self)
                return;
            auto members = self->m_service.members(self->m_channel);
            bool anyPatient = std::any_of(members.begin(), members.end(), [&](auto& m) { return m.userId != self->userId(); });
            self->m_patientPresent = anyPatient;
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

void ScriptedDoctor::patientJoined()
{
    m_patientPresent = true;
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

void ScriptedDoctor::received(const RealtimeClientEvent& event)
{
    m_received.push_back(event);
    if (event.event == "client-end_call" && m_script.answersEndCall)
        endCall();
}

void ScriptedDoctor::startCall(const Json& changes)
{
    Json payload = m_fields;
    if (changes.is_object())
        payload.update(changes);
    ++m_startCalls;
    m_service.trigger(m_channel, userId(), "client-start_call", payload);
}

void ScriptedDoctor::endCall()
{
    m_service.trigger(m_channel, userId(), "client-end_call", m_fields);
}

void ScriptedDoctor::decline()
{
    m_service.trigger(m_channel, userId(), "client-decline", Json { { "id", m_transactionId } });
}

std::vector<RealtimeClientEvent> ScriptedDoctor::receivedEvents() const
{
    std::vector<RealtimeClientEvent> events;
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
