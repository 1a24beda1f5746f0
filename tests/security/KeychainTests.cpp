/*
 * Tests of the keychain store's behaviour on a Linux file store: storing, replacing and deleting
 * by service and account; refusing missing or non-UTF-8 input; file and folder modes; and a
 * damaged, unreadable or oversized file. The fixture gives each test a data directory and
 * asideFiles lists the copies the store moves aside. OwnerPermissionsOnly drops the superuser's
 * file-access capabilities for the current thread while it lives, so mode-based lockouts behave as
 * for an ordinary user. Several tests build a new FileKeychainStore through resetForTesting to
 * stand for a program that starts with the file as it is on disk, and most end by checking that
 * neither secrets nor accounts reach the log.
 */
#include "KitTest.h"
#include "OddFiles.h"

#include "Platform/cloud/Container.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/foundation/Files.h"
#include "Platform/security/FileKeychainStore.h"
#include "Platform/security/Keychain.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <set>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using platform::security::Accessibility;
using platform::security::Keychain;

namespace {

class KeychainTest : public testsupport::KitTest {
protected:
    std::filesystem::path file() const { return dataDirectory() / "keychain.json"; }

    // The files moved aside, by name.
    std::vector<std::filesystem::path> asideFiles() const
    {
        std::vector<std::filesystem::path> found;
        for (auto& entry : std::filesystem::directory_iterator(dataDirectory())) {
            if (entry.path().filename().string().starts_with("keychain.json.unreadable-"))
                found.push_back(entry.path());
        }
        // Directory iteration order is unspecified; sorting makes the result depend only on the
        // names.
        std::sort(found.begin(), found.end());
        return found;
    }
};

// While it lives, this thread reads and writes files as their owner would: a superuser's power to
// read any file is set aside, so that a mode of 000 locks the test out as it locks out the user.
class OwnerPermissionsOnly {
public:
    OwnerPermissionsOnly()
    {
        ::syscall(SYS_capget, &m_header, m_saved);
        __user_cap_data_struct reduced[2] { m_saved[0], m_saved[1] };
        // Both capabilities are below 32, so their bits live in the first of the two data words;
        // only the effective set is cleared, leaving the permitted set to allow the restore.
        reduced[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        ::syscall(SYS_capset, &m_header, reduced);
    }
    // Restores the saved sets, giving back the capabilities cleared in the constructor.
    ~OwnerPermissionsOnly() { ::syscall(SYS_capset, &m_header, m_saved); }
    // Copying is forbidden so that only one object restores the saved sets.
    OwnerPermissionsOnly(const OwnerPermissionsOnly&) = delete;
    OwnerPermissionsOnly& operator=(const OwnerPermissionsOnly&) = delete;

private:
    // Version 3 of the capability interface uses two data words; pid 0 means the calling thread.
    __user_cap_header_struct m_header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct m_saved[2] {};
};

}

TEST_F(KeychainTest, StoresReplacesAndDeletesByServiceAndAccount)
{
    EXPECT_FALSE(Keychain::passwordForService("zumi", "42"));
    EXPECT_TRUE(Keychain::setPassword("first", "zumi", "42"));
    EXPECT_TRUE(Keychain::setPassword("other service", "elsewhere", "42"));
    // Setting again under the same service and account replaces the text; the same account under
    // another service stays separate.
    EXPECT_TRUE(Keychain::setPassword("second", "zumi", "42"));
    EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "second");
    EXPECT_EQ(Keychain::passwordForService("elsewhere", "42"), "other service");

    EXPECT_TRUE(Keychain::deletePasswordForService("zumi", "42"));
    EXPECT_FALSE(Keychain::passwordForService("zumi", "42"));
    // Deleting an item that is gone reports false.
    EXPECT_FALSE(Keychain::deletePasswordForService("zumi", "42")) << "nothing left to delete";
    EXPECT_EQ(Keychain::passwordForService("elsewhere", "42"), "other service");
}

TEST_F(KeychainTest, MissingAccountOrTextDoesNothingAndFails)
{
    EXPECT_FALSE(Keychain::setPassword("t", "zumi", std::nullopt));
    EXPECT_FALSE(Keychain::setPassword(std::nullopt, "zumi", "42"));
    EXPECT_FALSE(Keychain::passwordForService("zumi", std::nullopt));
    EXPECT_FALSE(Keychain::deletePasswordForService("zumi", std::nullopt));
    // A refused call leaves no file behind at all.
    EXPECT_FALSE(std::filesystem::exists(dataDirectory() / "keychain.json")) << "nothing was written";
}

