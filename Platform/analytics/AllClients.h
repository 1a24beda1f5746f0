#pragma once

#include "Platform/analytics/Clients.h"

#include <mutex>
#include <string>
#include <vector>

namespace platform::analytics {

// One call made on a client: the client ("web", "product", "appEvents", "conversions"), the
// operation and its arguments.
struct Call {
    std::string client;
    std::string operation;
    foundation::Json arguments;

    bool operator==(const Call&) const = default;
};

// All four clients in one object, every call handed to handle(). installAll() configures it as
// every client at once.
class AllClients : public WebAnalyticsTracker,
                   public ProductAnalytics,
                   public AppEvents,
                   public ConversionReporter,
                   public std::enable_shared_from_this<AllClients> {
public:
    void installAll();

    void set(const std::string& field, const std::optional<std::string>& value) override;
    void sendScreenView() override;
    void sendEvent(const std::string& category, const std::string& action,
        const std::optional<std::string>& label, const std::optional<long>& value) override;
    void sendTransaction(const Transaction& transaction) override;
    void sendItem(const Item& item) override;
    void sendException(const std::string& description, bool fatal) override;

    void identify(const std::string& distinctId) override;
    void createAlias(const std::string& alias, const std::string& distinctId) override;
    std::string distinctId() const override;
    void track(const std::string& event, const foundation::Json& properties) override;
    void peopleSet(const foundation::Json& properties) override;
    void peopleIncrement(const std::string& property, double by) override;
    void peopleTrackCharge(double amount) override;

    void logEvent(const std::string& name) override;
    void logEvent(const std::string& name, const foundation::Json& parameters) override;
    void logPurchase(double amount, const std::string& currency) override;

    void enableAutomatedUsageReporting(const std::string& conversionId) override;
    void report(const std::string& conversionId, const std::string& label, const std::string& value,
        bool repeatable) override;

    // The web tracker's fields as they stand.
    std::optional<std::string> field(const std::string& name) const;

protected:
    explicit AllClients(std::string distinctId) : m_distinctId(std::move(distinctId)) {}
    virtual void handle(const Call& call) = 0;

private:
    void call(const char* client, const char* operation, foundation::Json arguments);

    mutable std::mutex m_mutex;
    std::string m_distinctId;
    foundation::Json m_fields = foundation::Json::object();
};

// Records every call, for tests.
class RecordingAnalytics final : public AllClients {
public:
    // Made and installed as every client.
    static std::shared_ptr<RecordingAnalytics> install(std::string distinctId = "device-distinct-id");

    std::vector<Call> calls() const;
    std::vector<Call> callsTo(const std::string& client) const;
    void clear();

private:
    using AllClients::AllClients;
    void handle(const Call& call) override;

    mutable std::mutex m_callsMutex;
    std::vector<Call> m_calls;
};

// Writes every call to the system log ("analytics: product track {...}"), for the example host.
class LoggingAnalytics final : public AllClients {
public:
    static std::shared_ptr<LoggingAnalytics> install(std::string distinctId);

private:
    using AllClients::AllClients;
    void handle(const Call& call) override;
};

}
