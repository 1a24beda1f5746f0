#pragma once

#include "Platform/foundation/Error.h"

#include <memory>
#include <string>

namespace platform::video {

class Connection;
class Session;
class Stream;

// What a session tells its delegate, always on the main queue. Every member has an empty default,
// so a delegate overrides what it answers.
class SessionDelegate {
public:
    virtual ~SessionDelegate() = default;

    // The session is connected (status Connected); its connection() is set.
    virtual void sessionDidConnect(Session&) { }
    // A connected session has ended (status NotConnected): after disconnect(), or when the link
    // was lost (it went silent, or it broke and could not be resumed). Its streams are gone; its
    // publishers and subscribers are detached from it.
    virtual void sessionDidDisconnect(Session&) { }
    // A connection attempt failed (status Failed): bad token, unknown API key or session, or no link.
    virtual void sessionDidFailWithError(Session&, const foundation::Error&) { }
    // Another participant's stream is in the session (also each stream already there when the
    // session connects). The session's own streams are reported to their publishers instead.
    virtual void sessionStreamCreated(Session&, const std::shared_ptr<Stream>&) { }
    // Another participant's stream has left the session.
    virtual void sessionStreamDestroyed(Session&, const std::shared_ptr<Stream>&) { }
    // Another participant has joined or left the session.
    virtual void sessionConnectionCreated(Session&, const std::shared_ptr<Connection>&) { }
    virtual void sessionConnectionDestroyed(Session&, const std::shared_ptr<Connection>&) { }
    // A signal from a participant (the connection; null when the service itself sent it).
    virtual void sessionReceivedSignalType(Session&, const std::string& /*type*/, const std::shared_ptr<Connection>& /*from*/, const std::string& /*text*/) { }
    // The link broke and the session tries to resume it (status Reconnecting)...
    virtual void sessionDidBeginReconnecting(Session&) { }
    // ...and has resumed it with the same connection (status Connected again). Media sent while
    // the link was down is lost; if the resumption fails, sessionDidDisconnect follows instead.
    virtual void sessionDidReconnect(Session&) { }
};

}
