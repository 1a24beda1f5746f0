// The call's channel after the realtime connection came back: an end that was sent while the
// kit was away is lost, so the doctor's absence from the channel is what tells the kit.

#include "TransactionFixture.h"

#include "Platform/foundation/NotificationCenter.h"
#include "Platform/realtime/Client.h"
#include "Platform/realtime/PresenceChannel.h"

namespace transactiontest {

using platform::foundation::NotificationCenter;
using platform::realtime::PresenceChannel;

class RejoinTest : public TransactionTest {
protected:
    void SetUp() override
    {
        TransactionTest::SetUp();
        signInNewCustomer();
        startRealtime();
    }
};

TEST_F(RejoinTest, ADoctorWhoLeftWhileTheKitWasAwayEndsTheCallUnlessTheDoctorComesBackWithinTenSeconds)
{
    struct Case {
        const char* name;
        bool accepted;        // the doctor had sent "client-start_call"
        bool leaves;          // the doctor leaves the channel while the kit is away
        bool comesBackAfter5s; // and joins it again 5 s after the kit is back
        bool ends;
    };
    const std::vector<Case> cases {
        { "left and stays away", true, true, false, true },
        { "still there", true, false, false, false },
        { "left and comes back", true, true, true, false },
        { "left before accepting", false, true, false, false },
    };
    auto client = ZMPusherManager::shared()->client();
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto call = requestCall();
        auto transaction = call->transaction;
        ASSERT_TRUE(transaction && transaction->channel());
        auto channel = std::dynamic_pointer_cast<PresenceChannel>(transaction->channel());
        ASSERT_TRUE(channel);
        auto doctor = doctorOf(*transaction);
        ASSERT_TRUE(runUntil([&] { return channel->isSubscribed() && channel->member(doctor->userId()); }));
        if (c.accepted) {
            doctor->startCall();
            ASSERT_TRUE(runUntil([&] { return call->onCallCount == 1; }));
        }
        int ended = 0;
        NotificationCenter::shared().addObserver(this, ZMCallEndedNotification, nullptr, [&](auto&) { ++ended; });

        // The service loses the kit's connection; the kit reconnects after its pause.
        realtime().dropConnections();
        ASSERT_TRUE(runUntil([&] { return !client->isConnected(); }));
        if (c.leaves)
            doctor->leave();
        advanceSeconds(1);
        ASSERT_TRUE(runUntil([&] { return channel->isSubscribed(); }));

        if (c.comesBackAfter5s) {
            advanceSeconds(5);
            doctor->join();
            ASSERT_TRUE(runUntil([&] { return channel->member(doctor->userId()).has_value(); }));
            advanceSeconds(4.9);
        } else {
            advanceSeconds(9.9);
        }
        EXPECT_EQ(ended, 0);
        EXPECT_EQ(transaction->channel(), channel);
        advanceSeconds(0.1);
        EXPECT_EQ(ended, c.ends ? 1 : 0);
        EXPECT_EQ(transaction->channel() == nullptr, c.ends) << "the channel is left with the end";
        advanceSeconds(30);
        EXPECT_EQ(ended, c.ends ? 1 : 0) << "one end at most";
        NotificationCenter::shared().removeObserver(this);
        doctor->leave();
    }
}

}
