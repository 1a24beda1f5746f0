/*
 * Checks the transaction, doctor and status models without any service. The tests cover how a
 * dictionary fills their fields, and what later dictionaries do to fields that are already set.
 * They also check which keys dictionary() writes back and when a doctor's photo is loaded. The
 * last test checks that releasing a transaction unsubscribes its channel exactly once. The photo
 * cases run as a parameter table over the same starting doctor.
 */
#include "TransactionFixture.h"

#include "Platform/realtime/Client.h"

#include <ostream>

namespace transactiontest {

using ModelTest = TransactionTest;

TEST_F(ModelTest, TransactionFromTheReplyObject)
{
    auto transaction = ZMTransaction::newWithDictionary(Json { { "id", 42 }, { "session_id", "1_MX4abc" }, { "dr_token", "T1==xyz" }, { "status", "pending" } });
    EXPECT_EQ(transaction->transactionId(), 42);
    EXPECT_EQ(transaction->openTokSessionId(), "1_MX4abc");
    EXPECT_EQ(transaction->openTokToken(), "T1==xyz");
    EXPECT_EQ(transaction->doctor(), nullptr);
    EXPECT_FALSE(transaction->lastPayload());
    EXPECT_EQ(transaction->channel(), nullptr);

    // The "status" string in the input is not read into status(): it still starts as an empty
    // object, and dictionary() leaves the key out.
    auto status = transaction->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dictionary(), Json::object());
    EXPECT_EQ(transaction->status(), status) << "made once and kept";

    EXPECT_EQ(transaction->dictionary(), (Json { { "id", 42 }, { "session_id", "1_MX4abc" }, { "dr_token", "T1==xyz" } }));
}

TEST_F(ModelTest, LaterDictionariesKeepReplaceOrClearTheDoctor)
{
    auto transaction = ZMTransaction::newWithDictionary(Json { { "id", 1 }, { "doctor", { { "name", "Dr. Mensah" } } } });
    auto first = transaction->doctor();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name(), "Dr. Mensah");

    // A dictionary without a doctor key keeps the same doctor object, so anyone holding first
    // still sees the current doctor.
    transaction->setDictionary(Json { { "session_id", "s2" } });
    EXPECT_EQ(transaction->doctor(), first);
    EXPECT_EQ(transaction->transactionId(), 1) << "an absent key leaves its field";
    EXPECT_EQ(transaction->openTokSessionId(), "s2");

    transaction->setDictionary(Json { { "doctor", { { "name", "Dr. Owusu" } } } });
    ASSERT_TRUE(transaction->doctor());
    EXPECT_NE(transaction->doctor(), first) << "a new doctor, not the old one updated";
    EXPECT_EQ(first->name(), "Dr. Mensah");
    EXPECT_EQ(transaction->doctor()->name(), "Dr. Owusu");

    // Null affects the two fields differently: id keeps its old value, while doctor is cleared.
    transaction->setDictionary(Json { { "id", nullptr }, { "doctor", nullptr } });
    EXPECT_EQ(transaction->doctor(), nullptr);
    EXPECT_EQ(transaction->transactionId(), 1) << "a null value leaves its field";
}

TEST_F(ModelTest, DoctorIgnoresItsIdAndNeverWritesItsPhoto)
{
    // Neither id 7 nor profile_photo appears in dictionary(), even though profilePhotoUrl() is
    // read from profile_photo.url.
    auto doctor = ZMDoctor::newWithDictionary(Json { { "id", 7 }, { "name", "Dr. Mensah" }, { "address", "12 Independence Ave" }, { "city", "Accra" },
        { "hospital", "Ridge" }, { "state", "Greater Accra" }, { "zipcode", "00233" }, { "profile_photo", { { "url", "https://img.example.com/a.jpg" } } } });
    EXPECT_EQ(doctor->hospital(), "Ridge");
    EXPECT_EQ(doctor->profilePhotoUrl(), "https://img.example.com/a.jpg");
    EXPECT_EQ(doctor->dictionary(), (Json { { "name", "Dr. Mensah" }, { "address", "12 Independence Ave" }, { "city", "Accra" },
                                         { "hospital", "Ridge" }, { "state", "Greater Accra" }, { "zipcode", "00233" } }));
}