TEST_F(KeychainTest, OneFileForItsOwnerOnlyThatOutlivesTheProcess)
{
    // The host gave a folder of its own: its mode is the host's to choose.
    ::chmod(dataDirectory().c_str(), 0750);
    ASSERT_TRUE(Keychain::setPassword("secret-token", "zumi", "7"));
    struct stat file {};
    ASSERT_EQ(::stat((dataDirectory() / "keychain.json").c_str(), &file), 0);
    // Only the owner's read and write bits may be set on the stored file.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::stat(dataDirectory().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0750u) << "the host's folder keeps its mode";
    auto entries = std::distance(std::filesystem::directory_iterator(dataDirectory()), std::filesystem::directory_iterator());
    // The folder holds just the keychain file, so no temporary file from the atomic write was
    // left.
    EXPECT_EQ(entries, 1) << "written atomically: no temporary file is left";
    EXPECT_FALSE(log().contains("secret-token"));
}

TEST_F(KeychainTest, AFolderTheKitMakesAdmitsItsOwnerOnly)
{
    auto made = dataDirectory() / "made" / "by-the-kit";
    platform::foundation::setDataDirectory(made);
    // A new store after the data directory changes, so the write goes into the folder that does
    // not exist yet.
    Keychain::resetForTesting(std::make_shared<platform::security::FileKeychainStore>());
    // Under umask 022 a plain new folder would get 0755, so the 0700 expected below must be set by
    // the store itself.
    auto previous = ::umask(022);
    bool stored = Keychain::setPassword("secret-token", "zumi", "7");
    ::umask(previous);
    ASSERT_TRUE(stored);
    struct stat folder {};
    ASSERT_EQ(::stat(made.c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    struct stat file {};
    ASSERT_EQ(::stat((made / "keychain.json").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
}

TEST_F(KeychainTest, EachItemKeepsTheAccessibilityInForceWhenItWasWritten)
{
    EXPECT_EQ(Keychain::accessibilityType(), Accessibility::WhenUnlocked);
    // The first item is written under the default, which the line above shows to be WhenUnlocked.
    Keychain::setPassword("before", "zumi", "a");
    Keychain::setAccessibilityType(Accessibility::Always);
    Keychain::setPassword("after", "zumi", "b");
    EXPECT_EQ(Keychain::accessibilityOfItem("zumi", "a"), Accessibility::WhenUnlocked);
    EXPECT_EQ(Keychain::accessibilityOfItem("zumi", "b"), Accessibility::Always);
    // A missing item has no accessibility at all.
    EXPECT_FALSE(Keychain::accessibilityOfItem("zumi", "missing"));
}

TEST_F(KeychainTest, ADamagedStoreIsMovedAsideLoggedAndNeverThrows)
{
    const std::vector<std::string> damaged {
        "{ not json",
        "[]",
        R"({"items": {}})",
        R"({"items": [1]})",
        R"({"items": [{"service": 5, "account": "42", "password": "p", "accessibility": "always"}]})",
        R"({"items": [{"service": "zumi", "account": "42", "password": "p", "accessibility": 2}]})",
        R"({"items": [{"service": "zumi", "account": "42", "accessibility": "always"}]})",
        R"({"items": [{"service": "zumi", "account": null, "password": "p", "accessibility": "always"}]})",
        "{\"items\": [{\"service\": \"zumi\", \"account\": \"42\", \"password\": \"\xff\", \"accessibility\": \"always\"}]}",
    };
    for (auto& text : damaged) {
        SCOPED_TRACE(text);
        // Aside copies from earlier cases are removed, so the count of one below belongs to this
        // case alone.
        for (auto& aside : asideFiles())
            std::filesystem::remove(aside);
        // The log is cleared so its checks below see only this case.
        log().clear();
        ASSERT_TRUE(platform::foundation::writeFileAtomically(file(), text));
        // The program starts with that file.
        Keychain::resetForTesting(std::make_shared<platform::security::FileKeychainStore>());
        // A damaged file yields no item, and a write still succeeds on a fresh store.
        EXPECT_FALSE(Keychain::passwordForService("zumi", "42"));
        EXPECT_FALSE(Keychain::accessibilityOfItem("zumi", "42"));
        EXPECT_TRUE(Keychain::setPassword("fresh", "zumi", "42"));
        EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "fresh");

        auto aside = asideFiles();
        ASSERT_EQ(aside.size(), 1u);
        // The aside copy keeps the damaged bytes exactly, and the log names where they went.
        EXPECT_EQ(platform::foundation::readFile(aside[0]), text);
        EXPECT_TRUE(log().contains("moved aside to " + aside[0].string()));
        EXPECT_FALSE(log().contains("fresh"));
    }
}

// What stands where the file should be and is no file the store can read: the keychain neither
// waits for a writer nor reads without end; it answers nothing, refuses writes, says so in the log
// and leaves the thing as it found it (not moved aside). Each case runs in a child process, so a
// store that blocks fails the test instead of holding it.
TEST_F(KeychainTest, WhatIsNoStoreFileIsKeptAndNeverWrittenOver)
{
    auto oversized = [](size_t size) {
        std::string head = R"({"items": [{"service": "zumi", "account": "42", "accessibility": "always", "password": ")";
        std::string tail = R"("}]})";
        // Pads the password with 'p' so the whole text is exactly size bytes; size must be at
        // least the lengths of head and tail together.
        return head + std::string(size - head.size() - tail.size(), 'p') + tail;
    };
    // The probe returns one string naming what was read, written and logged, so one comparison
    // covers all three outcomes.
    testsupport::expectEachOddFileKept(file(), oversized, [&] {
        // The program starts with that file.
        Keychain::resetForTesting(std::make_shared<platform::security::FileKeychainStore>());
        bool read = Keychain::passwordForService("zumi", "42").has_value();
        bool written = Keychain::setPassword("fresh", "zumi", "42");
        bool logged = log().contains("could not read " + file().string());
        return std::string(read ? "read" : "not read") + (written ? ", written" : ", not written") + (logged ? ", logged" : ", not logged");
    }, "not read, not written, logged", "keychain.json.unreadable-");
}

