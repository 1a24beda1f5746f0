#include "KitTest.h"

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

bool KitTest::runUntil(const std::function<bool()>& condition, platform::dispatch::Duration limit)
{
    if (!platform::dispatch::mainQueue().runUntil(condition, limit))
        stopTest("a condition did not hold in time");
    return true;
}

}
