/*
 * Implements all four analytics client interfaces in one object that turns each call into a Call
 * record (client name, operation, JSON arguments) and passes it to the subclass's handle. The web
 * tracker's fields and the product distinct id are kept here under one mutex, so screen views
 * carry the current screen name and user id. RecordingAnalytics keeps the records for tests to
 * read back; LoggingAnalytics writes each one to the log. Both factories create the object in a
 * shared_ptr before installAll, which needs shared_from_this.
 */
#include "Platform/analytics/AllClients.h"

#include "Platform/foundation/Log.h"

namespace platform::analytics {

using foundation::Json;

namespace {
// An absent text becomes JSON null, so the argument keeps its place in the array or object.
Json optionalText(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}
}

void AllClients::installAll()
{
    // Needs an owning shared_ptr to exist already, which the install factories provide; the same
    // object is then registered as all four configured clients.
    auto self = shared_from_this();
    setWebAnalytics(self);
    setProductAnalytics(self);
    setAppEvents(self);
    setConversionReporter(self);
}

void AllClients::call(const char* client, const char* operation, Json arguments)
{
    handle(Call { client, operation, std::move(arguments) });
}

// Example: set("&uid", "42") stores "&uid" as "42" and sends web set ["&uid","42"]; set("&uid",
// nothing) erases the entry and sends ["&uid", null].
void AllClients::set(const std::string& field, const std::optional<std::string>& value)
{
    {
        std::lock_guard lock(m_mutex);
        if (value)
            m_fields[field] = *value;
        else
            m_fields.erase(field);
    }
    // Called after the lock is released, so a handle that reads field() or distinctId() does not
    // lock the non-recursive mutex a second time.
    call("web", "set", Json::array({ field, optionalText(value) }));
}

std::optional<std::string> AllClients::field(const std::string& name) const
{
    std::lock_guard lock(m_mutex);
    return foundation::jsonString(foundation::objectForKeyNotNull(m_fields, name));
}

void AllClients::sendScreenView()
{
    // Uses the fields as set so far: with no screen name set, "screenName" is null.
    call("web", "screenView", Json::object({ { "screenName", optionalText(field(ScreenNameField)) }, { "userId", optionalText(field(UserIdField)) } }));
}

void AllClients::sendEvent(const std::string& category, const std::string& action, const std::optional<std::string>& label,
    const std::optional<long>& value)
{
    call("web", "event", Json::object({ { "category", category }, { "action", action }, { "label", optionalText(label) }, { "value", value ? Json(*value) : Json(nullptr) } }));
}

void AllClients::sendTransaction(const Transaction& t)
{
    call("web", "transaction", Json::object({ { "transactionId", t.transactionId }, { "affiliation", t.affiliation }, { "revenue", t.revenue }, { "tax", t.tax }, { "shipping", t.shipping }, { "currencyCode", t.currencyCode } }));
}

void AllClients::sendItem(const Item& i)
{
    call("web", "item", Json::object({ { "transactionId", i.transactionId }, { "name", i.name }, { "sku", i.sku }, { "category", i.category }, { "price", i.price }, { "quantity", i.quantity }, { "currencyCode", i.currencyCode } }));
}

void AllClients::sendException(const std::string& description, bool fatal)
{
    call("web", "exception", Json::object({ { "description", description }, { "fatal", fatal } }));
}

void AllClients::identify(const std::string& distinctId)
{
    {
        std::lock_guard lock(m_mutex);
        // Kept so distinctId() returns the last identified id, or the constructor's id before any
        // identify.
        m_distinctId = distinctId;
    }
    call("product", "identify", Json::array({ distinctId }));
}

void AllClients::createAlias(const std::string& alias, const std::string& distinctId)
{
    call("product", "createAlias", Json::array({ alias, distinctId }));
}

std::string AllClients::distinctId() const
{
    std::lock_guard lock(m_mutex);
    return m_distinctId;
}

void AllClients::track(const std::string& event, const Json& properties)
{
    call("product", "track", Json::array({ event, properties }));
}

void AllClients::peopleSet(const Json& properties)
{
    call("product", "peopleSet", Json::array({ properties }));
}

void AllClients::peopleIncrement(const std::string& property, double by)
{
    call("product", "peopleIncrement", Json::array({ property, by }));
}

void AllClients::peopleTrackCharge(double amount)
{
    call("product", "peopleTrackCharge", Json::array({ amount }));
}

void AllClients::logEvent(const std::string& name)
{
    call("appEvents", "logEvent", Json::array({ name }));
}

void AllClients::logEvent(const std::string& name, const Json& parameters)
{
    call("appEvents", "logEvent", Json::array({ name, parameters }));
}

void AllClients::logPurchase(double amount, const std::string& currency)
{
    call("appEvents", "logPurchase", Json::array({ amount, currency }));
}

void AllClients::enableAutomatedUsageReporting(const std::string& conversionId)
{
    call("conversions", "enableAutomatedUsageReporting", Json::array({ conversionId }));
}

void AllClients::report(const std::string& conversionId, const std::string& label, const std::string& value, bool repeatable)
{
    call("conversions", "report", Json::array({ conversionId, label, value, repeatable }));
}

std::shared_ptr<RecordingAnalytics> RecordingAnalytics::install(std::string distinctId)
{
    std::shared_ptr<RecordingAnalytics> recording(new RecordingAnalytics(std::move(distinctId)));
    recording->installAll();
    return recording;
}

void RecordingAnalytics::handle(const Call& call)
{
    // Its own mutex guards the list, so calls() and callsTo() on another thread see whole records.
    std::lock_guard lock(m_callsMutex);
    m_calls.push_back(call);
}

std::vector<Call> RecordingAnalytics::calls() const
{
    std::lock_guard lock(m_callsMutex);
    // Returns a copy, so the caller's list does not change with later calls or with clear().
    return m_calls;
}

std::vector<Call> RecordingAnalytics::callsTo(const std::string& client) const
{
    std::lock_guard lock(m_callsMutex);
    std::vector<Call> result;
    // Keeps the order in which the calls were made; example: callsTo("product") after identify and
    // then track gives those two records.
    for (auto& c : m_calls)
        if (c.client == client)
            result.push_back(c);
    return result;
}

void RecordingAnalytics::clear()
{
    std::lock_guard lock(m_callsMutex);
    m_calls.clear();
}

std::shared_ptr<LoggingAnalytics> LoggingAnalytics::install(std::string distinctId)
{
    std::shared_ptr<LoggingAnalytics> logging(new LoggingAnalytics(std::move(distinctId)));
    logging->installAll();
    return logging;
}

void LoggingAnalytics::handle(const Call& call)
{
    foundation::log("analytics: " + call.client + " " + call.operation + " " + call.arguments.dump());
}

}
