/*
 * Implements the tracker's class operations as a chain of overloads that fill each missing
 * argument with nullopt, ending in one of three instance reports on a tracker made for that
 * report. An event or screen report first works out the user id, then builds a back-end record and
 * posts it. It then fans out to web analytics, product analytics and app events, in that order,
 * with early exits for "call status" and "app launch". Purchases skip the back end. All three
 * reports assert that they run on the main thread.
 */
#include "Classes/Managers/ZMEventTracker.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMUserData.h"
#include "Platform/analytics/Clients.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"

#include <cctype>

using platform::foundation::Json;
namespace analytics = platform::analytics;

void ZMEventTracker::trackEvent(const std::string& event)
{
    trackEventWithValue(event, std::nullopt);
}

void ZMEventTracker::trackEventWithValue(const std::string& event, const Text& value)
{
    trackEventWithValueSessionId(event, value, std::nullopt);
}

void ZMEventTracker::trackEventSessionId(const std::string& event, SessionId sessionId)
{
    trackEventWithValueSessionId(event, std::nullopt, sessionId);
}

void ZMEventTracker::trackEventWithValueSessionId(const std::string& event, const Text& value, SessionId sessionId)
{
    trackEventWithValueSessionIdFbEventName(event, value, sessionId, std::nullopt);
}

void ZMEventTracker::trackEventFbEventName(const std::string& event, const Text& fbEventName)
{
    trackEventWithValueFbEventName(event, std::nullopt, fbEventName);
}

void ZMEventTracker::trackEventWithValueFbEventName(const std::string& event, const Text& value, const Text& fbEventName)
{
    trackEventWithValueSessionIdFbEventName(event, value, std::nullopt, fbEventName);
}

void ZMEventTracker::trackEventWithValueSessionIdFbEventName(const std::string& event, const Text& value, SessionId sessionId, const Text& fbEventName)
{
    // A new tracker per report, so the class operations need no shared instance.
    std::make_shared<ZMEventTracker>()->reportEvent(event, value, sessionId, fbEventName);
}

void ZMEventTracker::trackScreen(const std::string& screen)
{
    trackScreenFbEventName(screen, std::nullopt);
}

void ZMEventTracker::trackScreenFbEventName(const std::string& screen, const Text& fbEventName)
{
    trackScreenSessionIdFbEventName(screen, std::nullopt, fbEventName);
}

void ZMEventTracker::trackScreenSessionId(const std::string& screen, SessionId sessionId)
{
    trackScreenSessionIdFbEventName(screen, sessionId, std::nullopt);
}

void ZMEventTracker::trackScreenSessionIdFbEventName(const std::string& screen, SessionId sessionId, const Text& fbEventName)
{
    std::make_shared<ZMEventTracker>()->reportScreen(screen, sessionId, fbEventName);
}

void ZMEventTracker::trackPurchaseAmount(std::int64_t transactionId, double amount)
{
    std::make_shared<ZMEventTracker>()->reportPurchase(transactionId, amount);
}

std::string ZMEventTracker::capitalized(const std::string& text)
{
    std::string result = text;
    // wordStart becomes true after any whitespace byte and false after any other byte, so runs of
    // spaces keep their length ("cALL  ended" -> "Call  Ended").
    bool wordStart = true;
    for (auto& c : result) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isspace(byte)) {
            wordStart = true;
            continue;
        }
        // Only ASCII bytes are recased. A UTF-8 lead or continuation byte stays as it is but still
        // ends the word start, so "élan" keeps its lower-case "l".
        if (byte < 0x80)
            c = static_cast<char>(wordStart ? std::toupper(byte) : std::tolower(byte));
        wordStart = false;
    }
    return result;
}

ZMEventTracker::Text ZMEventTracker::userId()
{
    // A current customer without an id yields nullopt, not the remembered id; lastCustomerId is
    // used only when there is no current customer.
    if (auto current = ZMCustomer::currentCustomer()) {
        if (auto id = current->customerId())
            return std::to_string(*id);
        return std::nullopt;
    }
    return ZMUserData::lastCustomerId();
}

