#pragma once

#include "Platform/dispatch/Clock.h"

#include <memory>
#include <string>

namespace platform::video {

class Connection;
class Session;

// A published stream of a session: the patient's own (through its publisher) or another
// participant's (reported by the session's delegate). Two stream objects stand for the same
// stream when their stream ids are equal.
class Stream {
public:
    Stream(std::string streamId, std::string name, std::shared_ptr<Connection> connection, std::weak_ptr<Session> session,
        dispatch::WallTime creationTime, bool hasAudio, bool hasVideo)
        : m_streamId(std::move(streamId)), m_name(std::move(name)), m_connection(std::move(connection))
        , m_session(std::move(session)), m_creationTime(creationTime), m_hasAudio(hasAudio), m_hasVideo(hasVideo) {}

    // The service's id of the stream, unique within its session.
    const std::string& streamId() const { return m_streamId; }
    // The name its publisher gave it ("drCamera", "myCamera").
    const std::string& name() const { return m_name; }
    // The connection of the participant who publishes it.
    const std::shared_ptr<Connection>& connection() const { return m_connection; }
    // The session it belongs to; null once that session is gone.
    std::shared_ptr<Session> session() const { return m_session.lock(); }
    // When the service created it.
    dispatch::WallTime creationTime() const { return m_creationTime; }
    // Whether its publisher sends sound and picture (sound off: muted).
    bool hasAudio() const { return m_hasAudio; }
    bool hasVideo() const { return m_hasVideo; }

private:
    friend class Publisher;
    friend class Session;

    std::string m_streamId;
    std::string m_name;
    std::shared_ptr<Connection> m_connection;
    std::weak_ptr<Session> m_session;
    dispatch::WallTime m_creationTime {};
    bool m_hasAudio { true };
    bool m_hasVideo { true };
};

}
