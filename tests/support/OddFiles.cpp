/*
 * Builds things that can stand where a store's file should be, and checks for each one that the
 * store's work, run in a forked child, answers as expected and leaves the thing untouched. The
 * child reports through a pipe. The parent polls that pipe until a deadline, kills a child still
 * running and reaps it, so a blocking or endless read fails the test instead of hanging it.
 */
#include "OddFiles.h"

#include "Platform/foundation/Files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

std::vector<OddFile> oddFiles(std::function<std::string(size_t size)> oversized)
{
    return {
        { "a FIFO", [](const std::filesystem::path& path) { ::mkfifo(path.c_str(), 0600); } },
        { "a link to /dev/zero", [](const std::filesystem::path& path) { std::filesystem::create_symlink("/dev/zero", path); } },
        { "a folder", [](const std::filesystem::path& path) { std::filesystem::create_directory(path); } },
        { "a file over 1 MiB", [oversized](const std::filesystem::path& path) {
             // One byte over the limit: 1024 * 1024 + 1 = 1048577 bytes.
             auto content = oversized(1024 * 1024 + 1);
             std::ofstream(path, std::ios::binary).write(content.data(), static_cast<std::streamsize>(content.size()));
         } },
    };
}

std::optional<std::string> answerOfChildProcess(const std::function<std::string()>& work, std::chrono::seconds limit)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return std::nullopt;
    pid_t child = ::fork();
    if (child < 0) {
        ::close(ends[0]);
        ::close(ends[1]);
        return std::nullopt;
    }
    if (child == 0) {
        ::close(ends[0]);
        // An exception must not carry on with the test program's copy in this child.
        std::string answer;
        try {
            answer = work();
        } catch (...) {
            ::_exit(1);
        }
        const char* data = answer.data();
        size_t left = answer.size();
        // Writes until everything is sent and retries after a signal interrupt; a failed write
        // leaves the answer short, and the child still exits 0.
        while (left > 0) {
            ssize_t written = ::write(ends[1], data, left);
            if (written <= 0 && errno != EINTR)
                break;
            if (written > 0) {
                data += written;
                left -= static_cast<size_t>(written);
            }
        }
        // Straight out: the child runs none of the parent's clean-up.
        ::_exit(0);
    }
    ::close(ends[1]);
    // The parent closed its write end above, so read() returns 0 once the child exits and its end
    // closes; with that end open, the loop could only stop at the deadline.
    std::string answer;
    bool ended = false;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended) {
        // Remaining time in milliseconds; poll waits at most that long, and an interrupted poll is
        // retried.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd wait { ends[0], POLLIN, 0 };
        int ready = ::poll(&wait, 1, static_cast<int>(left));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        char buffer[4096];
        ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got > 0)
            answer.append(buffer, static_cast<size_t>(got));
        else if (got == 0 || errno != EINTR)
            ended = true;
    }
    ::close(ends[0]);
    // The loop ends without ended set only when the deadline passed or poll failed; the child is
    // killed so waitpid() below does not wait on it.
    if (!ended)
        ::kill(child, SIGKILL);
    int status = 0;
    // Always reaps the child, retrying when a signal interrupts, so no zombie is left.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Nothing on a timeout, a death by signal, or a non-zero exit; a throwing work() exits with 1.
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return answer;
}

std::vector<std::string> namesStartingWith(const std::filesystem::path& folder, const std::string& prefix)
{
    std::vector<std::string> names;
    std::error_code ignored;
    // Passing the error code makes a missing folder yield no names instead of throwing.
    for (auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(prefix))
            names.push_back(name);
    }
    // Sorted, because directory order is unspecified.
    std::sort(names.begin(), names.end());
    return names;
}

void expectEachOddFileKept(const std::filesystem::path& file, std::function<std::string(size_t size)> oversized, const std::function<std::string()>& use,
    const std::string& expected, const std::string& asidePrefix)
{
    for (auto& odd : oddFiles(std::move(oversized))) {
        SCOPED_TRACE(odd.what);
        std::error_code ignored;
        // Clears whatever the previous round placed, a folder included.
        std::filesystem::remove_all(file, ignored);
        odd.place(file);
        // symlink_status looks at the link itself, not at /dev/zero; only the oversized file is
        // regular, so only its size is compared afterwards.
        auto status = std::filesystem::symlink_status(file);
        auto size = std::filesystem::is_regular_file(status) ? std::filesystem::file_size(file) : 0;
        auto answer = answerOfChildProcess(use);
        if (!answer) {
            ADD_FAILURE() << "the store did not answer within 10 s";
            continue;
        }
        EXPECT_EQ(*answer, expected);
        EXPECT_EQ(std::filesystem::symlink_status(file).type(), status.type());
        if (size) {
            EXPECT_EQ(std::filesystem::file_size(file), size);
        }
        EXPECT_TRUE(namesStartingWith(file.parent_path(), asidePrefix).empty()) << "nothing moved aside";
    }
}

}
