/*
 * Tests the main queue and its timers, first against the manual clock that the fixture drives with
 * advance(), then against real and scaled clocks, and last from the host's side. There the queue
 * either runs its own loop with run() and quit(), or hands out a descriptor that becomes readable
 * when work is due. after() and async() post to the main queue, and Timer objects drop their
 * pending work when stopped, restarted or destroyed, which pendingTimerCount() checks. Worker
 * queues, OnceCallback and once() are tested where they meet the main queue. HostLoopTest binds,
 * resets and gives the queue a real clock in SetUp and resets it again in TearDown, so each of its
 * tests starts with nothing pending.
 */
#include "KitTest.h"

#include "Platform/dispatch/Queue.h"
#include "Platform/dispatch/ScaledClock.h"
#include "Platform/dispatch/Timer.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

using namespace platform::dispatch;
using namespace std::chrono_literals;

class ManualClockTest : public testsupport::KitTest {
protected:
    std::vector<std::string> ran;
    Duration start {};
    // Copies `what` into the callback so the string outlives the call that made it; each run
    // appends it to `ran`.
    auto record(std::string what) { return [this, what] { ran.push_back(what); }; }
};

TEST_F(ManualClockTest, TimersFireInTimeOrderNotSchedulingOrder)
{
    // Scheduled out of time order; the two timers due at 2s keep the order they were scheduled in.
    after(3s, record("3s"));
    after(1s, record("1s"));
    after(2s, record("2s-a"));
    after(2s, record("2s-b"));
    // 2500 ms runs the 1s timer and both 2s timers but stops short of the 3s one, which the next
    // 500 ms reaches.
    advance(2500ms);
    EXPECT_EQ(ran, (std::vector<std::string> { "1s", "2s-a", "2s-b" }));
    advance(500ms);
    EXPECT_EQ(ran.back(), "3s");
}

TEST_F(ManualClockTest, NothingFiresBeforeItsTime)
{
    after(45s, record("timeout"));
    // A timer fires exactly when the clock reaches its due time: 44999 ms runs nothing, and the
    // next 1 ms runs it.
    advance(44999ms);
    EXPECT_TRUE(ran.empty());
    advance(1ms);
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(ManualClockTest, WorkScheduledByRunningWorkRunsWithinTheSameAdvance)
{
    // The inner timer is timed from when the outer callback runs at 1s, so it falls at 2s. Async
    // work posted from a timer runs before that later timer, and all of it happens inside the one
    // advance.
    after(1s, [this] {
        ran.push_back("outer");
        after(1s, [this] {
            ran.push_back("inner at " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(clock().now().time_since_epoch() - start).count()));
        });
        async(record("async from timer"));
    });
    // Taken after scheduling but before any advance, so it is still the time at which the schedule
    // was made.
    start = clock().now().time_since_epoch();
    advance(5s);
    EXPECT_EQ(ran, (std::vector<std::string> { "outer", "async from timer", "inner at 2" }));
}

TEST_F(ManualClockTest, CancelledTimersNeverFire)
{
    auto timer = Timer::createSingleShot(10s, record("cancelled"));
    auto repeating = Timer::createRepeating(1s, record("tick"));
    // The repeating timer ticks at 1s and 2s and is stopped at 2.5s, which gives two ticks; the
    // 10s timer is stopped before it can fire.
    after(2500ms, [&] { repeating->stop(); });
    timer->stop();
    EXPECT_FALSE(timer->isActive());
    advance(1min);
    EXPECT_EQ(ran, (std::vector<std::string> { "tick", "tick" }));
    EXPECT_EQ(mainQueue().pendingTimerCount(), 0u);
}

TEST_F(ManualClockTest, OneShotTimerIsInactiveAfterFiringAndRepeatingStaysActive)
{
    auto once = Timer::createSingleShot(1s, record("once"));
    auto repeating = Timer::createRepeating(1s, record("again"));
    advance(3s);
    EXPECT_FALSE(once->isActive());
    EXPECT_TRUE(repeating->isActive());
    EXPECT_EQ(std::count(ran.begin(), ran.end(), "again"), 3);
    // Without this stop the repeating timer stays active, as the check above shows.
    repeating->stop();
}

