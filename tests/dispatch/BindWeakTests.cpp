#include "KitTest.h"

#include "Platform/dispatch/BindWeak.h"
#include "Platform/dispatch/Timer.h"

#include <memory>
#include <string>
#include <vector>

using namespace platform::dispatch;
using namespace std::chrono_literals;

namespace {

// An owner as screens and managers are: held by someone else, it keeps its timer and binds the
// timer's work to itself weakly.
struct Owner : std::enable_shared_from_this<Owner> {
    explicit Owner(std::vector<std::string>& log)
        : log(log)
    {
    }
    ~Owner() { log.push_back("destroyed"); }

    void fire() { log.push_back("fired"); }
    void fireWith(int bound, const std::string& given) { log.push_back("fired " + std::to_string(bound) + " " + given); }
    // The owner's last holder lets go from inside the callback; the owner must outlive the call.
    void release()
    {
        holder->reset();
        log.push_back("released, still here: " + std::to_string(alive));
    }

    std::vector<std::string>& log;
    std::shared_ptr<Owner>* holder { nullptr };
    int alive { 1 };
    Timer timer;
};

class BindWeakTest : public testsupport::KitTest {
protected:
    std::vector<std::string> log;
};

}

TEST_F(BindWeakTest, RunsTheMemberWhileTheOwnerLivesAndNothingOnceItHasGone)
{
    auto owner = std::make_shared<Owner>(log);
    auto bound = bindWeak(owner, &Owner::fire);
    bound();
    EXPECT_EQ(log, (std::vector<std::string> { "fired" }));

    auto outlived = bindWeak(std::weak_ptr(owner), &Owner::fire);
    owner.reset();
    outlived();
    bound();
    EXPECT_EQ(log, (std::vector<std::string> { "fired", "destroyed" }));
}

TEST_F(BindWeakTest, BoundArgumentsComeBeforeTheCallsOwn)
{
    auto owner = std::make_shared<Owner>(log);
    std::function<void(const std::string&)> callback = bindWeak(owner, &Owner::fireWith, 7);
    callback("now");
    EXPECT_EQ(log, (std::vector<std::string> { "fired 7 now" }));
}

TEST_F(BindWeakTest, ATimerBoundToAnOwnerThatHasGoneDoesNothing)
{
    // The timer outlives its owner here (a queue or another object holds it): the owner's member
    // must not run on a destroyed object.
    auto owner = std::make_shared<Owner>(log);
    Timer timer;
    timer.start(3s, bindWeak(owner, &Owner::fire));
    advance(2s);
    owner.reset();
    advance(1min);
    EXPECT_EQ(log, (std::vector<std::string> { "destroyed" }));
}

TEST_F(BindWeakTest, AnOwnerReleasedFromInsideItsTimersCallbackFinishesTheCallThenGoes)
{
    // The owner's timer is its own member: releasing the owner destroys the timer whose callback
    // is running. The owner stays alive until the member returns, then goes with its timer.
    auto owner = std::make_shared<Owner>(log);
    owner->holder = &owner;
    owner->timer.startRepeating(1s, bindWeak(owner->weak_from_this(), &Owner::release));
    advance(1s);
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(log, (std::vector<std::string> { "released, still here: 1", "destroyed" }));
    advance(1min);
    EXPECT_EQ(log.size(), 2u) << "a repeating timer destroyed with its owner never fires again";
    EXPECT_EQ(mainQueue().pendingTimerCount(), 0u);
}
