#pragma once

#include "LogCapture.h"

#include "Platform/dispatch/Clock.h"

#include <filesystem>
#include <memory>

namespace testsupport {

// The scope of one test (as Chromium's TaskEnvironment). While it lives, the thread that made it
// is the main thread, time is a manual clock, the user's data folder is a fresh temporary folder,
// the time zone is fixed, the keychain keeps its items in a file of that folder and the system log
// is captured. Every shared instance and setting is put
// back to where it started when it begins and when it ends (each registers its own reset, see
// platform::dispatch::SharedInstance); at the end the main queue also drops what is left, the
// clock is real again and the folder goes.
class TestEnvironment {
public:
    TestEnvironment();
    ~TestEnvironment();
    TestEnvironment(const TestEnvironment&) = delete;
    TestEnvironment& operator=(const TestEnvironment&) = delete;

    platform::dispatch::ManualClock& clock() { return *m_clock; }
    const std::filesystem::path& dataDirectory() const { return m_dataDirectory; }
    LogCapture& log() { return *m_log; }

private:
    std::shared_ptr<platform::dispatch::ManualClock> m_clock;
    std::filesystem::path m_dataDirectory;
    std::unique_ptr<LogCapture> m_log;
};

}
