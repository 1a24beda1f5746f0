/*
 * Translates between the client's events and the service's JSON messages and holds the protocol's
 * small rules. These cover how a close code maps to a reconnection policy, a channel's kind by its
 * name prefix, which channel names are valid and the form body of an authorisation request. encode
 * sends a non-protocol event's data as a JSON text, and decode parses text data back into JSON
 * when it can.
 */
#include "Platform/realtime/Protocol.h"

#include "Platform/foundation/JsonParsing.h"

#include <cstdio>

namespace platform::realtime::protocol {

using foundation::Json;

namespace {

// Only these four events send their data as a JSON value rather than as a JSON text.
bool isProtocolRequest(const std::string& event)
{
    return event == events::Subscribe || event == events::Unsubscribe || event == events::Ping || event == events::Pong;
}

std::string formEncode(std::string_view text)
{
    std::string out;
    for (unsigned char c : text) {
        // Unreserved characters pass unchanged, and every other byte becomes %XX in uppercase hex,
        // so ':' gives "%3A" and a space gives "%20"; the four-byte buffer holds '%', two digits
        // and the terminator.
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            out += escaped;
        }
    }
    return out;
}

}

std::optional<Event> decode(std::string_view message)
{
    auto parsed = foundation::parseJson(message);
    // A message that is not a JSON object, or that has no text "event", is dropped.
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& json = *parsed;
    auto name = foundation::jsonString(foundation::objectForKeyNotNull(json, "event"));
    if (!name)
        return std::nullopt;
    Event event;
    event.name = *name;
    event.channel = foundation::jsonString(foundation::objectForKeyNotNull(json, "channel"));
    event.userId = foundation::jsonString(foundation::objectForKeyNotNull(json, "user_id"));
    if (auto it = json.find("data"); it != json.end()) {
        if (it->is_string()) {
            const auto& text = it->get_ref<const std::string&>();
            auto data = foundation::parseJson(text);
            // A data text such as "{\"a\":1}" becomes the object {"a":1}, while "hello" is not
            // JSON and stays that string.
            event.data = data ? std::move(*data) : *it;
        } else {
            event.data = *it;
        }
    }
    return event;
}

std::string encode(const std::string& event, const std::optional<std::string>& channel, const Json& data)
{
    Json message = Json::object();
    message["event"] = event;
    if (channel)
        message["channel"] = *channel;
    // A client event with data {"x":1} goes out with data "{\"x\":1}".
    message["data"] = isProtocolRequest(event) ? data : Json(data.dump());
    return message.dump();
}

CloseAction closeAction(int code)
{
    // A code from 4000 to 4099 stops reconnection, 4100 to 4199 reconnects after a pause and 4200
    // to 4299 reconnects at once; any other code, such as 1006, backs off.
    if (code >= 4000 && code <= 4099)
        return CloseAction::DoNotReconnect;
    if (code >= 4100 && code <= 4199)
        return CloseAction::ReconnectAfterPause;
    if (code >= 4200 && code <= 4299)
        return CloseAction::ReconnectNow;
    return CloseAction::ReconnectWithBackoff;
}

ChannelKind channelKind(std::string_view name)
{
    if (name.starts_with("presence-"))
        return ChannelKind::Presence;
    if (name.starts_with("private-"))
        return ChannelKind::Private;
    return ChannelKind::Public;
}

bool isClientEvent(std::string_view event)
{
    return event.starts_with(events::ClientEventPrefix);
}

bool isValidChannelName(std::string_view name)
{
    // An empty name or one longer than MaximumChannelNameLength is refused, and so is any
    // character outside letters, digits and _-=@,.;
    if (name.empty() || name.size() > MaximumChannelNameLength)
        return false;
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-' || c == '=' || c == '@' || c == ',' || c == '.' || c == ';';
        if (!allowed)
            return false;
    }
    return true;
}

std::string authorizationBody(const std::string& socketId, const std::string& channelName)
{
    // Both values are form-encoded, so "123.456" and "private-a" pass unchanged while a ':' would
    // be sent as %3A.
    return "socket_id=" + formEncode(socketId) + "&channel_name=" + formEncode(channelName);
}

}
