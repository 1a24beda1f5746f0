// The example host as a program: what its command line and the signals it may get end in.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#ifdef ZUMI_HOST_APP_PATH

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The host started with these arguments, its output (both streams) read through a pipe, with its
// temporary folder (where it makes its run's folder) of the test's own.
class HostProgram {
public:
    HostProgram(const std::vector<std::string>& arguments, const fs::path& temporaryFolder)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipe");
        std::vector<std::string> words { ZUMI_HOST_APP_PATH };
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        // The environment is made before the fork: the child may only exec.
        std::vector<std::string> variables { "TMPDIR=" + temporaryFolder.string() };
        for (char** entry = environ; *entry; ++entry) {
            if (!std::string_view(*entry).starts_with("TMPDIR="))
                variables.emplace_back(*entry);
        }
        std::vector<char*> envp;
        for (auto& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(ends[1], STDOUT_FILENO);
            ::dup2(ends[1], STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        m_output = ends[0];
    }
    ~HostProgram()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_output);
    }

    pid_t pid() const { return m_pid; }
    const std::string& output() const { return m_text; }

    // Reads the output until it holds the words; false when the program ended or the limit
    // passed first.
    bool waitForOutput(const std::string& words, std::chrono::milliseconds limit)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (m_text.find(words) == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            pollfd ready { m_output, POLLIN, 0 };
            if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0)
                return false;
            char buffer[4096];
            auto count = ::read(m_output, buffer, sizeof buffer);
            if (count <= 0)
                return false;
            m_text.append(buffer, static_cast<size_t>(count));
        }
        return true;
    }

    // The output up to the program's end, and its wait status; nothing when it has not ended
    // within the limit. A child the program leaves behind may hold the output open: the program's
    // end, not the output's, is what is waited for.
    std::optional<int> finish(std::chrono::milliseconds limit)
    {
        int program = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
        auto deadline = std::chrono::steady_clock::now() + limit;
        bool ended = false;
        bool outputClosed = false;
        char buffer[4096];
        while (!ended && program >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                break;
            pollfd ready[2] = { { program, POLLIN, 0 }, { outputClosed ? -1 : m_output, POLLIN, 0 } };
            if (::poll(ready, 2, static_cast<int>(left)) < 0 && errno != EINTR)
                break;
            if (ready[1].revents != 0) {
                auto count = ::read(m_output, buffer, sizeof buffer);
                if (count > 0)
                    m_text.append(buffer, static_cast<size_t>(count));
                else
                    outputClosed = true;
            }
            ended = (ready[0].revents & POLLIN) != 0;
        }
        if (program >= 0)
            ::close(program);
        if (!ended)
            return std::nullopt;
        // What it wrote before it ended.
        for (pollfd ready { m_output, POLLIN, 0 }; !outputClosed && ::poll(&ready, 1, 0) == 1;) {
            auto count = ::read(m_output, buffer, sizeof buffer);
            if (count <= 0)
                break;
            m_text.append(buffer, static_cast<size_t>(count));
        }
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid { -1 };
    int m_output { -1 };
    std::string m_text;
};

// The children of a process, from /proc.
std::vector<pid_t> childrenOf(pid_t parent)
{
    std::vector<pid_t> children;
    for (auto& entry : fs::directory_iterator("/proc")) {
        auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // pid (comm) state ppid ...: the command may hold spaces and parentheses.
        auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        char state = 0;
        long ppid = 0;
        if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == parent)
            children.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return children;
}

// Whether the process ends within the limit: its descriptor becomes readable when it does.
bool endsWithin(int processDescriptor, std::chrono::milliseconds limit)
{
    pollfd ended { processDescriptor, POLLIN, 0 };
    return ::poll(&ended, 1, static_cast<int>(limit.count())) == 1;
}

class HostProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "host-program-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        temporary = pattern;
    }
    void TearDown() override { fs::remove_all(temporary); }

    std::vector<fs::path> runFolders() const
    {
        std::vector<fs::path> folders;
        for (auto& entry : fs::directory_iterator(temporary))
            folders.push_back(entry.path());
        return folders;
    }

    fs::path temporary;
};

TEST_F(HostProgramTest, ASpeedWrittenAsNoPersonWritesANumberGetsTheUsageAndStatusTwo)
{
    for (auto speed : { "1e1", "0x10", "1.5e1", "-5" }) {
        SCOPED_TRACE(speed);
        HostProgram host({ "--speed", speed }, temporary);
        auto status = host.finish(60s);
        ASSERT_TRUE(status) << "the host did not end within 60 s";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), 2);
        EXPECT_NE(host.output().find("--speed takes a number from 1 to 100"), std::string::npos) << host.output();
        EXPECT_NE(host.output().find("usage: host-app"), std::string::npos) << host.output();
    }
}

// Each signal while a road runs: the simulator ends in every case; a signal the host can catch
// also ends it with 128 + the signal's number and takes its run's folder away, while SIGKILL
// leaves the folder behind.
TEST_F(HostProgramTest, TheSimulatorEndsWithTheHostWhateverSignalEndsIt)
{
    struct Case {
        const char* name;
        int signal;
        bool caught;
    };
    const Case cases[] = {
        { "SIGINT", SIGINT, true },
        { "SIGTERM", SIGTERM, true },
        { "SIGHUP", SIGHUP, true },
        { "SIGKILL", SIGKILL, false },
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        HostProgram host({ "--road", "no-answer", "--speed", "1" }, temporary);
        ASSERT_TRUE(host.waitForOutput("the service simulator serves", 60s)) << host.output();
        auto children = childrenOf(host.pid());
        ASSERT_EQ(children.size(), 1u) << "the simulator, the host's one child";
        int simulator = static_cast<int>(::syscall(SYS_pidfd_open, children.front(), 0));
        ASSERT_GE(simulator, 0) << std::strerror(errno);
        ASSERT_EQ(runFolders().size(), 1u);

        ::kill(host.pid(), c.signal);
        auto status = host.finish(60s);
        EXPECT_TRUE(endsWithin(simulator, 30s)) << "the simulator outlived the host";
        ::close(simulator);
        ASSERT_TRUE(status) << "the host did not end within 60 s";
        if (c.caught) {
            ASSERT_TRUE(WIFEXITED(*status)) << host.output();
            EXPECT_EQ(WEXITSTATUS(*status), 128 + c.signal) << host.output();
            EXPECT_NE(host.output().find("interrupted; the service simulator has been stopped"), std::string::npos) << host.output();
            EXPECT_TRUE(runFolders().empty()) << "the run's folder is taken away";
        } else {
            ASSERT_TRUE(WIFSIGNALED(*status));
            EXPECT_EQ(WTERMSIG(*status), SIGKILL);
            EXPECT_EQ(runFolders().size(), 1u) << "nothing could take the run's folder away";
        }
        for (auto& folder : runFolders())
            fs::remove_all(folder);
    }
}

}

#endif
