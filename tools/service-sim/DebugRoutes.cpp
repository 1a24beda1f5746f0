#include "RestRoutes.h"

#include <openssl/crypto.h>

namespace servicesim {

// A read-only view of what the back end holds, for the example host's closing report. Tokens and
// password digests are left out; the program serves it only when asked to (--debug-record), and
// only to a caller that sends the secret it was given.
void registerDebugRoutes(ServiceSimulator& simulator, std::string secret)
{
    Store& store = simulator.store();
    simulator.addRoute("GET", "/debug/record", Access::Open, [&store, secret = std::move(secret)](Request& request) {
        auto given = request.header(DebugSecretHeader);
        if (!given)
            return Response::error(401, "Not authorized");
        if (secret.empty() || given->size() != secret.size() || CRYPTO_memcmp(given->data(), secret.data(), secret.size()) != 0)
            return Response::error(403, "Forbidden");
        Json customers = Json::array();
        Json transactions = Json::array();
        auto record = store.withData([&](StoreData& data) {
            for (auto& [id, customer] : data.customers) {
                Json rendered = Store::render(customer);
                rendered.erase("authentication_token");
                rendered["cards"] = customer.cards;
                customers.push_back(rendered);
            }
            for (auto& [id, transaction] : data.transactions) {
                // What the kit reported of the call, in order ("call status": "call ended"...).
                Json events = Json::array();
                for (auto& event : data.trackedEvents) {
                    auto& about = event["customer_transaction_id"];
                    if (about == std::to_string(id) || about == id)
                        events.push_back(event.value("event_name", "") + ": " + (event["value"].is_string() ? event["value"].get<std::string>() : event["value"].dump()));
                }
                transactions.push_back(Json {
                    { "events", events },
                    { "id", transaction.id },
                    { "customer_id", transaction.customerId },
                    { "status", transaction.status },
                    { "doctor", transaction.doctor.is_null() ? data.doctor : transaction.doctor },
                    { "feedback", transaction.feedback },
                });
            }
            return Json {
                { "customers", customers },
                { "transactions", transactions },
                { "missed_calls", data.missedCalls },
                { "appointments", data.appointments },
            };
        });
        return Response::json(200, record);
    });
}

}
