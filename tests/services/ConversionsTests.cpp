/*
 * Checks how ZMConversionsManager gets the conversion list, caches it in user defaults and
 * registers it with the "conversions" analytics client. The list comes from the customer's
 * notifications route, is stored with its fetch date, and is reused while the cache is fresh. A
 * failed or malformed answer leaves the cache unchanged. Once loaded, the list is kept in memory
 * and serves later registrations and reports without fetching or reading the cache again.
 */
#include "SimulatorTest.h"

#include "Classes/Managers/ZMConversionsManager.h"
#include "Platform/foundation/UserDefaults.h"

using platform::analytics::Call;
using platform::foundation::Date;
using platform::foundation::Json;
using servicesim::Fault;
using namespace std::chrono;

namespace {

// A wall time in New York in January (UTC-5), the fixture's time zone.
Date newYork(int day, int hour, int minute)
{
    // New York is five hours behind UTC in January, so newYork(20, 10, 0) is 15:00 UTC on 20
    // January; the hour may pass 23 because sys_days arithmetic carries it into the next day.
    return sys_days(year(2026) / 1 / day) + hours(hour + 5) + minutes(minute);
}

// The second entry has no label, which sendConversions reports as an empty string.
const Json kList = Json::array({ { { "conversion", "AW-1" }, { "label", "first" } }, { { "conversion", "AW-2" } } });

}

class ConversionsTest : public testsupport::SimulatorTest {
protected:
    // Sign-in gives the notifications route a customer id, the store serves kList, and the wall
    // clock is fixed at 20 January 10:00 New York, the day every freshness case counts back from.
    void SetUp() override
    {
        SimulatorTest::SetUp();
        signInNewCustomer();
        simulator().store().setConversions(kList);
        clock().setWallNow(newYork(20, 10, 0));
    }

    // Writes the same shape the manager stores, the list plus its fetch date, so a test can start
    // from any cache age.
    void writeCache(Date fetched, Json list = kList)
    {
        platform::foundation::UserDefaults::standard()->setObject("conversions", Json { { "conversions", list }, { "date", platform::foundation::makeDate(fetched) } });
    }
    std::optional<Json> cache() { return platform::foundation::UserDefaults::standard()->objectForKey("conversions"); }

    // Conversions are fetched from this route, so the count of its GET requests is the count of
    // fetches.
    size_t fetches() { return simulator().requests("GET", "customers/:id/notifications").size(); }

    // Spins until at least count registrations exist, then returns all of them, so more than count
    // can come back.
    std::vector<Call> registrations(size_t count)
    {
        runUntil([&] { return analytics().callsTo("conversions").size() >= count; });
        return analytics().callsTo("conversions");
    }
};

TEST_F(ConversionsTest, WithoutACacheTheListIsFetchedCachedAndRegistered)
{
    ZMConversionsManager::shared()->registerConversions();
    auto calls = registrations(2);
    EXPECT_EQ(calls, (std::vector<Call> { { "conversions", "enableAutomatedUsageReporting", Json::array({ "AW-1" }) },
                         { "conversions", "enableAutomatedUsageReporting", Json::array({ "AW-2" }) } }));
    EXPECT_EQ(fetches(), 1u);
    EXPECT_EQ(simulator().lastRequest("GET", "customers/:id/notifications")->path, "/api/v1/customers/ID/notifications");
    ASSERT_TRUE(cache());
    EXPECT_EQ((*cache())["conversions"], kList);
    // The stored date is compared at whole seconds, so the cache keeps second precision.
    EXPECT_EQ(platform::foundation::dateFrom((*cache())["date"]), time_point_cast<seconds>(clock().wallNow()));
}

