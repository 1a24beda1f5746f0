#pragma once

#include "Platform/realtime/Channel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::realtime {

// A member of a presence channel: the user id and user info that its authorisation named.
struct Member {
    std::string userId;
    foundation::Json userInfo;

    bool operator==(const Member&) const = default;
};

// A channel whose members know one another: the service tells who is subscribed, who joins and
// who leaves. The member list is the one of the current subscription; it empties when the
// connection is lost and is sent again when the subscription succeeds anew.
class PresenceChannel final : public Channel {
public:
    const std::vector<Member>& members() const { return m_members; }
    std::optional<Member> member(const std::string& userId) const;
    // This connection's own member, as its authorisation named it.
    const std::optional<Member>& me() const { return m_me; }

    std::function<void(const Member&)> onMemberAdded;
    std::function<void(const Member&)> onMemberRemoved;

private:
    friend class Client;
    PresenceChannel(std::string name, std::weak_ptr<Client> client)
        : Channel(std::move(name), std::move(client))
    {
    }

    void setChannelData(const std::optional<std::string>& channelData);
    void subscriptionSucceeded(const foundation::Json& data) override;
    void connectionLost() override;
    void handleInternalEvent(const Event& event) override;

    std::vector<Member> m_members;
    std::optional<Member> m_me;
};

}
