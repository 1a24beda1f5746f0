/*
 * Exercises the foundation layer against files in the test's data directory and the shared
 * notification center. Property lists round-trip through XML, user defaults reach disk on each
 * change, bundles keep their info dictionary until reloaded, and observers hear posts in the order
 * they were added and stop once removed or once their Observation handle ends. Tests that register
 * with the shared NotificationCenter remove or end every observer before returning, so no observer
 * is left behind for later tests. Error descriptions, UUID shape, zone-aware date formatting and
 * atomic file writes are checked as well.
 */
#include "KitTest.h"

#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Dates.h"
#include "Platform/foundation/Error.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/KeyValueObserving.h"
#include "Platform/foundation/NotificationCenter.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/foundation/Uuid.h"

#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sys/stat.h>

using namespace platform::foundation;

class FoundationTest : public testsupport::KitTest { };

TEST_F(FoundationTest, PropertyListRoundTripKeepsTypesOrderAndDates)
{
    // 1768478400 seconds after the epoch is 2026-01-15 12:00 UTC, the value the XML check below
    // expects in a date element.
    auto date = makeDate(std::chrono::system_clock::time_point(std::chrono::seconds(1768478400)));
    // Keys, including those of the nested dictionary, are out of alphabetical order, so the round
    // trip must keep insertion order. The values mix text, integers of both signs, a real, a
    // boolean, an array and a date.
    Json value = {
        { "zeta", "text" }, { "alpha", 42 }, { "negative", -7 }, { "real", 2.5 }, { "flag", false },
        { "list", Json::array({ 1, "two", true }) }, { "when", date }, { "nested", { { "b", 1 }, { "a", 2 } } },
    };
    auto xml = *propertyListXml(value);
    auto back = readPropertyList(xml);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
    // The first key read back must be the first one written, not the alphabetically first.
    EXPECT_EQ(back->begin().key(), "zeta");
    EXPECT_TRUE(isDate((*back)["when"]));
    EXPECT_NE(xml.find("<date>2026-01-15T12:00:00Z</date>"), std::string::npos) << xml;
}

TEST_F(FoundationTest, PropertyListRejectsGarbage)
{
    EXPECT_FALSE(readPropertyList(""));
    // An unclosed dictionary is rejected instead of being read as partial data.
    EXPECT_FALSE(readPropertyList("<plist><dict><key>a</key>"));
    // A missing file is a failure, not an empty list.
    EXPECT_FALSE(readPropertyListFile(dataDirectory() / "missing.plist"));
}

TEST_F(FoundationTest, UserDefaultsPersistAtOnceWithPrivateMode)
{
    auto file = dataDirectory() / "store.plist";
    {
        UserDefaults store(file);
        store.setObject("name", Json("Ada"));
        store.setObject("count", Json(3));
        store.setObject("when", makeDate(std::chrono::system_clock::time_point(std::chrono::seconds(100))));
    }
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // 0600 means read and write for the owner only, with no access for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.stringForKey("name"), "Ada");
    EXPECT_EQ(reopened.objectForKey("count"), Json(3));
    EXPECT_TRUE(isDate(*reopened.objectForKey("when")));
    reopened.removeObject("name");
    // A fresh instance reads the file, so this checks that the removal was also written at once.
    EXPECT_FALSE(UserDefaults(file).objectForKey("name"));
}

TEST_F(FoundationTest, CorruptUserDefaultsAreMovedAsideAndReadAsEmpty)
{
    auto file = dataDirectory() / "store.plist";
    std::ofstream(file) << "this is not a property list";
    UserDefaults store(file);
    EXPECT_TRUE(store.dictionaryRepresentation().empty());
    EXPECT_TRUE(log().contains("could not read"));
    bool keptAside = false;
    // The corrupt file is renamed with a suffix the test cannot predict, so it is found by prefix
    // and its bytes are compared with what was written.
    for (auto& entry : std::filesystem::directory_iterator(dataDirectory()))
        if (entry.path().filename().string().starts_with("store.plist.corrupt-")) {
            keptAside = true;
            EXPECT_EQ(*readFile(entry.path()), "this is not a property list");
        }
    EXPECT_TRUE(keptAside);
    // After recovery the store writes a new file, which a fresh instance reads back.
    store.setObject("a", Json(1));
    EXPECT_EQ(UserDefaults(file).objectForKey("a"), Json(1));
}

TEST_F(FoundationTest, StandardUserDefaultsLiveInTheDataFolder)
{
    UserDefaults::standard()->setObject("k", Json(true));
    EXPECT_TRUE(std::filesystem::exists(dataDirectory() / "standard.plist"));
    // After the reset, standard() is expected to read k back from standard.plist.
    UserDefaults::resetStandardForTesting();
    EXPECT_TRUE(UserDefaults::standard()->boolForKey("k"));
}