// The file never grows larger than the store reads back: such a write is refused, and the items
// stay as they were.
TEST_F(KeychainTest, AWriteThatWouldMakeTheFileLargerThanTheStoreReadsIsRefused)
{
    ASSERT_TRUE(Keychain::setPassword("token", "zumi", "1"));
    // A password of 1 MiB alone would make the file larger than 1048576 bytes.
    EXPECT_FALSE(Keychain::setPassword(std::string(1024 * 1024, 'p'), "zumi", "2"));
    EXPECT_TRUE(log().contains("larger than 1048576 bytes; nothing is written"));
    // Reloading from disk shows that the refused write left the earlier item in the file and added
    // nothing.
    Keychain::resetForTesting(std::make_shared<platform::security::FileKeychainStore>());
    EXPECT_EQ(Keychain::passwordForService("zumi", "1"), "token");
    EXPECT_FALSE(Keychain::passwordForService("zumi", "2"));
    // A later write of ordinary size is accepted again.
    EXPECT_TRUE(Keychain::setPassword("after", "zumi", "3"));
}

TEST_F(KeychainTest, AFileItsOwnerCannotReadIsMovedAsideWithEveryItemKept)
{
    ASSERT_TRUE(Keychain::setPassword("token-1", "zumi", "1"));
    ASSERT_TRUE(Keychain::setPassword("token-2", "zumi", "2"));
    auto before = platform::foundation::readFile(file());
    ASSERT_TRUE(before);
    ::chmod(file().c_str(), 0);
    {
        // From here to the closing brace the file's mode 0 shuts this thread out as it would shut
        // out its owner.
        OwnerPermissionsOnly owner;
        Keychain::resetForTesting(std::make_shared<platform::security::FileKeychainStore>());
        EXPECT_FALSE(Keychain::passwordForService("zumi", "1"));
        // The unreadable file is moved aside, so the new write starts a fresh file.
        EXPECT_TRUE(Keychain::setPassword("token-3", "zumi", "3"));
    }
    auto aside = asideFiles();
    ASSERT_EQ(aside.size(), 1u) << "the unreadable file is kept, not replaced";
    EXPECT_EQ(platform::foundation::readFile(aside[0]), before);
    EXPECT_TRUE(log().contains("Permission denied"));
    EXPECT_FALSE(log().contains("token-"));
    EXPECT_EQ(Keychain::passwordForService("zumi", "3"), "token-3");
    // The earlier items survive only in the aside copy, not in the new store.
    EXPECT_FALSE(Keychain::passwordForService("zumi", "1"));
}

