/*
 * Keeps a presence channel's member list and its own member, built from JSON that the
 * authorisation and the service send. setChannelData parses the signed channel data into me(), and
 * subscriptionSucceeded rebuilds the list from the presence ids and hash. After that, member_added
 * and member_removed events edit the list and are passed on to the handlers under their public
 * names, and a lost connection empties it. Members are compared by the text of their user id, so
 * each id is listed once.
 */
#include "Platform/realtime/PresenceChannel.h"

#include "Platform/foundation/JsonParsing.h"

#include <algorithm>

namespace platform::realtime {

using foundation::Json;

namespace {

// User ids travel as texts or numbers; members are kept by their text.
std::optional<std::string> userIdText(const Json* value)
{
    if (!value)
        return std::nullopt;
    if (value->is_string())
        return value->get<std::string>();
    // An integer id 42 is kept as "42"; floats, booleans and other kinds give nothing.
    if (value->is_number_integer())
        return std::to_string(value->get<long long>());
    return std::nullopt;
}

}

std::optional<Member> PresenceChannel::member(const std::string& userId) const
{
    auto it = std::ranges::find(m_members, userId, &Member::userId);
    if (it == m_members.end())
        return std::nullopt;
    return *it;
}

void PresenceChannel::setChannelData(const std::optional<std::string>& channelData)
{
    // Cleared first, so channel data without a usable user_id leaves no member from an earlier
    // subscription.
    m_me.reset();
    if (!channelData)
        return;
    Json data = foundation::parseJson(*channelData).value_or(Json());
    auto userId = userIdText(foundation::objectForKeyNotNull(data, "user_id"));
    if (!userId)
        return;
    auto* info = foundation::objectForKeyNotNull(data, "user_info");
    m_me = Member { *userId, info ? *info : Json() };
}

void PresenceChannel::subscriptionSucceeded(const Json& data)
{
    Channel::subscriptionSucceeded(data);
    // The old list goes even when the data carries no presence section.
    m_members.clear();
    auto* presence = foundation::objectForKeyNotNull(data, "presence");
    if (!presence)
        return;
    auto* ids = foundation::objectForKeyNotNull(*presence, "ids");
    auto* hash = foundation::objectForKeyNotNull(*presence, "hash");
    if (!ids || !ids->is_array())
        return;
    for (auto& id : *ids) {
        auto userId = userIdText(&id);
        // An id repeated in the array is kept once, with the first occurrence winning.
        if (!userId || member(*userId))
            continue;
        Json info;
        // User info is looked up in the hash under the id's text; a member with no entry gets null
        // info.
        if (auto* i = hash ? foundation::objectForKeyNotNull(*hash, *userId) : nullptr)
            info = *i;
        m_members.push_back({ *userId, info });
    }
}

void PresenceChannel::connectionLost()
{
    Channel::connectionLost();
    m_members.clear();
}

void PresenceChannel::handleInternalEvent(const Event& event)
{
    // Member events that arrive before the subscription succeeded are ignored.
    if (!isSubscribed())
        return;
    auto userId = userIdText(foundation::objectForKeyNotNull(event.data, "user_id"));
    if (!userId)
        return;
    if (event.name == events::InternalMemberAdded) {
        if (member(*userId))
            return;
        auto* info = foundation::objectForKeyNotNull(event.data, "user_info");
        Member added { *userId, info ? *info : Json() };
        m_members.push_back(added);
        // The member handler runs before the public event is dispatched, and that event carries
        // the service's raw data.
        if (onMemberAdded)
            onMemberAdded(added);
        dispatch(Event { events::MemberAdded, name(), event.data, std::nullopt });
    } else if (event.name == events::InternalMemberRemoved) {
        auto it = std::ranges::find(m_members, *userId, &Member::userId);
        if (it == m_members.end())
            return;
        Member removed = *it;
        m_members.erase(it);
        if (onMemberRemoved)
            onMemberRemoved(removed);
        dispatch(Event { events::MemberRemoved, name(), event.data, std::nullopt });
    }
}

}
