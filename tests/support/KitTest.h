#pragma once

#include "LogCapture.h"
#include "TestEnvironment.h"

#include "Platform/dispatch/MainQueue.h"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

namespace testsupport {

// Stops the running test: records the failure and unwinds out of the test body (GoogleTest
// reports the exception and runs the fixture's TearDown). For helpers that wait or fetch on the
// test's behalf and cannot return to it empty-handed.
[[noreturn]] void stopTest(const std::string& why);

// The fixture for the kit's tests: one TestEnvironment per test.
class KitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    platform::dispatch::ManualClock& clock() { return m_environment->clock(); }
    void advance(platform::dispatch::Duration by) { clock().advance(by); }
    void advanceSeconds(double s) { clock().advance(platform::dispatch::seconds(s)); }
    // Turns the main queue until the condition holds (for real I/O). A condition that does not
    // hold in time stops the test, and so does one that held only when the limit ran out (what
    // changed it did not wake the queue). The limit is generous: a passing test never waits it out, and a
    // busy machine (the simulator's threads and the kit sharing one core with other work) can take
    // seconds over an answer that is usually there in milliseconds.
    // The failure names the line of the wait.
    bool runUntil(const std::function<bool()>& condition, platform::dispatch::Duration limit = std::chrono::seconds(60),
        std::source_location where = std::source_location::current());

    const std::filesystem::path& dataDirectory() const { return m_environment->dataDirectory(); }
    LogCapture& log() { return m_environment->log(); }

private:
    std::optional<TestEnvironment> m_environment;
};

}
