/*
 * Checks the channel authorization strings. One fixed key, secret, socket id and channel must give
 * an exact known result. For a presence channel, verification succeeds only with the same channel
 * data, socket id and secret, and fails when the authorization string is shortened by a single
 * character.
 */
#include "realtime/ChannelSignature.h"

#include <gtest/gtest.h>

namespace {

using servicesim::channelAuthorization;
using servicesim::verifyChannelAuthorization;

TEST(ChannelSignature, MatchesThePublishedExample)
{
    // The expected string is the key, a colon, then a 64-digit hex signature.
    EXPECT_EQ(channelAuthorization("278d425bdf160c739803", "7ada5a610fc98c20e325", "1234.1234", "private-foobar"),
        "278d425bdf160c739803:58df8b0c36d6982b82c3ecf6b4662e34fe8c25bba48f5369f135bf843651c3a4");
}

TEST(ChannelSignature, PresenceSignatureCoversTheChannelData)
{
    std::string data = R"({"user_id":"10","user_info":{"name":"Ada"}})";
    auto auth = channelAuthorization("key", "secret", "1.2", "presence-room", data);
    EXPECT_TRUE(verifyChannelAuthorization(auth, "key", "secret", "1.2", "presence-room", data));
    // Only the user_id inside the channel data differs, and that alone is enough to make
    // verification fail.
    EXPECT_FALSE(verifyChannelAuthorization(auth, "key", "secret", "1.2", "presence-room", R"({"user_id":"11","user_info":{"name":"Ada"}})"));
    EXPECT_FALSE(verifyChannelAuthorization(auth, "key", "secret", "1.3", "presence-room", data));
    EXPECT_FALSE(verifyChannelAuthorization(auth, "key", "other", "1.2", "presence-room", data));
    // Dropping the last character of an otherwise correct authorization must fail too.
    EXPECT_FALSE(verifyChannelAuthorization(auth.substr(0, auth.size() - 1), "key", "secret", "1.2", "presence-room", data));
}

}
