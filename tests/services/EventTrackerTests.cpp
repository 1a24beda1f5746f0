/*
 * Checks where ZMEventTracker sends each event: the back end's tracked-events route, and the
 * "web", "product" and "appEvents" analytics clients. A back-end record carries the event name,
 * value, customer id, transaction id and device id. Depending on the kind of event, some clients
 * are skipped; call status reaches only the back end, and a purchase reaches only the analytics
 * clients. The helpers wait for the back end's record and list the operations a client received,
 * in order.
 */
#include "SimulatorTest.h"

#include "Classes/Managers/ZMEventTracker.h"
#include "Platform/device/Device.h"

using platform::analytics::Call;
using platform::foundation::Json;
using servicesim::Fault;

class EventTrackerTest : public testsupport::SimulatorTest {
protected:
    // The record the back end received for the event, once it has arrived.
    servicesim::Json received(const std::string& name)
    {
        runUntil([&] { return !trackedEvents(name).empty(); });
        auto events = trackedEvents(name);
        return events.empty() ? servicesim::Json() : events.back();
    }

    // Operation names only, in call order, for checks that ignore arguments.
    std::vector<std::string> operations(const std::string& client)
    {
        std::vector<std::string> names;
        for (auto& call : analytics().callsTo(client))
            names.push_back(call.operation);
        return names;
    }
};

TEST_F(EventTrackerTest, CallStatusGoesToTheBackEndOnly)
{
    auto customer = signInNewCustomer();
    ZMEventTracker::trackEventWithValueSessionId("call status", std::string("sessionDidConnect:"), 42);
    EXPECT_TRUE(log().contains("tracking event: "));
    auto record = received("call status");
    EXPECT_EQ(record["value"], "sessionDidConnect:");
    // The session id is sent as text, and the customer id comes from the signed-in customer.
    EXPECT_EQ(record["customer_transaction_id"], "42");
    EXPECT_EQ(record["customer_id"], std::to_string(*customer->customerId()));
    EXPECT_EQ(record["device_id"], platform::device::current().identifierForVendor);
    EXPECT_EQ(analytics().field(platform::analytics::UserIdField), std::to_string(*customer->customerId()));
    // For call status the web client only gets the user id set, no event; product and app events
    // get nothing.
    EXPECT_EQ(operations("web"), std::vector<std::string> { "set" });
    EXPECT_TRUE(operations("product").empty());
    EXPECT_TRUE(operations("appEvents").empty());
    // The log line with the record appears only after the back end answers, hence the wait.
    runUntil([&] { return log().contains("tracked event: {"); });
}

TEST_F(EventTrackerTest, AnEMailValueReachesEverythingButTheAppEventParameter)
{
    ZMEventTracker::trackEventWithValueFbEventName("new cust", std::string("ada@example.com"), std::string("fb_mobile_complete_registration"));
    EXPECT_EQ(received("new cust")["value"], "ada@example.com");
    auto web = analytics().callsTo("web");
    ASSERT_EQ(web.size(), 2u);
    // The web event puts the value in its label and leaves "value" null.
    EXPECT_EQ(web[1], (Call { "web", "event", Json { { "category", "production" }, { "action", "new cust" }, { "label", "ada@example.com" }, { "value", nullptr } } }));
    auto product = analytics().callsTo("product");
    // Product tracking is three calls: the event with its value, a "Last <event>" property, and a
    // "Count <event>" increment by 1.
    ASSERT_EQ(product.size(), 3u);
    EXPECT_EQ(product[0].operation, "track");
    EXPECT_EQ(product[0].arguments[1]["value"], "ada@example.com");
    EXPECT_TRUE(product[1].arguments[0].contains("Last new cust"));
    EXPECT_EQ(product[2], (Call { "product", "peopleIncrement", Json::array({ "Count new cust", 1.0 }) }));
    // An explicit app-event name replaces the derived one and carries no parameters, so the e-mail
    // is left out.
    EXPECT_EQ(analytics().callsTo("appEvents"), (std::vector { Call { "appEvents", "logEvent", Json::array({ "fb_mobile_complete_registration" }) } }));
}

TEST_F(EventTrackerTest, AppEventNamesAndParameters)
{
    struct Case {
        std::string event;
        std::optional<std::string> value;
        Json expected;
    };
    // App-event names are the event name in title case, so "SHARED code" becomes "Shared Code". A
    // value, even an empty one, adds a "value" parameter; no value adds none.
    const Case cases[] = {
        { "call began", std::string(), Json::array({ "Call Began", { { "value", "" } } }) },
        { "call ended", std::string("patient"), Json::array({ "Call Ended", { { "value", "patient" } } }) },
        { "call cancelled", std::nullopt, Json::array({ "Call Cancelled" }) },
        { "SHARED code", std::string("sms"), Json::array({ "Shared Code", { { "value", "sms" } } }) },
    };
    for (auto& c : cases) {
        analytics().clear();
        ZMEventTracker::trackEventWithValue(c.event, c.value);
        auto appEvents = analytics().callsTo("appEvents");
        ASSERT_EQ(appEvents.size(), 1u) << c.event;
        EXPECT_EQ(appEvents[0].arguments, c.expected) << c.event;
    }
}

