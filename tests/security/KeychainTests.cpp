#include "KitTest.h"

#include "Platform/cloud/Container.h"
#include "Platform/device/Device.h"
#include "Platform/dispatch/Queue.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Files.h"
#include "Platform/security/Keychain.h"

#include <future>
#include <sys/stat.h>

using platform::security::Accessibility;
using platform::security::Keychain;

namespace {

// The keychain registers no reset of its own.
const bool registered = [] {
    platform::dispatch::registerSharedStateReset("keychain", Keychain::resetForTesting);
    return true;
}();

class KeychainTest : public testsupport::KitTest { };

}

TEST_F(KeychainTest, StoresReplacesAndDeletesByServiceAndAccount)
{
    EXPECT_FALSE(Keychain::passwordForService("zumi", "42"));
    EXPECT_TRUE(Keychain::setPassword("first", "zumi", "42"));
    EXPECT_TRUE(Keychain::setPassword("other service", "elsewhere", "42"));
    EXPECT_TRUE(Keychain::setPassword("second", "zumi", "42"));
    EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "second");
    EXPECT_EQ(Keychain::passwordForService("elsewhere", "42"), "other service");

    EXPECT_TRUE(Keychain::deletePasswordForService("zumi", "42"));
    EXPECT_FALSE(Keychain::passwordForService("zumi", "42"));
    EXPECT_FALSE(Keychain::deletePasswordForService("zumi", "42")) << "nothing left to delete";
    EXPECT_EQ(Keychain::passwordForService("elsewhere", "42"), "other service");
}

TEST_F(KeychainTest, MissingAccountOrTextDoesNothingAndFails)
{
    EXPECT_FALSE(Keychain::setPassword("t", "zumi", std::nullopt));
    EXPECT_FALSE(Keychain::setPassword(std::nullopt, "zumi", "42"));
    EXPECT_FALSE(Keychain::passwordForService("zumi", std::nullopt));
    EXPECT_FALSE(Keychain::deletePasswordForService("zumi", std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(dataDirectory() / "keychain.json")) << "nothing was written";
}

TEST_F(KeychainTest, OneFileForItsOwnerOnlyThatOutlivesTheProcess)
{
    ::chmod(dataDirectory().c_str(), 0755);
    ASSERT_TRUE(Keychain::setPassword("secret-token", "zumi", "7"));
    struct stat file {};
    ASSERT_EQ(::stat((dataDirectory() / "keychain.json").c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    struct stat folder {};
    ASSERT_EQ(::stat(dataDirectory().c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    auto entries = std::distance(std::filesystem::directory_iterator(dataDirectory()), std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "written atomically: no temporary file is left";
    EXPECT_FALSE(log().contains("secret-token"));
}

TEST_F(KeychainTest, EachItemKeepsTheAccessibilityInForceWhenItWasWritten)
{
    EXPECT_EQ(Keychain::accessibilityType(), Accessibility::WhenUnlocked);
    Keychain::setPassword("before", "zumi", "a");
    Keychain::setAccessibilityType(Accessibility::Always);
    Keychain::setPassword("after", "zumi", "b");
    EXPECT_EQ(Keychain::accessibilityOfItem("zumi", "a"), Accessibility::WhenUnlocked);
    EXPECT_EQ(Keychain::accessibilityOfItem("zumi", "b"), Accessibility::Always);
    EXPECT_FALSE(Keychain::accessibilityOfItem("zumi", "missing"));
}

TEST_F(KeychainTest, AnUnreadableStoreIsMovedAsideNotOverwritten)
{
    auto file = dataDirectory() / "keychain.json";
    ASSERT_TRUE(platform::foundation::writeFileAtomically(file, "{ not json"));
    EXPECT_FALSE(Keychain::passwordForService("zumi", "42"));
    EXPECT_TRUE(Keychain::setPassword("t", "zumi", "42"));
    auto aside = platform::foundation::readFile(dataDirectory() / "keychain.json.unreadable");
    ASSERT_TRUE(aside);
    EXPECT_EQ(*aside, "{ not json");
    EXPECT_EQ(Keychain::passwordForService("zumi", "42"), "t");
}

TEST_F(KeychainTest, CloudIdentityIsAnsweredOnTheCloudQueueAsTheDeviceSays)
{
    auto ask = [] {
        auto promise = std::make_shared<std::promise<std::tuple<std::optional<platform::cloud::RecordID>, platform::foundation::OptionalError, bool>>>();
        platform::cloud::Container::defaultContainer().fetchUserRecordID([promise](auto recordId, auto error) {
            promise->set_value({ recordId, error, platform::dispatch::Queue::cloud().isCurrent() });
        });
        return promise->get_future().get();
    };

    auto [none, error, onCloudQueue] = ask();
    EXPECT_FALSE(none);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, platform::cloud::CloudErrorDomain);
    EXPECT_EQ(error->code, platform::cloud::CloudErrorNotAuthenticated);
    EXPECT_TRUE(onCloudQueue);

    platform::device::configure([](auto& device) { device.cloudRecordName = "_f00dfeed"; });
    auto [recordId, noError, alsoOnCloudQueue] = ask();
    ASSERT_TRUE(recordId);
    EXPECT_EQ(recordId->recordName, "_f00dfeed");
    EXPECT_FALSE(noError);
    EXPECT_TRUE(alsoOnCloudQueue);
}
