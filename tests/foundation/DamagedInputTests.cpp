/*
 * Checks how property list reading, UserDefaults, Info.plist loading, date conversion and checked
 * JSON parsing handle input they cannot take. The inputs include malformed files, NUL characters,
 * invalid UTF-8, very deep nesting, and numbers or times beyond what the store or the clock can
 * hold. The helpers build XML and binary property lists byte by byte, so each case fixes exactly
 * what the reader sees. The UserDefaults tests cover three outcomes: a damaged file is moved
 * aside, a file that cannot be read for now is left alone and not written over, and a value the
 * file cannot hold exactly is refused with a log line.
 */
#include "KitTest.h"
#include "OddFiles.h"

#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Dates.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/JsonParsing.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/foundation/UserDefaults.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

using namespace platform::foundation;

namespace {

class DamagedInputTest : public testsupport::KitTest { };

std::string xmlPlist(std::string_view body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + std::string(body) + "</plist>";
}

void appendBigEndian(std::string& out, uint64_t value, int bytes)
{
    // Writes the most significant byte first: 0x0102 in two bytes gives 0x01, then 0x02.
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// A binary property list of the given objects (object 0 is the top), with references and offsets
// of `width` bytes.
std::string binaryPlist(const std::vector<std::string>& objects, int width = 1)
{
    // Builds the header, then each object in turn with its offset noted, then the offset table of
    // `width`-byte entries, then a 32-byte trailer.
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (auto& object : objects) {
        offsets.push_back(out.size());
        out += object;
    }
    uint64_t table = out.size();
    for (auto offset : offsets)
        appendBigEndian(out, offset, width);
    // The trailer holds six zero bytes, the offset width and the reference width (both `width`),
    // then the object count, top object 0 and the offset table's position, each in eight bytes.
    out.append(6, '\0');
    out.push_back(static_cast<char>(width));
    out.push_back(static_cast<char>(width));
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);
    appendBigEndian(out, table, 8);
    return out;
}

// "a", NUL, "b" as a UTF-16 string object of a binary property list.
const std::string utf16WithNul { "\x63\x00\x61\x00\x00\x00\x62", 7 };

// An array holding an array holding ... `depth` levels, as a binary property list.
std::string deepBinaryPlist(size_t depth)
{
    std::vector<std::string> objects;
    // Object i refers to object i + 1, so the chain is depth objects long; references take four
    // bytes because one byte could name only the first 256 objects.
    for (size_t i = 0; i + 1 < depth; ++i) {
        std::string array = "\xa1";
        appendBigEndian(array, i + 1, 4);
        objects.push_back(array);
    }
    objects.push_back("\xa0");
    return binaryPlist(objects, 4);
}

std::string repeated(std::string_view piece, size_t times)
{
    std::string out;
    out.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += piece;
    return out;
}

}

TEST_F(DamagedInputTest, PropertyListsThatTheSystemReaderCannotTakeAreUnreadable)
{
    struct Case {
        const char* what;
        std::string bytes;
    };
    // The offset table case keeps the first 12 bytes and fills the trailer's 32 bytes with 0x7f,
    // so every count and position in the trailer points far past the data. The array that holds
    // itself has a single reference, and it names object 0.
    std::vector<Case> cases {
        { "XML text with a NUL", xmlPlist(std::string("<string>a\0b</string>", 20)) },
        { "XML key with a NUL", xmlPlist(std::string("<dict><key>a\0b</key><string>x</string></dict>", 45)) },
        { "binary UTF-16 text with a NUL", binaryPlist({ utf16WithNul }) },
        { "binary UTF-16 key with a NUL", binaryPlist({ "\xd1\x01\x02", utf16WithNul, "\x51x" }) },
        { "binary ASCII text with a NUL", binaryPlist({ std::string("\x53" "a\0b", 4) }) },
        { "binary nested 100000 deep", deepBinaryPlist(100000) },
        { "XML nested 100000 deep", xmlPlist(repeated("<array>", 100000) + repeated("</array>", 100000)) },
        { "binary array that holds itself", binaryPlist({ std::string("\xa1\x00", 2) }) },
        { "binary offset table past the end", binaryPlist({ "\x51x" }).substr(0, 12) + std::string(32, '\x7f') },
        { "XML text that is not UTF-8", xmlPlist("<string>\xff\xfe</string>") },
        { "XML key that is not UTF-8", xmlPlist("<dict><key>\xc3</key><string>x</string></dict>") },
    };
    for (auto& c : cases)
        EXPECT_FALSE(readPropertyList(c.bytes)) << c.what;

    // What the checks must let through.
    EXPECT_EQ(readPropertyList(binaryPlist({ "\xd1\x01\x02", "\x51k", std::string("\x62\x00h\x00\xe9", 5) })), (Json { { "k", "h\xc3\xa9" } }));
    // 50 levels must be accepted, so the nesting limit lies somewhere between 50 and 100000.
    EXPECT_EQ(readPropertyList(xmlPlist(repeated("<array>", 50) + repeated("</array>", 50)))->size(), 1u);
}