TEST_F(FoundationTest, BundleFindsResourcesAndReadsItsInfoOnceUntilReloaded)
{
    auto info = dataDirectory() / "Info.plist";
    auto bundle = Bundle::withPath(dataDirectory());
    writePropertyListFile(info, Json { { "ZumiSDKID", "acme" } });
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("ZumiSDKID"), Json("acme"));

    // Read at the first look and kept, as the platform's bundle keeps it; a program that rewrites
    // it says so.
    writePropertyListFile(info, Json { { "ZumiSDKID", "other" } });
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("ZumiSDKID"), Json("acme"));
    bundle->reloadInfoDictionary();
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("ZumiSDKID"), Json("other"));

    // Rewritten in place to the same size within the same clock tick: a reload reads it all the same.
    auto bytes = readFile(info);
    ASSERT_TRUE(bytes);
    auto pos = bytes->find("other");
    ASSERT_NE(pos, std::string::npos);
    // "other" and "third" are both five characters long, so the file keeps its size.
    bytes->replace(pos, 5, "third");
    std::ofstream(info, std::ios::binary | std::ios::trunc) << *bytes;
    // Pins both file times to a fixed value, so the expectation cannot depend on whatever
    // timestamp the rewrite left.
    timespec times[2] { { 1000000000, 0 }, { 1000000000, 0 } };
    ASSERT_EQ(::utimensat(AT_FDCWD, info.c_str(), times, 0), 0);
    bundle->reloadInfoDictionary();
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("ZumiSDKID"), Json("third"));

    // Once the file is gone, a reload empties the dictionary instead of keeping the old one.
    std::filesystem::remove(info);
    bundle->reloadInfoDictionary();
    EXPECT_FALSE(bundle->objectForInfoDictionaryKey("ZumiSDKID"));
    EXPECT_TRUE(bundle->infoDictionary().empty());
    EXPECT_TRUE(Bundle::withPath(dataDirectory())->infoDictionary().empty()) << "no Info.plist at the first look";
    std::ofstream(dataDirectory() / "Dial.mp3") << "x";
    EXPECT_TRUE(bundle->pathForResource("Dial", "mp3"));
    EXPECT_FALSE(bundle->pathForResource("Dial", "wav"));
    // A name that climbs out of the bundle directory finds nothing.
    EXPECT_FALSE(bundle->pathForResource("../etc/passwd", ""));
}

TEST_F(FoundationTest, NotificationsReachMatchingObserversInOrder)
{
    auto& center = NotificationCenter::shared();
    auto sender = std::make_shared<int>(1);
    std::vector<std::string> heard;
    int a, b, c;
    // a has no sender filter, b hears only posts from sender, and c listens for a different name.
    center.addObserver(&a, "ping", nullptr, [&](auto& n) { heard.push_back("a:" + n.userInfo["k"].template get<std::string>()); });
    center.addObserver(&b, "ping", sender.get(), [&](auto&) { heard.push_back("b"); });
    center.addObserver(&c, "other", nullptr, [&](auto&) { heard.push_back("c"); });
    // This post has no sender, so only a hears it. The next one reaches a and then b, in the order
    // they were added.
    center.post("ping", nullptr, Json { { "k", "v" } });
    center.post("ping", sender, Json { { "k", "w" } });
    EXPECT_EQ(heard, (std::vector<std::string> { "a:v", "a:w", "b" }));
    center.removeObserver(&a);
    // b is removed only for "ping", which is the only name it registered.
    center.removeObserver(&b, "ping");
    center.removeObserver(&c);
    EXPECT_EQ(center.observerCount("ping"), 0u);
}

TEST_F(FoundationTest, ObserverRemovedDuringPostHearsNothingMore)
{
    auto& center = NotificationCenter::shared();
    int first, second;
    int secondHeard = 0;
    // first removes second during the same post; second matched when the post began but must still
    // be skipped.
    center.addObserver(&first, "x", nullptr, [&](auto&) { center.removeObserver(&second); });
    center.addObserver(&second, "x", nullptr, [&](auto&) { ++secondHeard; });
    center.post("x");
    EXPECT_EQ(secondHeard, 0);
    center.removeObserver(&first);
}

TEST_F(FoundationTest, KeyValueObserversHearOldAndNewValues)
{
    struct Rating : KeyValueObservable {
        // The old value is saved before assignment, so each change carries both values.
        void set(double v) { auto old = value; value = v; didChangeValueForKey("rating", old, v); }
        double value = 0;
    } rating;
    std::vector<std::pair<double, double>> changes;
    auto token = rating.addObserver("rating", [&](auto& change) { changes.emplace_back(change.oldValue, change.newValue); });
    rating.set(3);
    rating.removeObserver(token);
    // This change comes after removal and must not be recorded.
    rating.set(4);
    EXPECT_EQ(changes, (std::vector<std::pair<double, double>> { { 0, 3 } }));
}

