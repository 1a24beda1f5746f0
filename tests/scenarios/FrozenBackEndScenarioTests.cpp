// A visit whose back end stops answering for a while and then comes back: the patient is told
// that the visit reconnects, and learns of a doctor's end sent meanwhile.

#include "KitRoadTest.h"

#include "Classes/Models/ZMTransaction.h"
#include "Platform/ui/Alert.h"
#include "Platform/interface/StatusBarOverlay.h"
#include "Platform/ui/Driver.h"
#include "Platform/video/Session.h"
#include "Platform/video/Subscriber.h"
#include "realtime/RealtimeService.h"
#include "realtime/ScriptedDoctor.h"
#include "video/VideoService.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

namespace kittest {
namespace {

using namespace platform::ui;
using namespace std::chrono_literals;

// Holds the simulator's server thread until released: REST, realtime and video all stop
// answering, their sockets stay open, and whatever the server was asked to do meanwhile runs
// once it goes on.
class BackEndHold {
public:
    explicit BackEndHold(servicesim::ServiceSimulator& simulator)
    {
        simulator.runAfter(0ms, [state = m_state] {
            std::unique_lock lock(state->mutex);
            state->holding = true;
            // The simulator notes its activity only once this step ends: a wait for the hold
            // looks again now.
            platform::dispatch::mainQueue().wake();
            state->wake.wait(lock, [&] { return state->released; });
        });
    }
    ~BackEndHold() { release(); }
    BackEndHold(const BackEndHold&) = delete;
    BackEndHold& operator=(const BackEndHold&) = delete;