Json ZMEventTracker::trackingRecord(const std::string& eventName, const Text& value, SessionId sessionId, const Text& user) const
{
    // Every field is a string: a missing value, session id or user becomes "" instead of being
    // left out (session id 42 -> "42").
    return Json {
        { "device_id", platform::device::current().identifierForVendor },
        { "event_name", eventName },
        { "value", value.value_or("") },
        { "customer_transaction_id", sessionId ? std::to_string(*sessionId) : std::string() },
        { "customer_id", user.value_or("") },
    };
}

void ZMEventTracker::sendRecord(const Json& record)
{
    platform::foundation::log("tracking event: " + record.dump());
    // The record is captured by value so the reply's log line shows what was sent; the reply body
    // is ignored and only the error decides which line is logged.
    requestPath("customer_tracked_events", record, "POST", [record](std::optional<Json>, std::shared_ptr<const HTTPURLResponse>, OptionalError error) {
        if (error)
            platform::foundation::log("tracked event FAILED: " + record.dump());
        else
            platform::foundation::log("tracked event: " + record.dump());
    });
}

void ZMEventTracker::reportEvent(const std::string& event, const Text& value, SessionId sessionId, const Text& fbEventName)
{
    platform::dispatch::assertMainThread();
    auto user = userId();
    auto web = analytics::webAnalytics();
    // The web tracker gets the user id before anything is sent, so its event carries the same user
    // as the back-end record.
    if (web)
        web->set(analytics::UserIdField, user);
    auto record = trackingRecord(event, value, sessionId, user);
    sendRecord(record);
    // "call status" goes only to the back end and the log; no analytics client sees it.
    if (event == "call status")
        return;

    if (web)
        web->sendEvent(ZMAppSettings::shared()->currentConfiguration(), event, value, std::nullopt);
    if (auto product = analytics::productAnalytics()) {
        product->track(event, record);
        // Per-event people properties: "Last <event>" set to the current date, "Count <event>"
        // raised by one.
        product->peopleSet(Json { { "Last " + event, platform::foundation::makeDate(platform::dispatch::now()) } });
        product->peopleIncrement("Count " + event, 1);
    }
    // "app launch" reaches every client except app events.
    if (event == "app launch")
        return;

    if (auto appEvents = analytics::appEvents()) {
        // Without an explicit name, the event name is capitalized: "call ended" -> "Call Ended".
        auto name = fbEventName.value_or(capitalized(event));
        Text parameter = value;
        // A value containing '@' is dropped, and the event is then logged without parameters.
        if (parameter && parameter->find('@') != std::string::npos)
            parameter.reset();
        if (parameter)
            appEvents->logEvent(name, Json { { "value", *parameter } });
        else
            appEvents->logEvent(name);
    }
}

void ZMEventTracker::reportScreen(const std::string& screen, SessionId sessionId, const Text& fbEventName)
{
    platform::dispatch::assertMainThread();
    auto user = userId();
    auto web = analytics::webAnalytics();
    if (web) {
        web->set(analytics::ScreenNameField, screen);
        web->set(analytics::UserIdField, user);
    }
    // Screen "Home" becomes event "Home screen" with value "", and app-events name "Home Screen"
    // unless one is given.
    auto event = screen + " screen";
    auto record = trackingRecord(event, std::string(), sessionId, user);
    sendRecord(record);

    // Unlike events, screen views have no early exits: every configured client gets them.
    if (web)
        web->sendScreenView();
    if (auto product = analytics::productAnalytics()) {
        product->track(event, record);
        product->peopleSet(Json { { "Last " + event, platform::foundation::makeDate(platform::dispatch::now()) } });
        product->peopleIncrement("Count " + event, 1);
    }
    if (auto appEvents = analytics::appEvents())
        appEvents->logEvent(fbEventName.value_or(capitalized(event)));
}

void ZMEventTracker::reportPurchase(std::int64_t transactionId, double amount)
{
    platform::dispatch::assertMainThread();
    // Each of the three clients is used only when configured; the transaction id becomes the
    // string id shared by the transaction and its item.
    if (auto web = analytics::webAnalytics()) {
        auto id = std::to_string(transactionId);
        web->sendTransaction({ id, "App Store", amount, 0, 0, "USD" });
        web->sendItem({ id, "call", "CALL", "Medical", amount, 1, "USD" });
    }
    if (auto product = analytics::productAnalytics())
        product->peopleTrackCharge(amount);
    if (auto appEvents = analytics::appEvents())
        appEvents->logPurchase(amount, "USD");
}
