/*
 * Serves the call routes of the simulated back end for a signed-in customer: requesting a call,
 * giving feedback, reporting a missed call and booking an appointment. Each handler reads the JSON
 * body and checks it. Transactions are created or changed only inside the callback passed to
 * store.withData, and replies are built after it returns. A new transaction also gets a video
 * session and a presence channel named after its id. The store is told of the new transaction once
 * it has been stored.
 */
#include "RestRoutes.h"
#include "video/VideoService.h"

namespace servicesim {

namespace {

// The reply leaves out the transaction's customer id, channel name, request body and feedback.
Json render(const Transaction& transaction)
{
    return Json {
        { "id", transaction.id },
        { "session_id", transaction.sessionId },
        { "dr_token", transaction.doctorToken },
        { "status", transaction.status },
        { "doctor", transaction.doctor },
    };
}

// A call request: a transaction and the presence channel on which the call's events travel.
Response requestCall(ServiceSimulator& simulator, Request& request)
{
    Store& store = simulator.store();
    auto body = bodyObject(request);
    // A body that bodyObject cannot give stops the request before the store is touched.
    if (!body)
        return Response::error(400, "The call request could not be read");
    auto customer = store.customer(*request.customerId);
    bool paysWithToken = textOf(*body, "stripe_card_token").has_value();
    std::optional<Response> refusal;
    // Both refusals set `refusal` before returning nullopt, so an empty `created` always comes
    // with a refusal to return.
    auto created = store.withData([&](StoreData& data) -> std::optional<Transaction> {
        if (!data.doctorsAvailable) {
            refusal = Response::error(400, "No doctors currently available.");
            return std::nullopt;
        }
        // Either a saved card or a card token in the request lets the call through.
        if (customer->cards.empty() && !paysWithToken) {
            refusal = Response::error(400, "Please add a credit card to request a call.");
            return std::nullopt;
        }
        Transaction transaction;
        // Ids come from a counter in the store data and are post-incremented, so two requests in a
        // row get consecutive ids, for example 7 and then 8.
        transaction.id = data.nextTransactionId++;
        transaction.customerId = customer->id;
        // The visit's video session, and the patient's token for it ("dr_token" in the reply).
        auto video = simulator.video().createSession(Json { { "role", "patient" }, { "customerId", customer->id } }.dump());
        transaction.sessionId = video.sessionId;
        transaction.doctorToken = video.token;
        // Transaction 7 gets the channel "presence-transaction-7", which is also sent back as
        // "trans_channel_name".
        transaction.channelName = "presence-transaction-" + std::to_string(transaction.id);
        transaction.request = *body;
        data.transactions[transaction.id] = transaction;
        return transaction;
    });
    if (!created)
        return *refusal;
    // The store is notified only after the transaction is in the map, using the copy the callback
    // returned.
    store.notifyTransactionCreated(*created);
    return Response::json(201, Json { { "transaction", render(*created) }, { "trans_channel_name", created->channelName } });
}

// Feedback on a call.
Response giveFeedback(ServiceSimulator& simulator, Request& request)
{
    auto id = parseId(request.param("id"));
    auto body = bodyObject(request);
    auto updated = simulator.store().withData([&](StoreData& data) -> std::optional<Transaction> {
        // A missing or unparsable id falls to end(), so it ends in the same 404 as an unknown id.
        auto it = id ? data.transactions.find(*id) : data.transactions.end();
        // A transaction that belongs to another customer is reported as not found.
        if (it == data.transactions.end() || it->second.customerId != request.customerId)
            return std::nullopt;
        // An unreadable body leaves earlier feedback untouched, and the reply is still 200; a
        // readable body replaces the feedback as a whole.
        if (body)
            it->second.feedback = *body;
        return it->second;
    });
    if (!updated)
        return Response::error(404, "Transaction not found");
    return Response::json(200, Json { { "transaction", render(*updated) } });
}

// The customer named by a missed call is the caller: absent, empty, or the caller's id as a number or a text.
bool namesTheCaller(const Json& customerId, long caller)
{
    // For caller 42, null, "", 42 and "42" all match, while 43 and "43" do not.
    return customerId.is_null() || (customerId.is_string() && customerId.get<std::string>().empty())
        || (customerId.is_number_integer() && customerId.get<long>() == caller)
        || (customerId.is_string() && parseId(customerId.get<std::string>()) == caller);
}

Response reportMissedCall(ServiceSimulator& simulator, Request& request)
{
    auto body = bodyObject(request);
    if (!body)
        return Response::error(400, "The missed call could not be read");
    if (!namesTheCaller((*body)["customer_id"], *request.customerId))
        return Response::error(404, "Customer not found");
    // The body is stored as sent, under the next id the helper assigns.
    auto missedCall = appendWithNextId(simulator.store(), &StoreData::missedCalls, *body);
    return Response::json(201, Json { { "missed_call", missedCall } });
}

Response bookAppointment(ServiceSimulator& simulator, Request& request)
{
    auto body = bodyObject(request);
    auto date = body ? textOf(*body, "date_string") : std::nullopt;
    // A missing body, a missing date and an empty date all give the same 422.
    if (!date || date->empty())
        return Response::error(422, "Date can't be blank");
    Json stored = *body;
    // The stored customer id is always the caller's and overwrites any customer_id the body sent.
    stored["customer_id"] = *request.customerId;
    auto appointment = appendWithNextId(simulator.store(), &StoreData::appointments, std::move(stored));
    return Response::json(201, Json { { "appointment", appointment } });
}

}

void registerCallRoutes(ServiceSimulator& simulator)
{
    // Each entry pairs a method, a path pattern whose ":id" reaches the handler through param, and
    // an access level with its handler.
    static constexpr RouteEntry routes[] = {
        { "POST", "customer_transactions", Access::Customer, requestCall },
        { "PUT", "customer_transactions/:id", Access::Customer, giveFeedback },
        { "POST", "missed_calls", Access::Customer, reportMissedCall },
        { "POST", "appointment", Access::Customer, bookAppointment },
    };
    addRoutes(simulator, routes);
}

}
