#pragma once

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Platform/foundation/Dates.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::analytics {
class ConversionReporter;
}

// Feeds ad-conversion tracking. The back end gives a list of entries ({"conversion": id,
// "label": label}); the list is kept in the standard user defaults (key "conversions") while
// fewer than 7 calendar days separate its fetch from now, and in memory for the rest of the
// process. Everything runs on the main queue.
class ZMConversionsManager : public ZMBaseAPIManager {
    ZM_SHARED_MANAGER(ZMConversionsManager)

public:
    using ListCompletion = platform::dispatch::OnceCallback<void(std::optional<Json> list)>;

    static constexpr const char* cacheKey = "conversions";

    // Registers every entry's conversion id with the ad-conversion reporter, fetching the list
    // first while none is in memory.
    void registerConversions();
    // Reports every entry as a conversion worth "100.00", repeatable.
    void sendConversions();
    // The cached list while it is fresh (answered at once, before this returns), else a fetch.
    void getConversions(ListCompletion completion);
    // GET "/customers/ID/notifications" (the path as it stands); a list answer rewrites the cache.
    // A failure, or an answer that is not a list, gives nothing and leaves the cache alone.
    void updateConversions(ListCompletion completion);
    // Calendar days from the first date to the second, counted by the midnights of the user's
    // time zone (negative when the second is earlier).
    static int daysBetweenDate(platform::foundation::Date first, platform::foundation::Date second);

    const std::optional<Json>& conversions() const { return *m_conversions; }
    void setConversions(std::optional<Json> conversions) { *m_conversions = std::move(conversions); }

private:
    using ConversionBody = std::function<void(platform::analytics::ConversionReporter&, const std::string& id, const Json& entry)>;

    void withConversions(std::function<void(const Json& list)> body);
    // Runs the body for every entry with a conversion id, once the list is at hand and while
    // an ad-conversion reporter is installed.
    void withEachConversion(ConversionBody body);

    // Shared with pending fetches, which may answer after the manager is gone.
    std::shared_ptr<std::optional<Json>> m_conversions = std::make_shared<std::optional<Json>>();
};
