/*
 * Holds the process-wide analytics clients in one static record behind a mutex. Each getter
 * returns a copy of the shared pointer taken under the lock, so the caller keeps the client alive
 * even if it is replaced afterwards.
 */
#include "Platform/analytics/Clients.h"

#include "Platform/dispatch/SharedInstance.h"

#include <mutex>

namespace platform::analytics {

namespace {

struct Configured {
    std::mutex mutex;
    std::shared_ptr<WebAnalyticsTracker> web;
    std::shared_ptr<ProductAnalytics> product;
    std::shared_ptr<AppEvents> appEvents;
    std::shared_ptr<ConversionReporter> conversions;
};

Configured& configured()
{
    // A function-local static, made on first use, so no order of static initialisation matters.
    static Configured instance;
    return instance;
}

template<typename T>
std::shared_ptr<T> read(std::shared_ptr<T> Configured::*member)
{
    auto& c = configured();
    std::lock_guard lock(c.mutex);
    return c.*member;
}

template<typename T>
void write(std::shared_ptr<T> Configured::*member, std::shared_ptr<T> value)
{
    // Every write, including the null writes of resetForTesting, registers resetForTesting under
    // "analytics" with the shared-state reset before storing.
    dispatch::registerSharedStateReset("analytics", resetForTesting);
    auto& c = configured();
    std::lock_guard lock(c.mutex);
    c.*member = std::move(value);
}

}

std::shared_ptr<WebAnalyticsTracker> webAnalytics() { return read(&Configured::web); }
std::shared_ptr<ProductAnalytics> productAnalytics() { return read(&Configured::product); }
std::shared_ptr<AppEvents> appEvents() { return read(&Configured::appEvents); }
std::shared_ptr<ConversionReporter> conversionReporter() { return read(&Configured::conversions); }

void setWebAnalytics(std::shared_ptr<WebAnalyticsTracker> client) { write(&Configured::web, std::move(client)); }
void setProductAnalytics(std::shared_ptr<ProductAnalytics> client) { write(&Configured::product, std::move(client)); }
void setAppEvents(std::shared_ptr<AppEvents> client) { write(&Configured::appEvents, std::move(client)); }
void setConversionReporter(std::shared_ptr<ConversionReporter> client) { write(&Configured::conversions, std::move(client)); }

// Goes through the setters, so each clearing takes the lock like any other write.
void resetForTesting()
{
    setWebAnalytics(nullptr);
    setProductAnalytics(nullptr);
    setAppEvents(nullptr);
    setConversionReporter(nullptr);
}

}