TEST_F(ManualClockTest, TimerMayStopItselfFromItsOwnCallback)
{
    std::shared_ptr<Timer> timer;
    int ticks = 0;
    // Stopping from inside its own callback on the second tick ends the repeats, so ten seconds
    // give two ticks.
    timer = Timer::createRepeating(1s, [&] {
        if (++ticks == 2)
            timer->stop();
    });
    advance(10s);
    EXPECT_EQ(ticks, 2);
}

TEST_F(ManualClockTest, ATimerDiesWithItsOwner)
{
    // What a screen does: its delayed steps are members, so they go when it goes.
    struct Screen {
        Timer step;
        Timer ticker;
    };
    auto screen = std::make_unique<Screen>();
    // The 3s step and the 1s ticker are members: one tick runs before the Screen is destroyed at
    // 1s, and nothing runs after.
    screen->step.start(3s, record("step"));
    screen->ticker.startRepeating(1s, record("tick"));
    advance(1s);
    screen.reset();
    advance(1min);
    EXPECT_EQ(ran, (std::vector<std::string> { "tick" }));
    EXPECT_EQ(mainQueue().pendingTimerCount(), 0u);
}

TEST_F(ManualClockTest, ATimerMayBeDestroyedFromItsOwnCallback)
{
    auto payload = std::make_shared<int>(7);
    std::weak_ptr<int> watched = payload;
    std::unique_ptr<Timer> timer;
    int seen = 0;
    // Once payload is reset below, the callback holds the only copy. The timer is destroyed at its
    // first tick, yet the read after reset() still sees 7, and the int is released only after the
    // callback returns.
    timer = Timer::createRepeating(1s, [&, payload] {
        timer.reset();
        seen = *payload; // the callback's captures live until it returns
    });
    payload.reset();
    advance(5s);
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(watched.expired());
}

TEST_F(ManualClockTest, RestartingATimerReplacesItsSchedule)
{
    Timer timer;
    // Restarting at 5s discards the first schedule: nothing has run at 14s, "second" runs at 15s,
    // and the one-shot timer is then inactive.
    timer.start(10s, record("first"));
    advance(5s);
    timer.start(10s, record("second"));
    advance(9s);
    EXPECT_TRUE(ran.empty());
    advance(1s);
    EXPECT_EQ(ran, (std::vector<std::string> { "second" }));
    EXPECT_FALSE(timer.isActive());
}

