#pragma once

#include "Platform/dispatch/Clock.h"

#include <string>

namespace platform::video {

// One participant's connection to a session, as the service describes it. Values only; the
// session hands out shared references, and a connection that ends keeps its values.
class Connection {
public:
    Connection(std::string connectionId, std::string data, dispatch::WallTime creationTime)
        : m_connectionId(std::move(connectionId)), m_data(std::move(data)), m_creationTime(creationTime) {}

    // The service's id of the connection, unique within its session.
    const std::string& connectionId() const { return m_connectionId; }
    // The text that the participant's token carries (who the participant is), or empty.
    const std::string& data() const { return m_data; }
    // When the service accepted the connection.
    dispatch::WallTime creationTime() const { return m_creationTime; }

private:
    std::string m_connectionId;
    std::string m_data;
    dispatch::WallTime m_creationTime {};
};

}