    bool isHolding() const
    {
        std::lock_guard lock(m_state->mutex);
        return m_state->holding;
    }
    void release()
    {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->wake.notify_all();
    }

private:
    struct State {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool holding { false };
        bool released { false };
    };
    std::shared_ptr<State> m_state { std::make_shared<State>() };
};

struct FreezeCase {
    const char* name;
    // The realtime service loses the patient's connection as the back end freezes: the kit
    // reconnects once it answers again, after the doctor's end went out.
    bool realtimeConnectionLost;
};

void PrintTo(const FreezeCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrozenBackEndScenario : public KitRoadTest, public ::testing::WithParamInterface<FreezeCase> {
protected:
    size_t count(const std::string& line) { return log().count(line); }
};

const std::string ThanksMessage = "Thank you for your call.";
const std::string DropMessage = "Call dropped by network. We'll ask for your phone number next so we can get back to you.";

TEST_P(FrozenBackEndScenario, TheDoctorEndingWhileTheBackEndIsHeldThirtySecondsReachesThePatient)
{
    auto wait = onboardToWaitingScreen();
    ASSERT_TRUE(wait);
    auto call = untilTheVisit(*wait);
    ASSERT_TRUE(call);
    auto transaction = call->transaction();
    auto doctor = doctorOf(*transaction);
    ASSERT_TRUE(doctor);
    visit(*call, 5);
    auto connectedBefore = count("Pusher connected");
    auto subscribed = "Pusher subscribed to channel " + transaction->channel()->name();
    auto subscribedBefore = count(subscribed);

    if (GetParam().realtimeConnectionLost) {
        // The kit learns of the loss before the back end freezes: its reconnection then waits on
        // the kit's clock, which the freeze below moves on.
        auto disconnectedBefore = count("Pusher disconnected");
        realtime().dropConnections();
        ASSERT_TRUE(runUntil([&] { return count("Pusher disconnected") > disconnectedBefore; }));
    }
    BackEndHold hold(simulator());
    ASSERT_TRUE(runUntil([&] { return hold.isHolding(); }));
    // The doctor hangs up while the back end is held: the end goes out as soon as it answers.
    simulator().runAfter(0ms, [doctor] { doctor->endCall(); });
    for (int second = 0; second < 30; ++second)
        advanceSeconds(1);
    EXPECT_TRUE(Alert::visibleAlerts().empty()) << "nothing has ended the visit while the back end is held";
    hold.release();

    if (GetParam().realtimeConnectionLost) {
        // The kit is back on the channel; the doctor is not there and does not come back.
        ASSERT_TRUE(runUntil([&] { return count(subscribed) > subscribedBefore; }));
        EXPECT_GT(count("Pusher connected"), connectedBefore) << "the realtime connection came back";
        // The doctor's video is back too (the doctor has hung up, but its camera still runs).
        std::shared_ptr<platform::video::Subscriber> watched;
        std::uint64_t before = 0;
        ASSERT_TRUE(runUntil([&] {
            auto subscriber = call->subscriber();
            if (subscriber != watched) {
                watched = subscriber;
                before = subscriber ? subscriber->packetsReceived() : 0;
                return false;
            }
            return subscriber && subscriber->packetsReceived() > before;
        }));
        advanceSeconds(9.9);
        EXPECT_TRUE(Alert::visibleAlerts().empty()) << "the doctor has 10 s to come back";
        advanceSeconds(0.1);
        ASSERT_EQ(Alert::visibleAlerts().size(), 1u);
        EXPECT_EQ(Alert::frontAlert()->message().value_or(""), ThanksMessage);
        EXPECT_TRUE(log().contains("Pusher: the doctor is not in channel"));
        EXPECT_TRUE(log().contains("Pusher: the doctor did not come back to channel"));
    } else {
        // The end arrives as it was sent. The doctor's video may still be coming back from the
        // silence, so the ending shown is the thanks or, without the doctor's video, the drop.
        ASSERT_TRUE(runUntil([&] { return !Alert::visibleAlerts().empty(); })) << Driver::snapshot();
        auto message = Alert::frontAlert()->message().value_or("");
        EXPECT_TRUE(message == ThanksMessage || message == DropMessage) << message;
        EXPECT_EQ(count("Pusher connected"), connectedBefore);
    }
    EXPECT_TRUE(call->disconnectedExplictly());
    EXPECT_FALSE(transaction->channel()) << "the call's channel is left";
    press("OK");
    finishAnimations();
    EXPECT_NE(callScreen(), call) << Driver::snapshot();
}

class StalledLinkScenario : public KitRoadTest { };

TEST_F(StalledLinkScenario, AFrozenBackEndShowsTheReconnectingStatusWithinTenSecondsAndTheVisitComesBack)
{
    // The session's keep-alive runs on the kit's clock, which this test moves second by second
    // while it waits for what the sockets carry.
    platform::video::Session::setKeepAliveEnabled(true);
    auto wait = onboardToWaitingScreen();
    ASSERT_TRUE(wait);
    auto call = untilTheVisit(*wait);
    ASSERT_TRUE(call);
    visit(*call, 3);
    auto session = call->mySession();
    auto reconnecting = "Reconnecting to Dr. " + call->transaction()->doctor()->name().value_or("");
    auto shownBefore = platform::interface::StatusBarOverlay::shownStatuses().size();
    auto reconnectingShown = [&] {
        auto shown = platform::interface::StatusBarOverlay::shownStatuses();
        return std::find(shown.begin() + static_cast<std::ptrdiff_t>(shownBefore), shown.end(), reconnecting) != shown.end();
    };

    // The doctor's picture freezes and the link falls silent: the doctor's media stops (what was
    // sent before it has arrived once a signal sent after it has), then the back end stops
    // answering anything, its sockets open.
    auto doctor = doctorOf(*call->transaction());
    ASSERT_TRUE(doctor);
    doctor->stopMedia();
    simulator().video().signal(doctor->videoSessionId(), std::nullopt, "last-word", "");
    ASSERT_TRUE(runUntil([&] { return log().contains("OpenTok: signal type: last-word"); }));
    BackEndHold hold(simulator());
    ASSERT_TRUE(runUntil([&] { return hold.isHolding(); }));
    int shownAt = 0;
    for (int second = 1; second <= 10 && !shownAt; ++second) {
        advanceSeconds(1);
        // After 5 s of silence the session pings the service; the ping is written at once.
        if (second == 5) {
            ASSERT_TRUE(runUntil([&] { return session->isAwaitingKeepAlive(); }));
        }
        if (reconnectingShown())
            shownAt = second;
    }
    ASSERT_NE(shownAt, 0) << "the patient saw nothing for 10 s\n" << Driver::snapshot();
    EXPECT_GT(shownAt, 5) << "a silence shorter than the keep-alive's is no lost link";
    EXPECT_TRUE(log().contains("OpenTok: session disconnected")) << "the call screen heard of the lost link";
    EXPECT_TRUE(Alert::visibleAlerts().empty());

    // The back end answers again: the screen's reconnection brings the doctor's video back.
    hold.release();
    doctor->resumeMedia();
    ASSERT_TRUE(runUntil([&] {
        auto subscriber = call->subscriber();
        return session->connectionStatus() == platform::video::ConnectionStatus::Connected && subscriber && subscriber->packetsReceived() > 0;
    }));
    visit(*call, 3);
    EXPECT_FALSE(platform::interface::StatusBarOverlay::isVisible());
    EXPECT_TRUE(Alert::visibleAlerts().empty());
    EXPECT_FALSE(call->disconnectedExplictly());
}

INSTANTIATE_TEST_SUITE_P(Freezes, FrozenBackEndScenario,
    ::testing::Values(FreezeCase { "RealtimeConnectionHolds", false }, FreezeCase { "RealtimeConnectionLost", true }),
    [](const auto& info) { return std::string(info.param.name); });

}
}