TEST_F(ConversionsTest, TheCacheIsFreshForSixCalendarDaysWhateverTheHour)
{
    struct Case {
        Date fetched;
        bool fresh;
    };
    // From the 13th at 23:59 to the 20th at 10:00 is 6 days 10 h 1 min, yet seven midnights lie
    // between. A future date gives a negative day count and still counts as fresh.
    const Case cases[] = {
        { newYork(14, 0, 1), true },   // six days ago, early in the morning
        { newYork(13, 23, 59), false }, // seven calendar days ago, though less than 7 x 24 hours
        { newYork(25, 12, 0), true },  // in the future
    };
    for (auto& c : cases) {
        simulator().clearRequests();
        writeCache(c.fetched, Json::array({ { { "conversion", "AW-cached" } } }));
        bool done = false;
        std::optional<Json> list;
        // A fresh cache calls the completion before getConversions returns; a stale one calls it
        // only after the fetch, hence waitFor.
        ZMConversionsManager::shared()->getConversions([&](auto answer) { list = answer; done = true; });
        if (c.fresh) {
            EXPECT_TRUE(done) << "a fresh cache answers at once";
            EXPECT_EQ((*list)[0]["conversion"], "AW-cached");
            EXPECT_EQ(fetches(), 0u);
        } else {
            waitFor(done);
            EXPECT_EQ(*list, kList);
            EXPECT_EQ(fetches(), 1u);
        }
    }
}

TEST_F(ConversionsTest, CalendarDaysCountMidnights)
{
    EXPECT_EQ(ZMConversionsManager::daysBetweenDate(newYork(15, 0, 1), newYork(15, 23, 59)), 0);
    EXPECT_EQ(ZMConversionsManager::daysBetweenDate(newYork(15, 23, 59), newYork(16, 0, 1)), 1);
    EXPECT_EQ(ZMConversionsManager::daysBetweenDate(newYork(16, 0, 1), newYork(15, 23, 59)), -1);
    // 03:00 UTC on the 16th is the evening of the 15th in New York: a midnight of the user's
    // time zone lies between it and 00:01 on the 16th, though none of UTC does.
    Date earlyUtc = sys_days(year(2026) / 1 / 16) + hours(3);
    EXPECT_EQ(ZMConversionsManager::daysBetweenDate(earlyUtc, newYork(16, 0, 1)), 1);
}

TEST_F(ConversionsTest, AFailedFetchRegistersNothingAndTheNextCallTriesAgain)
{
    // A cache from the 1st is nineteen days old, so getConversions has to fetch.
    writeCache(newYork(1, 12, 0), Json::array({ { { "conversion", "AW-old" } } }));
    auto before = cache();
    simulator().setFault("GET", "customers/:id/notifications", Fault::withStatus(500).limitedTo(1));
    bool done = false;
    ZMConversionsManager::shared()->getConversions([&](auto list) { EXPECT_FALSE(list); done = true; });
    waitFor(done);
    EXPECT_EQ(cache(), before);
    EXPECT_FALSE(ZMConversionsManager::shared()->conversions());
    EXPECT_TRUE(analytics().callsTo("conversions").empty());

    ZMConversionsManager::shared()->registerConversions();
    registrations(2);
    // The second call fetches again, so the failed attempt kept no list in memory.
    EXPECT_EQ(fetches(), 2u);
}

TEST_F(ConversionsTest, AnAnswerThatIsNoListIsNotCached)
{
    // An HTML page, and an object that wraps the list instead of being an array, are both
    // rejected.
    for (auto fault : { Fault::html(200), Fault::withStatus(200, Json { { "conversions", kList } }) }) {
        simulator().setFault("GET", "customers/:id/notifications", fault);
        bool done = false;
        ZMConversionsManager::shared()->updateConversions([&](auto list) { EXPECT_FALSE(list); done = true; });
        waitFor(done);
        EXPECT_FALSE(cache());
    }
}

TEST_F(ConversionsTest, TheListInMemoryServesTheRestOfTheProcess)
{
    auto manager = ZMConversionsManager::shared();
    manager->registerConversions();
    registrations(2);
    // Neither the back end nor the cache is asked again.
    platform::foundation::UserDefaults::standard()->setObject("conversions", Json("not a cache"));
    simulator().store().setConversions(Json::array());
    manager->registerConversions();
    EXPECT_EQ(analytics().callsTo("conversions").size(), 4u) << "registered again at once";
    EXPECT_EQ(fetches(), 1u);

    manager->sendConversions();
    auto calls = analytics().callsTo("conversions");
    ASSERT_EQ(calls.size(), 6u);
    // Each report carries the conversion, its label or "" when none, the value "100.00" and true,
    // in list order.
    EXPECT_EQ(calls[4], (Call { "conversions", "report", Json::array({ "AW-1", "first", "100.00", true }) }));
    EXPECT_EQ(calls[5], (Call { "conversions", "report", Json::array({ "AW-2", "", "100.00", true }) }));
}