TEST_F(KeychainTest, ASecondDamageNeverOverwritesTheFirstCopy)
{
    ASSERT_TRUE(platform::foundation::writeFileAtomically(file(), "first damage"));
    EXPECT_TRUE(Keychain::setPassword("t", "zumi", "42"));
    ASSERT_TRUE(platform::foundation::writeFileAtomically(file(), "second damage"));
    EXPECT_TRUE(Keychain::setPassword("t", "zumi", "42"));
    auto aside = asideFiles();
    // Two damages give two aside copies with different names, each holding its own text.
    ASSERT_EQ(aside.size(), 2u);
    std::set<std::optional<std::string>> contents { platform::foundation::readFile(aside[0]), platform::foundation::readFile(aside[1]) };
    EXPECT_EQ(contents, (std::set<std::optional<std::string>> { "first damage", "second damage" }));
}

TEST_F(KeychainTest, ADamagedFileThatCannotBeMovedAsideIsNeverWrittenOver)
{
    // The fixture's store is used as is, so the damaged file is read on the first call below.
    ASSERT_TRUE(platform::foundation::writeFileAtomically(file(), "{ not json"));
    ::chmod(dataDirectory().c_str(), 0500);
    {
        OwnerPermissionsOnly owner;
        EXPECT_FALSE(Keychain::passwordForService("zumi", "42"));
        EXPECT_FALSE(Keychain::setPassword("t", "zumi", "42"));
        EXPECT_FALSE(Keychain::deletePasswordForService("zumi", "42"));
    }
    ::chmod(dataDirectory().c_str(), 0700);
    EXPECT_EQ(platform::foundation::readFile(file()), "{ not json");
    EXPECT_TRUE(asideFiles().empty());
    EXPECT_TRUE(log().contains("nothing is written over it"));
}

TEST_F(KeychainTest, AFailedWriteIsLoggedWithoutTheAccountOrTheText)
{
    ASSERT_TRUE(Keychain::setPassword("old-secret", "zumi", "ada@example.com"));
    log().clear();
    // The file cannot be replaced: the temporary file's name is taken.
    std::filesystem::create_directory(dataDirectory() / "keychain.json.tmp-taken");
    // Every temporary name becomes "taken", so the temporary path is the directory made above and
    // the replacing write fails.
    platform::foundation::setTemporaryNameSourceForTesting([] { return "taken"; });
    bool stored = Keychain::setPassword("new-secret", "zumi", "ada@example.com");
    bool deleted = Keychain::deletePasswordForService("zumi", "ada@example.com");
    // Passing nullptr restores the normal temporary names.
    platform::foundation::setTemporaryNameSourceForTesting(nullptr);

    EXPECT_FALSE(stored);
    EXPECT_FALSE(deleted);
    EXPECT_TRUE(log().contains("Keychain: an item of \"zumi\" could not be stored in "));
    EXPECT_TRUE(log().contains("Keychain: an item of \"zumi\" could not be deleted in "));
    for (const char* hidden : { "ada@example.com", "new-secret", "old-secret" })
        EXPECT_FALSE(log().contains(hidden)) << hidden;
    // The failed write and delete both left the earlier item in place.
    EXPECT_EQ(Keychain::passwordForService("zumi", "ada@example.com"), "old-secret");
}

TEST_F(KeychainTest, TextsThatAreNotUtf8AreRefusedNotThrown)
{
    ASSERT_TRUE(Keychain::setPassword("kept", "zumi", "42"));
    const std::vector<std::tuple<std::string, std::string, std::string>> refused {
        { "\xff\xfe", "zumi", "42" },
        { "caf\xc3", "zumi", "42" },
        { "\xc0\xaf", "zumi", "42" }, // an overlong "/"
        { "\xed\xa0\x80", "zumi", "42" }, // a lone surrogate
        { "t", "zu\x80mi", "42" },
        { "t", "zumi", "4\xf8" },
    };
    // Each case has invalid UTF-8 in one field, the password, the service or the account, and each
    // must be refused with a log entry rather than an exception.
    for (auto& [password, service, account] : refused) {
        SCOPED_TRACE(testing::PrintToString(password + "|" + service + "|" + account));
        log().clear();
        EXPECT_FALSE(Keychain::setPassword(password, service, account));
        EXPECT_TRUE(log().contains("not valid UTF-8"));
    }
    // The refused writes did not disturb the item stored before them.
    EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "kept");
    // Valid multibyte text in both the password and the account is stored and read back byte for
    // byte.
    EXPECT_TRUE(Keychain::setPassword("caf\xc3\xa9 \xf0\x9f\x94\x91", "zumi", "\xe2\x82\xac"));
    EXPECT_EQ(Keychain::passwordForService("zumi", "\xe2\x82\xac"), "caf\xc3\xa9 \xf0\x9f\x94\x91");
}

