/*
 * Drives a reachability monitor through simulated network paths and checks which answers it
 * reports, and on which queue. Each path change sets the device configuration, tells Reachability
 * the configuration changed, then drains Reachability's queue so every callback has run before the
 * test looks. Callbacks append to a list under a mutex and note whether each ran on Reachability's
 * own queue.
 */
#include "KitTest.h"

#include "Platform/device/Device.h"
#include "Platform/net/Reachability.h"

#include <mutex>

namespace {

using platform::device::NetworkPath;
using platform::net::Reachability;

class ReachabilityTest : public testsupport::KitTest {
protected:
    void TearDown() override
    {
        // Stopping first and draining second means no callback that captured this fixture is left
        // queued when the monitor and fixture go away.
        if (monitor)
            monitor->stopNotifier();
        Reachability::queue().drain();
        monitor.reset();
        KitTest::TearDown();
    }

    void start(std::string host)
    {
        monitor = Reachability::reachabilityWithHostname(std::move(host));
        monitor->onReachable = [this](Reachability&) { record("reachable"); };
        monitor->onUnreachable = [this](Reachability&) { record("unreachable"); };
        monitor->startNotifier();
        // Draining here makes the first answer, for the start state, already recorded when start
        // returns.
        Reachability::queue().drain();
    }

    void switchTo(NetworkPath path)
    {
        platform::device::configure([&](auto& configuration) { configuration.networkPath = path; });
        Reachability::networkConfigurationChanged();
        Reachability::queue().drain();
    }

    void record(std::string what)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(what));
        // A single callback off the queue turns this false for good, because the flag is only ever
        // AND-ed.
        onOwnQueue = onOwnQueue && Reachability::queue().isCurrent();
    }

    std::vector<std::string> recorded()
    {
        std::lock_guard lock(mutex);
        return calls;
    }

    std::shared_ptr<Reachability> monitor;
    std::mutex mutex;
    std::vector<std::string> calls;
    bool onOwnQueue { true };
};

TEST_F(ReachabilityTest, ReportsTheFirstAnswerAndEachChangeOnItsOwnQueue)
{
    // A monitor that was never started answers false to every question, whatever the path.
    auto notStarted = Reachability::reachabilityWithHostname("127.0.0.1");
    EXPECT_FALSE(notStarted->isReachable());
    EXPECT_FALSE(notStarted->isReachableViaWiFi());

    start("127.0.0.1");
    EXPECT_TRUE(monitor->isReachableViaWiFi());
    EXPECT_FALSE(monitor->isReachableViaWWAN());

    // The trace is start gives "reachable"; WiFi is the same path, so nothing; Cellular gives
    // "reachable"; None gives "unreachable"; None again, nothing; WiFi gives "reachable". That
    // makes the four entries expected below.
    switchTo(NetworkPath::WiFi);
    switchTo(NetworkPath::Cellular);
    EXPECT_FALSE(monitor->isReachableViaWiFi());
    EXPECT_TRUE(monitor->isReachableViaWWAN());

    switchTo(NetworkPath::None);
    EXPECT_FALSE(monitor->isReachable());
    switchTo(NetworkPath::None);
    switchTo(NetworkPath::WiFi);

    EXPECT_EQ(recorded(), (std::vector<std::string> { "reachable", "reachable", "unreachable", "reachable" }));
    EXPECT_TRUE(onOwnQueue);
}

TEST_F(ReachabilityTest, HostWithoutANameIsNeverReachable)
{
    start("");
    EXPECT_FALSE(monitor->isReachable());
    EXPECT_EQ(recorded(), std::vector<std::string> { "unreachable" });
}

TEST_F(ReachabilityTest, StoppedMonitorReportsNothing)
{
    start("localhost");
    monitor->stopNotifier();
    // After stopNotifier the change to None adds nothing, so only the start's answer is left.
    switchTo(NetworkPath::None);
    EXPECT_EQ(recorded(), std::vector<std::string> { "reachable" });
}

}
