#pragma once

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Log.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

// Captures the system log while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<std::string> entries() const;
    bool contains(std::string_view fragment) const;
    void clear();

private:
    // Shared with the sink, which a thread may still be running when the capture ends (a late
    // line of a request that outlived its test lands here and is dropped with it).
    struct Entries {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Entries> m_entries = std::make_shared<Entries>();
    platform::foundation::LogSink m_previous;
};

// Code that keeps process-wide state (shared instances, caches) registers a reset here; every
// test fixture runs the resets when it ends, so no test sees another's leftovers.
void addResetHook(std::function<void()> hook);
void runResetHooks();

// The fixture for the kit's tests: the test's thread is the main thread, time is a manual clock,
// the user's data folder is a fresh temporary folder, the time zone is fixed and the log is
// captured.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    platform::dispatch::ManualClock& clock() { return *m_clock; }
    void advance(platform::dispatch::Duration by) { m_clock->advance(by); }
    void advanceSeconds(double s) { m_clock->advance(platform::dispatch::seconds(s)); }
    // Turns the main queue until the condition holds (for real I/O); fails the test on time-out.
    bool runUntil(const std::function<bool()>& condition, platform::dispatch::Duration limit = std::chrono::seconds(10));

    const std::filesystem::path& dataDirectory() const { return m_dataDirectory; }
    LogCapture& log() { return *m_log; }

private:
    std::shared_ptr<platform::dispatch::ManualClock> m_clock;
    std::filesystem::path m_dataDirectory;
    std::unique_ptr<LogCapture> m_log;
};

}