TEST_F(DamagedInputTest, UserDefaultsFileWithANulIsMovedAsideUnderAUniqueName)
{
    auto file = dataDirectory() / "store.plist";
    auto damaged = xmlPlist(std::string("<dict><key>a</key><string>x\0y</string></dict>", 45));
    std::ofstream(file, std::ios::binary) << damaged;
    {
        // The NUL makes the file unreadable: the store starts empty, moves the file aside and logs
        // that it could not read it.
        UserDefaults store(file);
        EXPECT_TRUE(store.dictionaryRepresentation().empty());
        // Writing here puts a fresh file in place, which the second damage below then overwrites.
        store.setObject("fresh", Json(1));
    }
    EXPECT_TRUE(log().contains("could not read"));
    // A second damaged file, at once: the first copy is kept beside the second.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "second damage";
    UserDefaults again(file);
    std::vector<std::string> copies;
    for (auto& entry : std::filesystem::directory_iterator(dataDirectory())) {
        if (entry.path().filename().string().starts_with("store.plist.corrupt-"))
            copies.push_back(*readFile(entry.path()));
    }
    // Sorting by content puts the XML copy, which starts with '<', before "second damage".
    std::sort(copies.begin(), copies.end());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0], damaged);
    EXPECT_EQ(copies[1], "second damage");
}

