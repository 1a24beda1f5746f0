#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

// The service simulator as a child process of the host, in a process group of its own, serving on
// a free loopback port. Stopping it (or destroying this object) ends the whole group; a host that
// dies without stopping it takes it along (the child asks to be ended with its parent).
class SimulatorProcess {
public:
    SimulatorProcess() = default;
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // Starts the program with these extra arguments, and these variables added to its environment
    // (secrets: the command line is there for every user to read), and waits until it reports its
    // address. Throws std::runtime_error when it cannot be started or does not report in time.
    void start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
        const std::vector<std::pair<std::string, std::string>>& environment = {},
        std::chrono::milliseconds reportLimit = std::chrono::seconds(10));
    void stop();

    bool isRunning() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    unsigned short port() const { return m_port; }
    // "http://127.0.0.1:<port>/api/v1", as the program reports it.
    const std::string& baseUrl() const { return m_baseUrl; }
    // "http://127.0.0.1:<port>".
    std::string rootUrl() const;

    // For a signal handler: ends the group of the running simulator (async-signal-safe).
    static void killRunningGroup();

private:
    pid_t m_pid { -1 };
    int m_output { -1 };
    unsigned short m_port { 0 };
    std::string m_baseUrl;
};