TEST_F(ManualClockTest, ZeroDelayRunsOnTheNextTurn)
{
    // Even a zero delay waits for the queue to be turned; runPending runs the work without moving
    // the clock.
    after(0s, record("next turn"));
    EXPECT_TRUE(ran.empty());
    mainQueue().runPending();
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(ManualClockTest, WallTimeMovesWithTheClock)
{
    auto before = now();
    advance(90s);
    EXPECT_EQ(now() - before, std::chrono::seconds(90));
    // setWallNow sets wall time on its own, apart from advance().
    clock().setWallNow(ManualClock::defaultWallStart());
    EXPECT_EQ(now(), ManualClock::defaultWallStart());
}

TEST_F(ManualClockTest, BackgroundWorkJoinsTheMainQueue)
{
    std::atomic<bool> ranOnMain { false };
    std::atomic<bool> ranOffMain { false };
    // The cloud queue runs off the main thread; what it posts with async() runs on the main thread
    // while runUntil turns the queue.
    Queue::cloud().async([&] {
        ranOffMain = !mainQueue().isMainThread();
        async([&] { ranOnMain = mainQueue().isMainThread(); });
    });
    EXPECT_TRUE(runUntil([&] { return ranOnMain.load(); }));
    EXPECT_TRUE(ranOffMain);
}

TEST_F(ManualClockTest, AsyncWorkKeepsOrderAcrossThreads)
{
    std::vector<int> order;
    Queue worker("worker");
    // Each worker task posts to the main queue. drain() waits until the worker has run all 100,
    // then one runPending runs their posts, which must keep the order they were posted in.
    for (int i = 0; i < 100; ++i)
        worker.async([&order, i] { async([&order, i] { order.push_back(i); }); });
    worker.drain();
    mainQueue().runPending();
    ASSERT_EQ(order.size(), 100u);
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

TEST_F(ManualClockTest, RunUntilGivesUpAfterItsLimit)
{
    // With a condition that never holds, runUntil returns false once 20 ms have passed.
    EXPECT_FALSE(mainQueue().runUntil([] { return false; }, 20ms));
}

TEST_F(ManualClockTest, AnIdleRunUntilLooksAtItsConditionOnlyWhenItBeginsAndEnds)
{
    // Nothing happens during the wait (no work, no timer, no wake): the queue sleeps, and looks at
    // the condition when the wait begins and when its limit has passed, not in between.
    int looks = 0;
    EXPECT_FALSE(mainQueue().runUntil([&] {
        ++looks;
        return false;
    },
        300ms));
    EXPECT_EQ(looks, 2);
}

TEST(ScaledClock, ATimerWakesAWaitWhenItsTimeComesOnTheFastClock)
{
    // A minute on a clock a thousand times faster is 60 ms: the queue sleeps that long, not a
    // minute, and nothing else wakes it.
    auto& queue = mainQueue();
    // Binding and resetting make this thread's queue a clean main queue before the scaled clock is
    // installed.
    queue.bindToCurrentThread();
    queue.reset();
    queue.setClock(std::make_shared<ScaledClock>(1000));
    bool fired = false;
    after(60s, [&] { fired = true; });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(queue.runUntil([&] { return fired; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "the timer woke the wait, not the wait's limit";
    // Clears the queue and returns it to the real clock, so neither the pending state nor the fast
    // clock carries into other tests.
    queue.reset();
    queue.setClock(std::make_shared<RealClock>());
}

TEST(OnceCallback, RunsOnceAndReleasesWhatItCapturedAsItRuns)
{
    auto captured = std::make_shared<int>(41);
    std::weak_ptr<int> watch = captured;
    // After `captured` is moved into the lambda the capture holds the only shared_ptr, so its
    // expiry after the call shows the callback releases its captures when it runs.
    OnceCallback<int(int)> callback = [captured = std::move(captured)](int by) { return *captured + by; };
    ASSERT_TRUE(callback);
    auto moved = std::move(callback);
    EXPECT_FALSE(callback) << "a moved-from callback is empty";
    // The call needs an rvalue; 41 + 1 gives 42.
    EXPECT_EQ(std::move(moved)(1), 42);
    EXPECT_FALSE(moved) << "a callback that ran is empty";
    EXPECT_TRUE(watch.expired()) << "what it captured went when it ran";
}

TEST(OnceCallback, AnEmptyCallableMakesAnEmptyCallback)
{
    // An empty std::function, a null function pointer and nullptr all make an empty callback; only
    // a callable with a target makes a non-empty one.
    EXPECT_FALSE(OnceCallback<void()>(std::function<void()>()));
    EXPECT_FALSE(OnceCallback<void()>(static_cast<void (*)()>(nullptr)));
    EXPECT_FALSE(OnceCallback<void()>(nullptr));
    EXPECT_TRUE(OnceCallback<void()>(std::function<void()>([] { })));
}

TEST_F(ManualClockTest, WorkHandedToTheMainQueueDiesThere)
{
    // A task holding a move-only value travels whole: nothing is copied, and what it holds is
    // released on the main thread after it ran.
    struct Witness {
        std::atomic<bool>& diedOnMain;
        ~Witness() { diedOnMain = mainQueue().isMainThread(); }
    };
    std::atomic<bool> diedOnMain { false };
    Queue worker("worker");
    worker.async([&] {
        // The lambda owns a unique_ptr, so it can only be moved; the Witness records whether its
        // destructor ran on the main thread.
        async([witness = std::make_unique<Witness>(diedOnMain)] { });
    });
    worker.drain();
    // drain() ensures the worker has posted before the main queue is turned.
    mainQueue().runPending();
    EXPECT_TRUE(diedOnMain);
}

TEST(RealClock, TimersFireAsRealTimePasses)
{
    auto& queue = mainQueue();
    queue.bindToCurrentThread();
    queue.setClock(std::make_shared<RealClock>());
    bool fired = false;
    // Five real milliseconds, with five seconds allowed for them.
    after(5ms, [&] { fired = true; });
    EXPECT_TRUE(queue.runUntil([&] { return fired; }, 5s));
}

// The host's side of the main queue: run() until quit(), or its descriptor in the host's own loop.
class HostLoopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mainQueue().bindToCurrentThread();
        mainQueue().reset();
        mainQueue().setClock(std::make_shared<RealClock>());
        // Runs whatever is already ready, so the descriptor starts out unreadable.
        mainQueue().runReady();
    }
    void TearDown() override { mainQueue().reset(); }

    // Whether the queue's descriptor becomes readable within the time.
    static bool readable(std::chrono::milliseconds within = 0ms)
    {
        pollfd queue { mainQueue().fileDescriptor(), POLLIN, 0 };
        // A zero timeout polls once without waiting; poll returns 1 when the single descriptor has
        // an event.
        return ::poll(&queue, 1, static_cast<int>(within.count())) == 1;
    }
};

TEST_F(HostLoopTest, RunTurnsTheQueueUntilQuit)
{
    std::vector<std::string> ran;
    async([&] {
        ran.push_back("first");
        async([&] { ran.push_back("posted by work"); });
        after(1ms, [&] {
            ran.push_back("timer");
            // quit() comes from another thread once the timer has run; everything posted before
            // that reached run() in order.
            std::thread([] { mainQueue().quit(); }).detach();
        });
    });
    mainQueue().run();
    EXPECT_EQ(ran, (std::vector<std::string> { "first", "posted by work", "timer" }));
}

TEST_F(HostLoopTest, TheDescriptorIsReadableWhileWorkIsDue)
{
    EXPECT_FALSE(readable()) << "nothing is due";

    bool ran = false;
    // Work posted from another thread makes the descriptor readable until the next runReady.
    std::thread([&] { async([&] { ran = true; }); }).join();
    EXPECT_TRUE(readable()) << "posted work";
    mainQueue().runReady();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(readable()) << "after the turn";

    bool fired = false;
    // The timer is not yet due at the first runReady; the descriptor turns readable by itself once
    // 20 ms have passed, with up to five seconds allowed.
    after(20ms, [&] { fired = true; });
    mainQueue().runReady();
    EXPECT_FALSE(fired);
    ASSERT_TRUE(readable(5000ms)) << "the timer's time came";
    mainQueue().runReady();
    EXPECT_TRUE(fired);
    EXPECT_FALSE(readable());

    // wake() makes the descriptor readable until the next turn, even with nothing due.
    mainQueue().wake();
    EXPECT_TRUE(readable()) << "a wake asks the host's loop to turn the queue";
    mainQueue().runReady();
    EXPECT_FALSE(readable());
}

TEST_F(HostLoopTest, WorkTheMainThreadPostsOutsideATurnReachesTheHostsLoop)
{
    // Posted before the host's loop has the descriptor, and while it has it.
    bool early = false;
    // Posted by the main thread itself before any turn; the descriptor must still report it.
    async([&] { early = true; });
    EXPECT_TRUE(readable()) << "handing the descriptor out";
    mainQueue().runReady();
    EXPECT_TRUE(early);
    EXPECT_FALSE(readable());

    bool late = false;
    async([&] { late = true; });
    EXPECT_TRUE(readable());
    mainQueue().runReady();
    EXPECT_TRUE(late);
    EXPECT_FALSE(readable());
}

TEST_F(HostLoopTest, WatchedDescriptorsAreWorkForTheQueue)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::vector<std::uint32_t> seen;
    // The handler receives the epoll event mask; reading the byte empties the pipe, so the queue's
    // descriptor stops being readable.
    mainQueue().watch(ends[0], EPOLLIN, [&](std::uint32_t events) {
        seen.push_back(events);
        char byte;
        [[maybe_unused]] auto got = ::read(ends[0], &byte, 1);
    });
    EXPECT_FALSE(readable());
    ASSERT_EQ(::write(ends[1], "x", 1), 1);
    EXPECT_TRUE(readable());
    mainQueue().runReady();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_TRUE(seen[0] & EPOLLIN);
    EXPECT_FALSE(readable()) << "the handler read what was there";

    // After unwatch, data in the pipe no longer makes the queue's descriptor readable.
    mainQueue().unwatch(ends[0]);
    ASSERT_EQ(::write(ends[1], "y", 1), 1);
    EXPECT_FALSE(readable()) << "no longer watched";
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST_F(HostLoopTest, RunUntilLooksAgainWhenWoken)
{
    // State that another thread changes without posting work: its wake() makes the wait look again.
    std::atomic<bool> done { false };
    std::thread other([&] {
        done = true;
        // done is set before wake(), so the look that wake() causes sees it true.
        mainQueue().wake();
    });
    EXPECT_TRUE(mainQueue().runUntil([&] { return done.load(); }, 10s));
    other.join();
}

TEST_F(HostLoopTest, WorkPostedFromAnotherThreadWakesAnIdleRun)
{
    // A producer posts at uneven short intervals while run() turns the queue, so that posts land
    // at every point of a turn, its start included. run() has no re-check: a post whose wake-up
    // was lost would stay queued for good, and the producer's bounded wait for it fails. A pipe
    // the queue watches (not the queue's own signal) ends the run either way.
    int ends[2];
    // The pipe ends run(): the producer writes to it only after its bounded wait, and the handler
    // reads the byte and quits.
    ASSERT_EQ(::pipe(ends), 0);
    mainQueue().watch(ends[0], EPOLLIN, [&](std::uint32_t) {
        char byte;
        [[maybe_unused]] auto got = ::read(ends[0], &byte, 1);
        mainQueue().quit();
    });
    // Enough posts that some land at each point of a turn.
    constexpr unsigned posts = 20000;
    std::mutex mutex;
    std::condition_variable ranOne;
    unsigned ran = 0;
    unsigned ranInTime = 0;
    std::thread producer([&] {
        std::uint32_t jitter = 12345;
        std::atomic<std::uint32_t> spun { 0 };
        for (unsigned i = 0; i < posts; ++i) {
            async([&] {
                std::lock_guard lock(mutex);
                ++ran;
                ranOne.notify_one();
            });
            // A linear congruential step: its top twelve bits (jitter >> 20, 0 to 4095) set how
            // many spins pass before the next post, so the intervals vary.
            jitter = jitter * 1664525u + 1013904223u;
            for (std::uint32_t spin = 0; spin < (jitter >> 20); ++spin)
                spun.fetch_add(1, std::memory_order_relaxed);
        }
        {
            std::unique_lock lock(mutex);
            // Waits at most ten seconds for every post to run; ranInTime records how many had run
            // by then, and the last check compares it with posts.
            ranOne.wait_for(lock, 10s, [&] { return ran == posts; });
            ranInTime = ran;
        }
        [[maybe_unused]] auto written = ::write(ends[1], "x", 1);
    });
    mainQueue().run();
    producer.join();
    mainQueue().unwatch(ends[0]);
    ::close(ends[0]);
    ::close(ends[1]);
    EXPECT_EQ(ranInTime, posts) << "posted tasks left waiting for a wake-up";
}

TEST(Once, RunsOnceAcrossThreads)
{
    // Eight threads race on one flag, and the callable runs once.
    static OnceFlag flag;
    std::atomic<int> runs { 0 };
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] { once(flag, [&] { ++runs; }); });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(runs, 1);
}

// A queue with a tick runs it again and again on its own thread, also while work keeps arriving.
TEST(QueueTick, RunsOnTheQueuesOwnThreadEvenWhileWorkKeepsComing)
{
    std::mutex mutex;
    std::condition_variable changed;
    int ticks = 0;
    std::set<std::thread::id> tickThreads;
    std::set<std::thread::id> taskThreads;
    std::atomic<bool> stop { false };
    {
        // Besides the 1ms argument, the queue takes this callable as its tick; it counts ticks
        // under the mutex and records the thread each ran on.
        Queue queue("ticking", 1ms, [&] {
            std::lock_guard lock(mutex);
            ++ticks;
            tickThreads.insert(std::this_thread::get_id());
            changed.notify_all();
        });
        // Work that posts more work until three ticks have run: the queue is never idle.
        std::function<void()> busy = [&] {
            {
                std::lock_guard lock(mutex);
                taskThreads.insert(std::this_thread::get_id());
                if (ticks >= 3 || stop)
                    return;
            }
            // Re-posts itself, so work keeps arriving until three ticks have run or stop is set.
            queue.async(busy);
        };
        queue.async(busy);
        bool ticked = false;
        {
            std::unique_lock lock(mutex);
            ticked = changed.wait_for(lock, 60s, [&] { return ticks >= 3; });
        }
        // Setting stop ends busy's chain of re-posts, which lets drain() return.
        stop = true;
        queue.drain();
        ASSERT_TRUE(ticked) << "the tick never ran while work kept coming";
    }
    // The sets are read only after the block has destroyed the queue, so nothing writes to them
    // meanwhile; ticks and tasks must share one thread.
    EXPECT_EQ(tickThreads.size(), 1u);
    EXPECT_EQ(tickThreads, taskThreads);
}