TEST_F(DamagedInputTest, UserDefaultsKeepAFileThatCouldNotBeReadForNow)
{
    auto file = dataDirectory() / "store.plist";
    {
        UserDefaults first(file);
        first.setObject("kept", Json("value"));
    }
    auto before = readFile(file);

    // Out of descriptors: the lowest free descriptor is made the limit, so the next open fails.
    rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    // dup returns the lowest free descriptor. With the limit set to that number, every lower
    // descriptor is already in use, so any open until the limit is restored fails.
    int lowest = ::dup(0);
    ::close(lowest);
    rlimit none = saved;
    none.rlim_cur = static_cast<rlim_t>(lowest);
    ::setrlimit(RLIMIT_NOFILE, &none);
    std::optional<UserDefaults> store;
    store.emplace(file);
    // The store is opened and written under the limit; the write is refused because the file could
    // not be read.
    bool storedMeanwhile = store->setObject("other", Json(1));
    ::setrlimit(RLIMIT_NOFILE, &saved);

    EXPECT_FALSE(storedMeanwhile) << "nothing is written over a file that was not read";
    EXPECT_TRUE(log().contains("Too many open files"));
    EXPECT_EQ(readFile(file), before);
    for (auto& entry : std::filesystem::directory_iterator(dataDirectory()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("store.plist.corrupt-")) << "not moved aside";

    // The next use reads it.
    EXPECT_EQ(store->stringForKey("kept"), "value");
    EXPECT_TRUE(store->setObject("other", Json(1)));
    EXPECT_EQ(UserDefaults(file).stringForKey("kept"), "value");
}

// What stands where the standard store's file should be and is no file it can read: the store
// neither waits for a writer nor reads without end; it reads as empty, refuses writes, says so in
// the log and leaves the thing as it found it (not moved aside). Each case runs in a child process,
// so a store that blocks fails the test instead of holding it.
TEST_F(DamagedInputTest, UserDefaultsKeepWhatIsNoFileAndWriteNothingOverIt)
{
    auto file = dataDirectory() / "standard.plist";
    // Builds an XML plist of exactly `size` bytes by padding a string with 'p'; size must exceed
    // the combined length of the head and the tail.
    auto oversized = [](size_t size) {
        std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>loggedIn</key><true/><key>pad</key><string>";
        std::string tail = "</string></dict></plist>";
        return head + std::string(size - head.size() - tail.size(), 'p') + tail;
    };
    testsupport::expectEachOddFileKept(file, oversized, [&] {
        // Each case starts from a new standard store and sums up whether it read, wrote and logged
        // in one string, which is compared with "not read, not written, logged".
        UserDefaults::resetStandardForTesting();
        auto store = UserDefaults::standard();
        bool read = store->objectForKey("loggedIn").has_value();
        bool written = store->setObject("loggedIn", Json(false));
        bool logged = log().contains("could not read " + file.string());
        return std::string(read ? "read" : "not read") + (written ? ", written" : ", not written") + (logged ? ", logged" : ", not logged");
    }, "not read, not written, logged", "standard.plist.");
}

// The store never writes a file larger than it reads back: such a value is refused, and the store
// stays as it was, on disk and in memory.
TEST_F(DamagedInputTest, UserDefaultsRefuseAValueThatWouldMakeTheFileLargerThanTheyRead)
{
    auto file = dataDirectory() / "store.plist";
    UserDefaults store(file);
    ASSERT_TRUE(store.setObject("small", Json(1)));
    // A string of 1048576 characters alone goes over the 1048576-byte limit once the XML around it
    // is added.
    EXPECT_FALSE(store.setObject("large", Json(std::string(1024 * 1024, 'l'))));
    EXPECT_TRUE(log().contains("\"large\" is not stored: the file would be larger than 1048576 bytes"));
    EXPECT_FALSE(store.objectForKey("large"));
    // The refusal leaves the store usable: values written before and after it both come back on
    // reopening.
    EXPECT_TRUE(store.setObject("after", Json(2)));
    UserDefaults reopened(file);
    EXPECT_EQ(reopened.objectForKey("small"), Json(1));
    EXPECT_EQ(reopened.objectForKey("after"), Json(2));
    EXPECT_FALSE(reopened.objectForKey("large"));
}

// A store read from a binary file can be larger once written as XML: then nothing is written,
// neither by a new value nor by synchronize(), and the file stays readable as it was.
TEST_F(DamagedInputTest, UserDefaultsNeverWriteAFileLargerThanTheyReadWhateverWrites)
{
    // {"n": the same text of 1000 bytes 1100 times}: a few kilobytes, and over 1 MiB as XML.
    std::string array = "\xaf\x11";
    // References and offsets take two bytes each. The array names object 3, the 1000-byte text,
    // 1100 times: the binary form holds the text once, while XML repeats it, 1100 × 1000 =
    // 1,100,000 bytes, which is over 1,048,576.
    appendBigEndian(array, 1100, 2);
    for (int i = 0; i < 1100; ++i)
        appendBigEndian(array, 3, 2);
    std::string dict = "\xd1";
    appendBigEndian(dict, 1, 2);
    appendBigEndian(dict, 2, 2);
    auto binary = binaryPlist({ dict, "\x51n", array, "\x5f\x11\x03\xe8" + std::string(1000, 'x') }, 2);
    // The binary source must itself be under the limit, or the store would not read it.
    ASSERT_LT(binary.size(), 1024u * 1024u);
    auto file = dataDirectory() / "store.plist";
    std::ofstream(file, std::ios::binary) << binary;

    UserDefaults store(file);
    auto held = store.objectForKey("n");
    ASSERT_TRUE(held && held->is_array());
    EXPECT_EQ(held->size(), 1100u);
    // synchronize() writes nothing either, and the log names the file.
    EXPECT_FALSE(store.synchronize());
    EXPECT_TRUE(log().contains(file.string() + " is not written: the file would be larger than 1048576 bytes"));
    EXPECT_FALSE(store.setObject("more", Json(1)));
    EXPECT_TRUE(log().contains("\"more\" is not stored: the file would be larger than 1048576 bytes"));

    // The file keeps its original bytes and still reads.
    auto kept = readStoredFile(file);
    ASSERT_EQ(kept.status, StoredFile::Status::Read);
    EXPECT_EQ(kept.bytes, binary);
}

TEST_F(DamagedInputTest, DamagedInfoPlistIsReadAsEmptyAndLogged)
{
    // A NUL in the value makes Info.plist unreadable; the bundle reads it as empty and logs the
    // file's name.
    std::ofstream(dataDirectory() / "Info.plist", std::ios::binary) << xmlPlist(std::string("<dict><key>ZumiSDKID</key><string>a\0</string></dict>", 51));
    auto bundle = Bundle::withPath(dataDirectory());
    EXPECT_TRUE(bundle->infoDictionary().empty());
    EXPECT_TRUE(log().contains("Info.plist"));
}

TEST_F(DamagedInputTest, UserDefaultsKeepEveryValueExactlyOrRefuseIt)
{
    auto file = dataDirectory() / "store.plist";
    // A date is stored as {"$date": seconds since 1970}.
    auto date = [](double secondsSince1970) { return Json { { "$date", secondsSince1970 } }; };
    constexpr double reference = 978307200.0; // 2001-01-01
    struct Case {
        const char* what;
        Json value;
        bool kept;
    };
    // Integers are kept only within the signed 64-bit range, so 2^63 is refused even though it
    // fits in an unsigned integer. Dates 60 years from the reference are kept and dates 100 years
    // away are not. One bad element refuses the whole list.
    std::vector<Case> cases {
        { "largest signed integer", Json(std::numeric_limits<int64_t>::max()), true },
        { "smallest signed integer", Json(std::numeric_limits<int64_t>::min()), true },
        { "largest unsigned integer", Json(std::numeric_limits<uint64_t>::max()), false },
        { "unsigned integer just above the signed range", Json(uint64_t(1) << 63), false },
        { "text with a NUL", Json(std::string("a\0b", 3)), false },
        { "key with a NUL", Json { { std::string("a\0b", 3), 1 } }, false },
        { "text that is not UTF-8", Json("\xff"), false },
        { "date of 2001", date(reference + 1), true },
        { "date 60 years after 2001", date(reference + 60 * 365.25 * 86400), true },
        { "date 60 years before 2001", date(reference - 60 * 365.25 * 86400), true },
        { "date 100 years after 2001", date(reference + 100 * 365.25 * 86400), false },
        { "date 100 years before 2001", date(reference - 100 * 365.25 * 86400), false },
        { "date far beyond any calendar", date(1e300), false },
        { "list holding a bad value", Json::array({ 1, std::string("x\0", 2) }), false },
        { "infinite real", Json(std::numeric_limits<double>::infinity()), false },
        { "real", Json(0.1), true },
        { "empty text", Json(""), true },
    };
    for (auto& c : cases) {
        // Each case opens a new store on the same file; "before" is written first to show that a
        // refusal leaves earlier values in place.
        UserDefaults store(file);
        store.setObject("before", Json("kept"));
        bool written = store.setObject("value", c.value);
        EXPECT_EQ(written, c.kept) << c.what;
        UserDefaults reopened(file);
        if (c.kept) {
            EXPECT_EQ(reopened.objectForKey("value"), c.value) << c.what;
        } else {
            // A refused value is absent both in memory and after reopening.
            EXPECT_FALSE(store.objectForKey("value")) << c.what;
            EXPECT_FALSE(reopened.objectForKey("value")) << c.what;
            EXPECT_TRUE(log().contains("cannot be stored")) << c.what;
        }
        EXPECT_EQ(reopened.objectForKey("before"), Json("kept")) << c.what;
        // Removing the value and clearing the log keep one case's value and messages out of the
        // next case.
        reopened.removeObject("value");
        log().clear();
    }
}

TEST_F(DamagedInputTest, DatesOutsideTheClocksRangeAreNoDates)
{
    // Seconds far out of range, of either sign, give no date; 1.5 gives 1500 ms, so fractions are
    // kept to the millisecond.
    for (double seconds : { 1e300, -1e300, 1e19, -1e19 })
        EXPECT_FALSE(dateFrom(Json { { "$date", seconds } })) << seconds;
    EXPECT_EQ(dateFrom(Json { { "$date", 1.5 } }), std::chrono::system_clock::time_point(std::chrono::milliseconds(1500)));
}

// Counts since 1970 in the units files and peers use: whole ones convert exactly, and a time the
// clock cannot hold (it ends in April 2262) is no date, in any unit, signed or not.
TEST_F(DamagedInputTest, CountsSince1970BeyondTheClockAreNoDates)
{
    using std::chrono::duration;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    struct Case {
        const char* what;
        std::optional<Date> date;
        std::optional<Date> expected;
    };
    // Whole counts convert exactly, in seconds or in milliseconds, even as a double when it holds
    // a whole number. Each end of the range is checked just inside and just outside, in signed and
    // unsigned counts, and with NaN and infinity.
    const Case cases[] = {
        { "whole seconds", dateSince1970(seconds(1457137800)), Date(seconds(1457137800)) },
        { "seconds with a fraction", dateFromSecondsSince1970(1457137800.25), Date(milliseconds(1457137800250)) },
        { "whole milliseconds, exactly", dateSince1970(milliseconds(1700000000001)), Date(milliseconds(1700000000001)) },
        { "milliseconds as a real number, exactly", dateSince1970(duration<double, std::milli>(1700000000001.0)), Date(milliseconds(1700000000001)) },
        { "before 1970", dateSince1970(seconds(-86400)), Date(seconds(-86400)) },
        // 1 June 2261 and 1 January 2263.
        { "late in the clock's range", dateSince1970(milliseconds(9196156800000)), Date(milliseconds(9196156800000)) },
        { "2263 in milliseconds", dateSince1970(milliseconds(9246182400000)), std::nullopt },
        { "2263 in seconds", dateFromSecondsSince1970(9246182400.0), std::nullopt },
        { "9999 in unsigned milliseconds", dateSince1970(duration<std::uint64_t, std::milli>(253402300799000ull)), std::nullopt },
        { "the largest unsigned count", dateSince1970(duration<std::uint64_t, std::milli>(std::numeric_limits<std::uint64_t>::max())), std::nullopt },
        { "the smallest signed count", dateSince1970(milliseconds(std::numeric_limits<std::int64_t>::min())), std::nullopt },
        { "1677 in seconds", dateSince1970(seconds(-9246182400)), std::nullopt },
        { "not a number", dateFromSecondsSince1970(std::nan("")), std::nullopt },
        { "infinity", dateSince1970(duration<double, std::milli>(std::numeric_limits<double>::infinity())), std::nullopt },
    };
    for (auto& c : cases)
        EXPECT_EQ(c.date, c.expected) << c.what;
}

TEST_F(DamagedInputTest, ParsedTimesBeyondTheClocksRangeAreNoDates)
{
    struct Case {
        const char* text;
        const char* pattern;
        bool isDate;
    };
    // A four-digit year outside the clock's range gives no date whatever the pattern, and years
    // just inside it are parsed.
    const Case cases[] = {
        { "78250101T000000", "yyyyMMdd'T'HHmmss", false },
        { "16000101T000000", "yyyyMMdd'T'HHmmss", false },
        { "99991231", "yyyyMMdd", false },
        { "22610601T000000", "yyyyMMdd'T'HHmmss", true },
        { "16790101T000000", "yyyyMMdd'T'HHmmss", true },
    };
    for (auto& c : cases)
        EXPECT_EQ(parseDate(c.text, c.pattern, "en_US_POSIX", "UTC").has_value(), c.isDate) << c.text;
    EXPECT_FALSE(parseIso8601("7825-01-01T00:00:00Z"));
    EXPECT_EQ(parseIso8601("2016-03-05T00:30:00Z"), Date(std::chrono::seconds(1457137800)));

    // Adding days stops at the ends of the range instead of wrapping round.
    auto late = *parseDate("22610601T000000", "yyyyMMdd'T'HHmmss", "en_US_POSIX", "UTC");
    // 365 days past the late date would leave the range, so the result is Date::max(); 730 days
    // back from the early date gives Date::min().
    EXPECT_EQ(addingDays(late, 365, "UTC"), Date::max());
    auto early = *parseDate("16790101T000000", "yyyyMMdd'T'HHmmss", "en_US_POSIX", "UTC");
    EXPECT_EQ(addingDays(early, -730, "UTC"), Date::min());
    // Inside the range, one day back in UTC is exactly 24 hours.
    EXPECT_EQ(addingDays(late, -1, "UTC"), late - std::chrono::hours(24));
}

TEST_F(DamagedInputTest, CheckedJsonParsingBoundsNesting)
{
    struct Case {
        const char* what;
        std::string text;
        bool parses;
    };
    // Exactly MaximumJsonDepth levels are accepted and one more is refused. Brackets inside
    // strings do not count, and the escaped quote inside the string does not end it.
    std::vector<Case> cases {
        { "100000 nested lists", repeated("[", 100000) + repeated("]", 100000), false },
        { "100000 nested objects", repeated("{\"a\":", 100000) + "1" + repeated("}", 100000), false },
        { "unclosed nesting", repeated("[", 100000), false },
        { "as deep as allowed", repeated("[", MaximumJsonDepth) + repeated("]", MaximumJsonDepth), true },
        { "one level deeper", repeated("[", MaximumJsonDepth + 1) + repeated("]", MaximumJsonDepth + 1), false },
        { "brackets inside texts do not count", "[\"" + repeated("[", 1000) + "\\\"{\"]", true },
        { "not JSON", "{", false },
        { "invalid UTF-8", "\"\xff\"", false },
        { "empty", "", false },
    };
    for (auto& c : cases)
        EXPECT_EQ(parseJson(c.text).has_value(), c.parses) << c.what;
    // A second argument of 200 lets 200 levels through for this call.
    EXPECT_TRUE(parseJson(repeated("[", 200) + repeated("]", 200), 200));
    EXPECT_EQ(parseJson("{\"a\":[1,{\"b\":null}]}"), (Json { { "a", Json::array({ 1, Json { { "b", nullptr } } }) } }));
}
