/*
 * Keeps the back end's ad-conversion list in three tiers: the shared m_conversions in memory, a
 * dated copy in the standard user defaults, and a fresh GET. withConversions checks memory first.
 * getConversions then answers from the defaults while they are under 7 days old, else calls
 * updateConversions, which rewrites the cache. Registering and reporting both go through
 * withEachConversion, which acts only once a list is known and a reporter exists.
 */
#include "Classes/Managers/ZMConversionsManager.h"

#include "Platform/analytics/Clients.h"
#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/UserDefaults.h"

using platform::foundation::Json;

namespace {

// The entries the user defaults can keep: dictionaries, without null values.
Json storableEntries(const Json& list)
{
    // Non-object entries are dropped and null values removed, e.g.
    // [{"conversion":"a","label":null}, 5] becomes [{"conversion":"a"}].
    auto entries = Json::array();
    for (auto& entry : list) {
        if (!entry.is_object())
            continue;
        auto kept = Json::object();
        for (auto& [key, value] : entry.items())
            if (!value.is_null())
                kept[key] = value;
        entries.push_back(std::move(kept));
    }
    return entries;
}

std::optional<std::string> textOf(const Json& entry, const char* key)
{
    return platform::foundation::jsonString(platform::foundation::objectForKeyNotNull(entry, key));
}

}

int ZMConversionsManager::daysBetweenDate(platform::foundation::Date first, platform::foundation::Date second)
{
    return platform::foundation::calendarDaysBetween(first, second);
}

void ZMConversionsManager::getConversions(ListCompletion completion)
{
    platform::dispatch::assertMainThread();
    auto cache = platform::foundation::UserDefaults::standard()->objectForKey(cacheKey);
    if (cache && cache->is_object()) {
        auto date = platform::foundation::dateFrom(cache->value("date", Json()));
        auto* list = platform::foundation::objectForKeyNotNull(*cache, "conversions");
        // The cache is used only with a readable date, a "conversions" array and an age under 7
        // calendar days. Fetched on day 1, it is still used on day 7 (6 days) and refetched on day
        // 8 (7 days). A malformed cache falls through to a fetch.
        if (date && list && list->is_array() && daysBetweenDate(*date, platform::dispatch::now()) < 7) {
            // A cache hit answers synchronously, before getConversions returns.
            if (completion)
                std::move(completion)(*list);
            return;
        }
    }
    updateConversions(std::move(completion));
}

void ZMConversionsManager::updateConversions(ListCompletion completion)
{
    requestPath("/customers/ID/notifications", std::nullopt, "GET", [completion = std::move(completion)](std::optional<Json> json, std::shared_ptr<const HTTPURLResponse> response, OptionalError error) mutable {
        // A non-JSON body arrives as an {"error": text} object, which fails the array check.
        if (error || !json || !json->is_array() || !response || response->mimeType() != "application/json") {
            if (completion)
                std::move(completion)(std::nullopt);
            return;
        }
        auto list = storableEntries(*json);
        // The filtered list is stored, dated now, so the 7-day window restarts from this fetch.
        platform::foundation::UserDefaults::standard()->setObject(cacheKey,
            Json { { "conversions", list }, { "date", platform::foundation::makeDate(platform::dispatch::now()) } });
        if (completion)
            std::move(completion)(std::move(list));
    });
}

void ZMConversionsManager::withConversions(std::function<void(const Json& list)> body)
{
    // Once a list is in memory, this manager makes no further request or defaults read.
    if (*m_conversions) {
        body(**m_conversions);
        return;
    }
    // The callback captures the shared optional rather than the manager, so a late answer is still
    // stored. A failed fetch runs no body and leaves memory empty, so the next call tries again.
    getConversions([stored = m_conversions, body = std::move(body)](std::optional<Json> list) {
        if (!list)
            return;
        *stored = std::move(list);
        body(**stored);
    });
}

void ZMConversionsManager::withEachConversion(ConversionBody body)
{
    withConversions([body = std::move(body)](const Json& list) {
        // With no reporter installed, the list is still loaded and kept, but nothing is registered
        // or reported.
        auto reporter = platform::analytics::conversionReporter();
        if (!reporter)
            return;
        for (auto& entry : list)
            if (auto id = textOf(entry, "conversion"))
                body(*reporter, *id, entry);
    });
}

void ZMConversionsManager::registerConversions()
{
    platform::dispatch::assertMainThread();
    withEachConversion([](platform::analytics::ConversionReporter& reporter, const std::string& id, const Json&) {
        reporter.enableAutomatedUsageReporting(id);
    });
}

void ZMConversionsManager::sendConversions()
{
    platform::dispatch::assertMainThread();
    withEachConversion([](platform::analytics::ConversionReporter& reporter, const std::string& id, const Json& entry) {
        reporter.report(id, textOf(entry, "label").value_or(""), "100.00", true);
    });
}
