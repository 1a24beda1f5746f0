/*
 * Checks how PersistentUID::UID chooses an identifier. When the device reports a cloud record
 * name, that name is returned as it is and the keychain is left alone. Otherwise an upper-case
 * UUID is stored in the keychain with the Always accessibility, and the same value is reused on
 * later calls. Each test reads the answer through uid(), which blocks until the callback fires and
 * records whether it ran on the cloud queue; signInToCloud sets the record name the device
 * reports.
 */
#include "KitTest.h"

#include "Classes/Libs/PersistentUID.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMUserData.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/security/Keychain.h"

#include <future>
#include <regex>

using platform::security::Accessibility;
using platform::security::Keychain;

namespace {

class PersistentUIDTest : public testsupport::KitTest {
protected:
    // Holds what one callback delivered, plus whether it was delivered on the cloud queue, sampled
    // at the moment of the call.
    struct Answer {
        std::string uid;
        bool onCloudQueue { false };
    };

    static Answer uid()
    {
        // The lambda keeps its own shared reference to the promise, and get() blocks the test
        // thread until the callback has set a value.
        auto promise = std::make_shared<std::promise<Answer>>();
        PersistentUID::UID([promise](std::string value) {
            promise->set_value({ std::move(value), platform::dispatch::Queue::cloud().isCurrent() });
        });
        return promise->get_future().get();
    }

    static void signInToCloud(std::optional<std::string> recordName)
    {
        // Passing std::nullopt leaves the device without a cloud record name.
        platform::device::configure([&](auto& device) { device.cloudRecordName = recordName; });
    }
};

}

TEST_F(PersistentUIDTest, TheCloudIdentityWinsAndTheKeychainIsNotTouched)
{
    signInToCloud("_1a2b3c");
    auto answer = uid();
    EXPECT_EQ(answer.uid, "_1a2b3c");
    EXPECT_TRUE(answer.onCloudQueue);
    // The absence of the keychain file under the data directory shows that nothing was written on
    // the cloud path.
    EXPECT_FALSE(std::filesystem::exists(dataDirectory() / "keychain.json"));
    // The default class stays WhenUnlocked here, in contrast with the Always class that the UUID
    // path gives its item.
    EXPECT_EQ(Keychain::accessibilityType(), Accessibility::WhenUnlocked);
}

TEST_F(PersistentUIDTest, WithoutCloudIdentityAStoredUUIDIsMadeOnceAndReused)
{
    auto first = uid();
    EXPECT_TRUE(std::regex_match(first.uid, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"))) << first.uid;
    EXPECT_TRUE(first.onCloudQueue);
    EXPECT_EQ(Keychain::passwordForService(PersistentUID::keychainService, PersistentUID::keychainAccount), first.uid);
    EXPECT_EQ(Keychain::accessibilityOfItem(PersistentUID::keychainService, PersistentUID::keychainAccount), Accessibility::Always);
    EXPECT_EQ(uid().uid, first.uid);

    signInToCloud("_later");
    EXPECT_EQ(uid().uid, "_later") << "a later cloud sign-in takes over";
}

TEST_F(PersistentUIDTest, AnEarlierValueIsGivenUnchanged)
{
    // A value stored beforehand, even one that is not an upper-case UUID, is returned exactly as
    // stored.
    Keychain::setPassword("MiXeD-case-Value", PersistentUID::keychainService, PersistentUID::keychainAccount);
    EXPECT_EQ(uid().uid, "MiXeD-case-Value");
}

TEST_F(PersistentUIDTest, CustomerItemsWrittenAfterwardsShareTheAlwaysAccessibleClass)
{
    // Asking for the UID first changes the accessibility class, so the customer saved next, under
    // service zumi and account 8 (its id), also ends up Always.
    uid();
    auto customer = ZMCustomer::newWithDictionary({ { "id", 8 }, { "email", "d@x.test" }, { "authentication_token", "t" } });
    ZMUserData::saveCustomer(*customer);
    EXPECT_EQ(Keychain::accessibilityOfItem("zumi", "8"), Accessibility::Always);
}
