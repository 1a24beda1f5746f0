#pragma once

#include "Classes/Managers/ZMBaseAPIManager.h"

#include <cstdint>
#include <optional>
#include <string>

// Reports what the user does to the back end (one POST per event or screen), the web analytics
// tracker, product analytics, app events and the system log. Three kinds of report: a named
// event (optional value, transaction id as session id, app-events name), a screen view, and a
// purchase. Callers use the class operations; each creates a fresh tracker for one report.
// Reports are fire-and-forget: a failure shows only as a log line. Analytics clients that the
// host did not configure are skipped.
class ZMEventTracker : public ZMBaseAPIManager {
public:
    using SessionId = std::optional<std::int64_t>;
    using Text = std::optional<std::string>;

    // Named events.
    static void trackEvent(const std::string& event);
    static void trackEventWithValue(const std::string& event, const Text& value);
    static void trackEventSessionId(const std::string& event, SessionId sessionId);
    static void trackEventWithValueSessionId(const std::string& event, const Text& value, SessionId sessionId);
    static void trackEventFbEventName(const std::string& event, const Text& fbEventName);
    static void trackEventWithValueFbEventName(const std::string& event, const Text& value, const Text& fbEventName);
    static void trackEventWithValueSessionIdFbEventName(const std::string& event, const Text& value, SessionId sessionId, const Text& fbEventName);

    // Screen views: the event name is the screen name followed by " screen".
    static void trackScreen(const std::string& screen);
    static void trackScreenFbEventName(const std::string& screen, const Text& fbEventName);
    static void trackScreenSessionId(const std::string& screen, SessionId sessionId);
    static void trackScreenSessionIdFbEventName(const std::string& screen, SessionId sessionId, const Text& fbEventName);

    // A purchase: analytics only, no back-end request.
    static void trackPurchaseAmount(std::int64_t transactionId, double amount);

    // The instance operations that do the work of the three full forms.
    void reportEvent(const std::string& event, const Text& value, SessionId sessionId, const Text& fbEventName);
    void reportScreen(const std::string& screen, SessionId sessionId, const Text& fbEventName);
    void reportPurchase(std::int64_t transactionId, double amount);

    // Each word's first letter upper case, the rest lower case ("call ended" -> "Call Ended").
    static std::string capitalized(const std::string& text);

private:
    // The current customer's id, else the remembered customer's id.
    static Text userId();
    Json trackingRecord(const std::string& eventName, const Text& value, SessionId sessionId, const Text& user) const;
    void sendRecord(const Json& record);
};