// A doctor that had a photo, given a dictionary: what the photo becomes and whether it is loaded.
struct PhotoCase {
    const char* name;
    Json dictionary;
    // The url expected after setDictionary; nullopt when the photo is cleared.
    std::optional<std::string> photo;
    // When true, photoLoads() must list exactly that url once; when false, it must be empty.
    bool loads;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const PhotoCase& param, std::ostream* out)
{
    *out << param.name;
}

class DoctorPhotoTest : public TransactionTest
    , public testing::WithParamInterface<PhotoCase> { };

TEST_P(DoctorPhotoTest, FollowsTheProfilePhotoKey)
{
    auto& param = GetParam();
    auto doctor = std::make_shared<ZMDoctor>();
    // The doctor starts with a photo so the NoKey case can show that an absent key keeps it.
    doctor->setProfilePhotoUrl("https://img.example.com/old.jpg");
    doctor->setDictionary(param.dictionary);
    EXPECT_EQ(doctor->profilePhotoUrl(), param.photo);
    if (param.loads)
        EXPECT_EQ(photoLoads(), std::vector<std::string> { *param.photo });
    else
        EXPECT_TRUE(photoLoads().empty());
}

// Only a usable url is loaded. An empty object, a null url or a null photo all clear the url and
// load nothing. A missing key keeps the old url. A string that is not a url is stored but not
// loaded.
INSTANTIATE_TEST_SUITE_P(Cases, DoctorPhotoTest,
    testing::Values(
        PhotoCase { "Url", Json { { "profile_photo", { { "url", "https://img.example.com/new.jpg" } } } }, "https://img.example.com/new.jpg", true },
        PhotoCase { "EmptyObject", Json { { "profile_photo", Json::object() } }, std::nullopt, false },
        PhotoCase { "NullUrl", Json { { "profile_photo", { { "url", nullptr } } } }, std::nullopt, false },
        PhotoCase { "NullPhoto", Json { { "profile_photo", nullptr } }, std::nullopt, false },
        PhotoCase { "NoKey", Json { { "name", "Dr. A" } }, "https://img.example.com/old.jpg", false },
        PhotoCase { "NotAUrl", Json { { "profile_photo", { { "url", "not a url" } } } }, "not a url", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModelTest, StatusPayloadBeforeAndAfterMuting)
{
    auto transaction = std::make_shared<ZMTransaction>();
    // A new status writes no muted key until setMuted is called. After setMuted(false) the key
    // stays, holding false, so "unset" and "false" give different payloads.
    EXPECT_EQ(transaction->status()->dictionary(), Json::object());
    transaction->status()->setMuted(true);
    EXPECT_EQ(transaction->status()->dictionary(), (Json { { "muted", true } }));
    transaction->status()->setMuted(false);
    EXPECT_EQ(transaction->status()->dictionary(), (Json { { "muted", false } }));
}

// Counts the unsubscriptions a client reports.
class CountingDelegate final : public platform::realtime::ClientDelegate {
public:
    void clientDidUnsubscribe(platform::realtime::Client&, platform::realtime::Channel&) override { ++unsubscribed; }
    int unsubscribed { 0 };
};

TEST_F(ModelTest, ReleasedTransactionLeavesItsChannelOnce)
{
    auto delegate = std::make_shared<CountingDelegate>();
    auto client = platform::realtime::Client::create("key", delegate);
    auto transaction = std::make_shared<ZMTransaction>();
    transaction->setChannel(client->subscribe("presence-transaction-1"));
    // Releasing the last owner is enough to unsubscribe: the client drops the channel and tells
    // its delegate once.
    transaction.reset();
    EXPECT_EQ(delegate->unsubscribed, 1);
    EXPECT_EQ(client->channelNamed("presence-transaction-1"), nullptr);

    auto cleared = std::make_shared<ZMTransaction>();
    auto channel = client->subscribe("presence-transaction-2");
    cleared->setChannel(channel);
    // Clearing the channel first detaches it without unsubscribing, so the later release adds no
    // unsubscription and the client still knows the channel.
    cleared->setChannel(nullptr);
    cleared.reset();
    EXPECT_EQ(delegate->unsubscribed, 1);
    EXPECT_EQ(client->channelNamed("presence-transaction-2"), channel);
}

}
