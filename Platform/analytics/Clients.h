#pragma once

#include "Platform/foundation/Json.h"

#include <memory>
#include <optional>
#include <string>

namespace platform::analytics {

// The web analytics service's default tracker (Google Analytics): fields set on the tracker go
// with every later hit.
class WebAnalyticsTracker {
public:
    struct Transaction {
        std::string transactionId;
        std::string affiliation;
        double revenue { 0 };
        double tax { 0 };
        double shipping { 0 };
        std::string currencyCode;
    };
    struct Item {
        std::string transactionId;
        std::string name;
        std::string sku;
        std::string category;
        double price { 0 };
        long quantity { 0 };
        std::string currencyCode;
    };

    virtual ~WebAnalyticsTracker() = default;
    // None clears the field.
    virtual void set(const std::string& field, const std::optional<std::string>& value) = 0;
    virtual void sendScreenView() = 0;
    virtual void sendEvent(const std::string& category, const std::string& action,
        const std::optional<std::string>& label, const std::optional<long>& value) = 0;
    virtual void sendTransaction(const Transaction& transaction) = 0;
    virtual void sendItem(const Item& item) = 0;
    virtual void sendException(const std::string& description, bool fatal) = 0;
};

// Tracker fields.
inline constexpr const char* UserIdField = "&uid";
inline constexpr const char* ScreenNameField = "&cd";

// Product analytics (Mixpanel): events with properties, and the people profile of the user.
class ProductAnalytics {
public:
    virtual ~ProductAnalytics() = default;
    virtual void identify(const std::string& distinctId) = 0;
    virtual void createAlias(const std::string& alias, const std::string& distinctId) = 0;
    virtual std::string distinctId() const = 0;
    virtual void track(const std::string& event, const foundation::Json& properties) = 0;
    virtual void peopleSet(const foundation::Json& properties) = 0;
    virtual void peopleIncrement(const std::string& property, double by) = 0;
    virtual void peopleTrackCharge(double amount) = 0;
};

// App events (Facebook).
class AppEvents {
public:
    virtual ~AppEvents() = default;
    virtual void logEvent(const std::string& name) = 0;
    virtual void logEvent(const std::string& name, const foundation::Json& parameters) = 0;
    virtual void logPurchase(double amount, const std::string& currency) = 0;
};

// The app events' standard names.
inline constexpr const char* CompletedRegistrationEvent = "fb_mobile_complete_registration";
inline constexpr const char* AddedToCartEvent = "fb_mobile_add_to_cart";

// The ad-conversion reporter (Google conversion tracking).
class ConversionReporter {
public:
    virtual ~ConversionReporter() = default;
    virtual void enableAutomatedUsageReporting(const std::string& conversionId) = 0;
    virtual void report(const std::string& conversionId, const std::string& label, const std::string& value,
        bool repeatable) = 0;
};

// The clients the host application configured; each is absent (null) until it is set.
std::shared_ptr<WebAnalyticsTracker> webAnalytics();
std::shared_ptr<ProductAnalytics> productAnalytics();
std::shared_ptr<AppEvents> appEvents();
std::shared_ptr<ConversionReporter> conversionReporter();

void setWebAnalytics(std::shared_ptr<WebAnalyticsTracker>);
void setProductAnalytics(std::shared_ptr<ProductAnalytics>);
void setAppEvents(std::shared_ptr<AppEvents>);
void setConversionReporter(std::shared_ptr<ConversionReporter>);

// Every client absent again.
void resetForTesting();

}