TEST_F(EventTrackerTest, AppLaunchHasNoAppEvent)
{
    ZMEventTracker::trackEvent("app launch");
    // With no value the back end still gets an empty string.
    EXPECT_EQ(received("app launch")["value"], "");
    EXPECT_EQ(operations("web"), (std::vector<std::string> { "set", "event" }));
    EXPECT_EQ(operations("product").size(), 3u);
    EXPECT_TRUE(operations("appEvents").empty());
}

TEST_F(EventTrackerTest, ScreensAreEventsNamedAfterTheScreen)
{
    ZMEventTracker::trackScreen("missed call");
    // A screen is tracked as "<name> screen" and also sets the screen-name field.
    auto record = received("missed call screen");
    EXPECT_EQ(record["value"], "");
    // With no session id the transaction id is an empty string.
    EXPECT_EQ(record["customer_transaction_id"], "");
    EXPECT_EQ(analytics().field(platform::analytics::ScreenNameField), "missed call");
    auto web = analytics().callsTo("web");
    EXPECT_EQ(web.back().operation, "screenView");
    auto product = analytics().callsTo("product");
    ASSERT_EQ(product.size(), 3u);
    EXPECT_EQ(product[0].arguments[0], "missed call screen");
    EXPECT_TRUE(product[1].arguments[0].contains("Last missed call screen"));
    EXPECT_EQ(product[2].arguments[0], "Count missed call screen");
    EXPECT_EQ(analytics().callsTo("appEvents"), (std::vector { Call { "appEvents", "logEvent", Json::array({ "Missed Call Screen" }) } }));

    analytics().clear();
    ZMEventTracker::trackScreenFbEventName("wait", std::string("fb_mobile_add_to_cart"));
    // The given name replaces the derived "Wait Screen".
    EXPECT_EQ(analytics().callsTo("appEvents"), (std::vector { Call { "appEvents", "logEvent", Json::array({ "fb_mobile_add_to_cart" }) } }));
    analytics().clear();
    ZMEventTracker::trackScreenSessionId("call", 7);
    EXPECT_EQ(received("call screen")["customer_transaction_id"], "7");
}

TEST_F(EventTrackerTest, WithoutAnyCustomerTheUserIdIsEmptyAndCleared)
{
    // A stale user id is set first so the test can show it is cleared when no customer is signed
    // in.
    analytics().set(platform::analytics::UserIdField, "stale");
    ZMEventTracker::trackEvent("call cancelled");
    EXPECT_EQ(received("call cancelled")["customer_id"], "");
    EXPECT_FALSE(analytics().field(platform::analytics::UserIdField));
}

TEST_F(EventTrackerTest, APurchaseGoesToAnalyticsOnly)
{
    ZMEventTracker::trackPurchaseAmount(42, 100.0);
    auto web = analytics().callsTo("web");
    ASSERT_EQ(web.size(), 2u);
    // The transaction is followed by one item, both in USD, with the transaction id as text.
    EXPECT_EQ(web[0].arguments, (Json { { "transactionId", "42" }, { "affiliation", "App Store" }, { "revenue", 100.0 }, { "tax", 0.0 }, { "shipping", 0.0 }, { "currencyCode", "USD" } }));
    EXPECT_EQ(web[1].arguments, (Json { { "transactionId", "42" }, { "name", "call" }, { "sku", "CALL" }, { "category", "Medical" }, { "price", 100.0 }, { "quantity", 1 }, { "currencyCode", "USD" } }));
    EXPECT_EQ(analytics().callsTo("product"), (std::vector { Call { "product", "peopleTrackCharge", Json::array({ 100.0 }) } }));
    EXPECT_EQ(analytics().callsTo("appEvents"), (std::vector { Call { "appEvents", "logPurchase", Json::array({ 100.0, "USD" }) } }));
    // No request reaches the back end for a purchase.
    EXPECT_EQ(simulator().requestCount(), 0u);
}

TEST_F(EventTrackerTest, AFailedReportIsOnlyALogLineAndMissingClientsAreSkipped)
{
    // The analytics clients are reset before tracking, and the event must still reach the back
    // end.
    platform::analytics::resetForTesting();
    simulator().setFault("POST", "customer_tracked_events", Fault::withStatus(500));
    ZMEventTracker::trackEventWithValue("call ended", std::string("network"));
    runUntil([&] { return log().contains("tracked event FAILED: "); });
    // One request only: a failed report is logged and not retried.
    EXPECT_EQ(simulator().requests("POST", "customer_tracked_events").size(), 1u);
}
