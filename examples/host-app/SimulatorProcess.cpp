/*
 * Runs the service simulator as a child in its own process group on a loopback port, then reads
 * the child's standard output until it reports the address it serves. The group id is kept in a
 * static so that killRunningGroup can end the group from a signal handler. stop() ends the group,
 * reaps the child and closes the output pipe, and the destructor calls stop().
 */
#include "SimulatorProcess.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <stdexcept>
#include <string_view>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The group to end from a signal handler; 0 while none runs.
volatile sig_atomic_t runningGroup = 0;

}

SimulatorProcess::~SimulatorProcess()
{
    stop();
}

std::string SimulatorProcess::rootUrl() const
{
    // Built from the reported port, without the path that m_baseUrl may carry.
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void SimulatorProcess::killRunningGroup()
{
    // A negative pid sends SIGTERM to the whole group, which includes any processes the simulator
    // started in it.
    if (runningGroup > 0)
        ::kill(-static_cast<pid_t>(runningGroup), SIGTERM);
}

void SimulatorProcess::start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::vector<std::pair<std::string, std::string>>& environment, std::chrono::milliseconds reportLimit)
{
    if (!std::filesystem::exists(program))
        throw std::runtime_error("the service simulator is not at " + program.string());
    // Both ends are close-on-exec; the copy that dup2 makes on the child's stdout does not carry
    // the flag, so only that copy survives execve.
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("no pipe for the service simulator: ") + std::strerror(errno));

    // The port comes from the report parsed below, not from these arguments.
    std::vector<std::string> words { program.string(), "--address", "127.0.0.1", "--port", "0" };
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    // The host's environment with the given variables in place of any of the same name; made
    // before the fork, as the child may only exec.
    std::vector<std::string> variables;
    // Example: given PATH=/x, the host's PATH entry is dropped and PATH=/x appended, while the
    // other host entries keep their order.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view variable = *entry;
        auto name = variable.substr(0, variable.find('='));
        if (std::none_of(environment.begin(), environment.end(), [&](auto& given) { return given.first == name; }))
            variables.emplace_back(variable);
    }
    for (auto& [name, value] : environment)
        variables.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error(std::string("cannot start the service simulator: ") + std::strerror(errno));
    // The child makes its own group and asks for SIGTERM when its parent dies.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent id differs from the saved one only if the host ended before prctl took
        // effect; the child then exits instead of running unwatched.
        if (::getppid() != parent)
            ::_exit(1);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    // setpgid runs in both processes, so the group exists whichever process runs first; its id
    // equals the child's pid.
    m_pid = pid;
    runningGroup = pid;
    ::close(pipeEnds[1]);
    // With the parent's write end closed, read() returns 0 once the child's copy is closed as
    // well.
    m_output = pipeEnds[0];

    // "service-sim: serving http://127.0.0.1:<port>/api/v1"
    static const std::regex serving(R"(service-sim: serving (http://127\.0\.0\.1:(\d+)\S*))");
    std::string received;
    auto deadline = std::chrono::steady_clock::now() + reportLimit;
    for (;;) {
        std::smatch match;
        // A match counts only once the newline after it has arrived, so an address split across
        // two reads is not taken half-read.
        if (std::regex_search(received, match, serving) && received.find('\n', match.position(0)) != std::string::npos) {
            m_baseUrl = match[1];
            m_port = static_cast<unsigned short>(std::stoi(match[2]));
            return;
        }
        // The time left shrinks with each read. A deadline already passed, a poll timeout or a
        // poll error stops the child and throws.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd ready { m_output, POLLIN, 0 };
        if (left <= 0 || ::poll(&ready, 1, static_cast<int>(left)) <= 0) {
            stop();
            throw std::runtime_error("the service simulator did not report its address in time");
        }
        char buffer[512];
        auto count = ::read(m_output, buffer, sizeof buffer);
        // A read of 0 means every write end is closed: the simulator exited or closed its output
        // before it reported.
        if (count <= 0) {
            stop();
            throw std::runtime_error("the service simulator ended before it served (is the port free? see its messages above)");
        }
        received.append(buffer, static_cast<size_t>(count));
    }
}

void SimulatorProcess::stop()
{
    // Each step resets what it handled, so a second call, such as the destructor's after a failed
    // start, does nothing.
    if (m_pid > 0) {
        ::kill(-m_pid, SIGTERM);
        int status = 0;
        // A simulator that does not end within two seconds is killed.
        for (int round = 0; round < 200; ++round) {
            // Polls every 10 ms for up to 200 rounds, about two seconds; at the last round the
            // group gets SIGKILL and a blocking waitpid reaps the child.
            if (::waitpid(m_pid, &status, WNOHANG) != 0)
                break;
            if (round == 199) {
                ::kill(-m_pid, SIGKILL);
                ::waitpid(m_pid, &status, 0);
            }
            ::usleep(10'000);
        }
        // Cleared so the signal handler no longer signals a group that has ended.
        runningGroup = 0;
        m_pid = -1;
    }
    if (m_output >= 0) {
        ::close(m_output);
        m_output = -1;
    }
}