TEST_F(FoundationTest, AnObservationEndsWithItsOwner)
{
    auto& center = NotificationCenter::shared();
    int heard = 0;
    {
        Observation observation = center.observe("owned", nullptr, [&](const Notification&) { ++heard; });
        center.post("owned");
        // Moving transfers the registration: the moved-from handle becomes inactive, and the next
        // post is still heard through moved.
        Observation moved = std::move(observation);
        EXPECT_FALSE(observation.isActive());
        center.post("owned");
    }
    // moved was destroyed at the end of the scope, so this post is not heard, leaving two in all.
    center.post("owned");
    EXPECT_EQ(heard, 2);
    EXPECT_EQ(center.observerCount("owned"), 0u);
}

TEST_F(FoundationTest, AKeyValueObservationMayOutliveTheObject)
{
    struct Model : KeyValueObservable {
        void change(int to) { didChangeValueForKey("value", 0, to); }
    };
    auto model = std::make_unique<Model>();
    std::vector<int> heard;
    Observation observation = model->observe("value", [&](const KeyValueChange& change) { heard.push_back(change.newValue.get<int>()); });
    model->change(1);
    // Observers run in the order added, so change 2 reaches the first observer before second
    // cancels it, and change 3 reaches only second.
    Observation second = model->observe("value", [&](const KeyValueChange&) { observation.cancel(); });
    model->change(2);
    model->change(3);
    EXPECT_EQ(heard, (std::vector<int> { 1, 2 }));
    // The model is destroyed while second is still active, and second must still be cancellable
    // afterwards.
    model.reset();
    second.cancel();
    EXPECT_FALSE(second.isActive());
}

TEST_F(FoundationTest, ErrorDescriptionPrefersUserInfo)
{
    Error plain { "NSURLErrorDomain", 404 };
    // Without a description in the user info, the text still includes the code.
    EXPECT_NE(plain.localizedDescription().find("404"), std::string::npos);
    Error described { "x", 1, { { LocalizedDescriptionKey, "The network connection was lost." } } };
    EXPECT_EQ(described.localizedDescription(), "The network connection was lost.");
}

TEST_F(FoundationTest, UuidsAreVersionFourAndDistinct)
{
    // Upper-case hex only. The 4 marks version four, and 8, 9, A or B at the start of the fourth
    // group marks the variant.
    std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    auto a = makeUuidString(), b = makeUuidString();
    EXPECT_TRUE(std::regex_match(a, shape)) << a;
    EXPECT_NE(a, b);
}

TEST_F(FoundationTest, DatesFormatAndCountDaysInTheUsersZone)
{
    using namespace std::chrono;
    // 2026-01-15 03:30 UTC is still the 14th in New York.
    Date early = sys_days { year { 2026 } / January / 15 } + hours { 3 } + minutes { 30 };
    // New York is at UTC-5 in January, so 03:30 UTC is 22:30 on Wednesday the 14th there.
    EXPECT_EQ(formatDate(early, "eee MMM dd", "en_US"), "Wed Jan 14");
    EXPECT_EQ(iso8601(early), "2026-01-15T03:30:00Z");
    EXPECT_EQ(parseIso8601("2026-01-15T03:30:00Z"), early);
    // An offset form names the same instant: 22:30 at -05:00 is 03:30 UTC.
    EXPECT_EQ(parseIso8601("2026-01-14T22:30:00-05:00"), early);
    EXPECT_FALSE(parseIso8601("yesterday"));
    Date lateSameDay = sys_days { year { 2026 } / January / 15 } + hours { 4 };
    Date nextDay = sys_days { year { 2026 } / January / 15 } + hours { 6 };
    // Days are counted by calendar date in New York: 04:00 UTC is 23:00 on the 14th, the same day
    // as early, while 06:00 UTC is 01:00 on the 15th, one day later.
    EXPECT_EQ(calendarDaysBetween(early, lateSameDay), 0);
    EXPECT_EQ(calendarDaysBetween(early, nextDay), 1);
    EXPECT_EQ(calendarDaysBetween(early, early + days { 7 }), 7);
    EXPECT_EQ(calendarDate(early).day, 14);
}

TEST_F(FoundationTest, AtomicWriteLeavesNoTemporaryFiles)
{
    auto file = dataDirectory() / "f";
    ASSERT_TRUE(writeFileAtomically(file, "one"));
    ASSERT_TRUE(writeFileAtomically(file, "two"));
    EXPECT_EQ(*readFile(file), "two");
    // Only one entry is left in the data directory, so neither write left a temporary file beside
    // it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dataDirectory()), {}), 1);
}
