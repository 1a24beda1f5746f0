#pragma once

#include "Exchange.h"
#include "Hold.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace servicesim {

// A misbehaviour switched on for one endpoint (method and path pattern). A fault with a status
// answers in place of the route (whose handler then does not run); a fault with only a delay
// lets the route answer late; a closing fault drops the connection without an answer. A held
// fault answers (or lets the route answer) only once its hold is released.
struct Fault {
    enum class Body {
        Json,          // `json` as application/json
        Html,          // `text` as text/html
        MalformedJson, // application/json that does not parse
        Empty,         // no body at all
        Text,          // `text` as `contentType`, byte for byte
    };

    std::optional<unsigned> status;
    Body body { Body::Json };
    Json json = Json { { "error", "Simulated failure" } };
    std::string text;
    std::string contentType;
    std::chrono::milliseconds delay { 0 };
    bool closeConnection { false };
    // How many requests the fault applies to before it switches itself off; unset: all of them.
    std::optional<unsigned> times;
    std::shared_ptr<Hold> hold;

    static Fault withStatus(unsigned status, Json body = Json { { "error", "Simulated failure" } });
    static Fault html(unsigned status = 200, std::string page = "<!DOCTYPE html><html><body><h1>Service Unavailable</h1></body></html>");
    static Fault malformedJson(unsigned status = 500);
    static Fault emptyBody(unsigned status = 204);
    // Any bytes under any content type (an empty type: no Content-Type header).
    static Fault withBody(unsigned status, std::string contentType, std::string bytes);
    static Fault delayed(std::chrono::milliseconds delay);
    static Fault closedConnection();
    // The route's own answer, once the hold is released.
    static Fault held(std::shared_ptr<Hold> hold);

    // The same fault for the next `count` requests only.
    Fault limitedTo(unsigned count) const;
    // The same fault answered after `by`.
    Fault after(std::chrono::milliseconds by) const;
    // The same fault answered once the hold is released.
    Fault heldBy(std::shared_ptr<Hold> hold) const;

    // The answer that the fault gives in place of the route's.
    Response response() const;
};

}
