#include "KitTest.h"

#include <chrono>
#include <string>
#include <stdexcept>

namespace testsupport {

namespace {
// What stopTest() throws; GoogleTest reports it with its text.
struct TestStopped : std::runtime_error {
    using std::runtime_error::runtime_error;
};
}

void stopTest(const std::string& why)
{
    ADD_FAILURE() << why;
    throw TestStopped("the test stopped: " + why);
}

void KitTest::SetUp()
{
    m_environment.emplace();
}

void KitTest::TearDown()
{
    m_environment.reset();
}

bool KitTest::runUntil(const std::function<bool()>& condition, platform::dispatch::Duration limit, std::source_location where)
{
    auto line = std::string(where.file_name()) + ":" + std::to_string(where.line()) + ": ";
    auto start = std::chrono::steady_clock::now();
    if (!platform::dispatch::mainQueue().runUntil(condition, limit))
        stopTest(line + "a condition did not hold in time");
    // The wait looks at its condition when something happens on the main queue, and once more
    // when its limit has passed: a condition that held only then changed without waking it.
    if (std::chrono::steady_clock::now() - start >= limit)
        stopTest(line + "a condition held only when the wait ran out: what changed it did not wake the main queue");
    return true;
}

}
