/*
 * Tests writeFileAtomically against things placed where its temporary file will go, and against
 * the process umask. The writer names its temporary file after the target plus ".tmp-" and a name
 * from the temporary name source. The fixture replaces that source so a test knows the names in
 * advance, and TearDown restores the default one. modeOf reads the permission bits without
 * following links.
 */
#include "KitTest.h"

#include "Platform/foundation/Files.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::foundation;

namespace {

class AtomicWriteTest : public testsupport::KitTest {
protected:
    void TearDown() override
    {
        setTemporaryNameSourceForTesting(nullptr);
        KitTest::TearDown();
    }

    // Temporary names taken from the list, in order, then "spare-1", "spare-2"...
    void nameTemporaryFiles(std::vector<std::string> names)
    {
        // next counts calls from 1: with {"planted"}, the first call gives "planted", the second
        // "spare-1" and the third "spare-2".
        setTemporaryNameSourceForTesting([names = std::move(names), next = size_t { 0 }]() mutable {
            ++next;
            return next <= names.size() ? names[next - 1] : "spare-" + std::to_string(next - names.size());
        });
    }

    static unsigned modeOf(const std::filesystem::path& path)
    {
        struct stat info {};
        // lstat describes a link itself, not its target; the mask keeps the permission bits, and 0
        // means nothing is there.
        return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

}

TEST_F(AtomicWriteTest, WhatIsPlantedWhereTheTemporaryFileWillBeDoesNotTakeTheWrite)
{
    auto victim = dataDirectory() / "victim";
    auto file = dataDirectory() / "store.plist";
    auto planted = dataDirectory() / "store.plist.tmp-planted";
    struct Case {
        const char* what;
        std::function<void()> plant;
    };
    const Case cases[] = {
        { "a link to another file", [&] { std::filesystem::create_symlink(victim, planted); } },
        { "a link to a file not made yet", [&] { std::filesystem::create_symlink(dataDirectory() / "not-yet", planted); } },
        { "someone's own file", [&] { writeFileAtomically(planted, "someone's own"); } },
    };
    for (auto& c : cases) {
        writeFileAtomically(victim, "untouched");
        // The default source is restored before planting, because the third case plants with
        // writeFileAtomically itself and must not take the "planted" name.
        setTemporaryNameSourceForTesting(nullptr);
        c.plant();
        nameTemporaryFiles({ "planted" });
        // The write must move on to "spare-1" instead of following the link or writing over the
        // planted file; 0600 is the mode when none is asked for.
        ASSERT_TRUE(writeFileAtomically(file, "the secret")) << c.what;
        EXPECT_EQ(readFile(file), "the secret") << c.what;
        EXPECT_EQ(readFile(victim), "untouched") << c.what;
        EXPECT_FALSE(std::filesystem::exists(dataDirectory() / "not-yet")) << c.what;
        EXPECT_EQ(modeOf(file), 0600u) << c.what;
        // Removes the planted entry so the next case can plant afresh.
        std::filesystem::remove(planted);
    }

    // Every name taken: the write fails and touches nothing.
    std::filesystem::create_symlink(victim, planted);
    // Every name is taken: the write fails, the old contents stay, and the link is left as it was
    // found.
    setTemporaryNameSourceForTesting([] { return "planted"; });
    EXPECT_FALSE(writeFileAtomically(file, "another secret"));
    EXPECT_EQ(readFile(file), "the secret");
    EXPECT_EQ(readFile(victim), "untouched");
    EXPECT_TRUE(std::filesystem::is_symlink(planted));
}

TEST_F(AtomicWriteTest, ALinkAtTheNameOfTheProcessIdIsPassedBy)
{
    // The name an earlier version used, "<name>.tmp-<process id>", planted as a link.
    auto victim = dataDirectory() / "victim";
    auto file = dataDirectory() / "keychain.json";
    writeFileAtomically(victim, "untouched");
    std::filesystem::create_symlink(victim, dataDirectory() / ("keychain.json.tmp-" + std::to_string(::getpid())));
    ASSERT_TRUE(writeFileAtomically(file, "the secret"));
    EXPECT_EQ(readFile(victim), "untouched");
    EXPECT_EQ(readFile(file), "the secret");

    ASSERT_TRUE(writeFileAtomically(file, "again"));
    // A temporary file left behind would be a regular file with this prefix; the planted link is
    // allowed to stay.
    for (auto& entry : std::filesystem::directory_iterator(dataDirectory())) {
        auto name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with("keychain.json.tmp-") && !entry.is_symlink()) << name << " was left behind";
    }
}

TEST_F(AtomicWriteTest, TheFileGetsExactlyTheModeAskedWhateverTheUmask)
{
    struct Case {
        unsigned umask;
        unsigned mode;
    };
    // Under umask 077, mode 0644 would normally drop to 0600, yet the file must get 0644; under
    // 0277, 0600 would lose the owner's write bit, yet it must keep it.
    const Case cases[] = { { 022, 0600 }, { 077, 0644 }, { 0277, 0600 }, { 0, 0640 } };
    for (auto& c : cases) {
        auto file = dataDirectory() / ("f" + std::to_string(c.mode) + "-" + std::to_string(c.umask));
        // The previous umask is restored right after the write, so later cases and tests run with
        // it.
        auto previous = ::umask(c.umask);
        bool written = writeFileAtomically(file, "bytes", c.mode);
        ::umask(previous);
        ASSERT_TRUE(written) << std::oct << c.umask;
        EXPECT_EQ(modeOf(file), c.mode) << std::oct << c.umask;
        EXPECT_EQ(readFile(file), "bytes");
    }
}