TEST_F(KeychainTest, AWriteBuildsOnWhatTheFileHoldsNow)
{
    ASSERT_TRUE(Keychain::setPassword("mine", "zumi", "42"));
    // Another writer of the same file, between two of the keychain's writes.
    ASSERT_TRUE(platform::foundation::writeFileAtomically(file(),
        R"({"items": [{"service": "zumi", "account": "42", "password": "theirs", "accessibility": "always"},
                      {"service": "zumi", "account": "7", "password": "other", "accessibility": "whenUnlocked"}]})"));
    // This write reads the file again first, so the other writer's two items are kept and the
    // earlier "mine" is replaced by "theirs".
    ASSERT_TRUE(Keychain::setPassword("new", "zumi", "8"));
    EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "theirs");
    EXPECT_EQ(Keychain::accessibilityOfItem("zumi", "42"), Accessibility::Always);
    EXPECT_EQ(Keychain::passwordForService("zumi", "7"), "other");
    EXPECT_EQ(Keychain::passwordForService("zumi", "8"), "new");

    // A new store reads only the file, so the checks below show that the write saved all three
    // items.
    Keychain::resetForTesting(std::make_shared<platform::security::FileKeychainStore>());
    EXPECT_EQ(Keychain::passwordForService("zumi", "7"), "other") << "all three were written";
    EXPECT_EQ(Keychain::passwordForService("zumi", "8"), "new");
}

TEST_F(KeychainTest, WithoutASessionBusTheFileIsChosenAndSaidOnce)
{
    auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto bus = saved("DBUS_SESSION_BUS_ADDRESS");
    auto runtime = saved("XDG_RUNTIME_DIR");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", dataDirectory().c_str(), 1);
    // No store is passed, so the keychain picks its store itself from the environment set above.
    Keychain::resetForTesting();

    EXPECT_TRUE(Keychain::setPassword("secret-token", "zumi", "42"));
    EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "secret-token");
    EXPECT_TRUE(Keychain::deletePasswordForService("zumi", "42"));

    // The environment is restored before the checks, so a failing check cannot leave it changed
    // for later tests.
    if (bus)
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->c_str(), 1);
    if (runtime)
        ::setenv("XDG_RUNTIME_DIR", runtime->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");

    auto entries = log().entries();
    // Three operations were made, yet the choice of the file store must be logged only once.
    auto said = std::count_if(entries.begin(), entries.end(), [](auto& entry) { return entry.starts_with("Keychain: items are kept in the file "); });
    EXPECT_EQ(said, 1);
    EXPECT_TRUE(log().contains((dataDirectory() / "keychain.json").string() + " (mode 0600); no session bus"));
    EXPECT_FALSE(log().contains("secret-token"));
}

TEST_F(KeychainTest, CloudIdentityIsAnsweredOnTheCloudQueueAsTheDeviceSays)
{
    auto ask = [] {
        // The answer arrives in a callback; the promise carries it back to the test thread
        // together with whether the callback ran on the cloud queue.
        auto promise = std::make_shared<std::promise<std::tuple<std::optional<platform::cloud::RecordID>, platform::foundation::OptionalError, bool>>>();
        platform::cloud::Container::defaultContainer().fetchUserRecordID([promise](auto recordId, auto error) {
            promise->set_value({ recordId, error, platform::dispatch::Queue::cloud().isCurrent() });
        });
        // Blocks the test thread until the callback has fired.
        return promise->get_future().get();
    };

    auto [none, error, onCloudQueue] = ask();
    EXPECT_FALSE(none);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, platform::cloud::CloudErrorDomain);
    EXPECT_EQ(error->code, platform::cloud::CloudErrorNotAuthenticated);
    EXPECT_TRUE(onCloudQueue);

    // With a record name configured on the device, the same request returns that name with no
    // error.
    platform::device::configure([](auto& device) { device.cloudRecordName = "_f00dfeed"; });
    auto [recordId, noError, alsoOnCloudQueue] = ask();
    ASSERT_TRUE(recordId);
    EXPECT_EQ(recordId->recordName, "_f00dfeed");
    EXPECT_FALSE(noError);
    EXPECT_TRUE(alsoOnCloudQueue);
}
