/*
 * Builds Fault values that describe an unusual answer to a request, and turns one into a Response.
 * Each static factory starts from a default Fault and sets one aspect. The const modifiers copy
 * the fault and change one field, so calls can chain, for example Fault::html(502,
 * page).limitedTo(1).after(200ms). response() reads only the status, the body kind and its
 * payload; the delay, close, hold and count fields are not used there.
 */
#include "Fault.h"

namespace servicesim {

Fault Fault::withStatus(unsigned status, Json body)
{
    Fault fault;
    fault.status = status;
    fault.json = std::move(body);
    return fault;
}

Fault Fault::html(unsigned status, std::string page)
{
    Fault fault;
    fault.status = status;
    fault.body = Body::Html;
    fault.text = std::move(page);
    return fault;
}

Fault Fault::malformedJson(unsigned status)
{
    Fault fault;
    fault.status = status;
    fault.body = Body::MalformedJson;
    return fault;
}

Fault Fault::emptyBody(unsigned status)
{
    Fault fault;
    fault.status = status;
    fault.body = Body::Empty;
    return fault;
}

Fault Fault::withBody(unsigned status, std::string contentType, std::string bytes)
{
    Fault fault;
    fault.status = status;
    fault.body = Body::Text;
    fault.contentType = std::move(contentType);
    fault.text = std::move(bytes);
    return fault;
}

Fault Fault::delayed(std::chrono::milliseconds delay)
{
    Fault fault;
    fault.delay = delay;
    return fault;
}

Fault Fault::closedConnection()
{
    Fault fault;
    fault.closeConnection = true;
    return fault;
}

Fault Fault::held(std::shared_ptr<Hold> hold)
{
    Fault fault;
    fault.hold = std::move(hold);
    return fault;
}

// The modifier copies *this, so the original fault is left unchanged.
Fault Fault::limitedTo(unsigned count) const
{
    Fault fault = *this;
    fault.times = count;
    return fault;
}

// This replaces any delay already set rather than adding to it.
Fault Fault::after(std::chrono::milliseconds by) const
{
    Fault fault = *this;
    fault.delay = by;
    return fault;
}

Fault Fault::heldBy(std::shared_ptr<Hold> hold) const
{
    Fault fault = *this;
    fault.hold = std::move(hold);
    return fault;
}

Response Fault::response() const
{
    // With no status set the code is 200, so a fault made by delayed() answers 200.
    unsigned code = status.value_or(200);
    switch (body) {
    case Body::Json:
        return Response::json(code, json);
    case Body::Html:
        return Response::text(code, "text/html; charset=utf-8", text);
    case Body::MalformedJson:
        // A fixed JSON text that breaks off inside a string, so a client gets a body that cannot
        // be parsed.
        return Response::text(code, "application/json", "{\"error\": \"unterminated");
    case Body::Empty:
        return Response::empty(code);
    case Body::Text:
        return Response::text(code, contentType, text);
    }
    // Reached only if `body` holds a value outside the enumerators, since every case above
    // returns.
    return Response::empty(code);
}

}
