#include "TransactionFixture.h"

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/interface/RemoteImageView.h"
#include "Platform/realtime/Endpoint.h"
#include "Platform/realtime/Reachability.h"
#include "Platform/security/Keychain.h"

namespace transactiontest {

void TransactionTest::SetUp()
{
    KitTest::SetUp();
    m_simulator = std::make_unique<servicesim::ServiceSimulator>();
    m_simulator->start();
    // Tests drive the doctor themselves unless they give it a script.
    servicesim::DoctorScript manual;
    manual.answer = servicesim::DoctorScript::Answer::Ignore;
    m_simulator->realtime().setDoctorScript(manual);
    platform::realtime::setServiceEndpoint({ "127.0.0.1", m_simulator->port(), false });

    auto bundleFolder = dataDirectory() / "Host.app";
    std::filesystem::create_directories(bundleFolder);
    platform::foundation::writePropertyListFile(bundleFolder / "Info.plist", Json { { "ZumiSDKID", "acme" }, { "CFBundleDisplayName", "Acme Health" } });
    auto bundle = platform::foundation::Bundle::withPath(bundleFolder);
    platform::foundation::Bundle::setMain(bundle);
    ZMAppSettings::resetSharedForTesting();
    ZMAppSettings::initSharedWithBundle(bundle, bundle, Json { { "App Settings", { { "configurations", { { "production", {
        { "baseUrl", m_simulator->baseUrl() },
        { "defaultApiToken", servicesim::SampleDefaultToken },
        { "pusherApiKey", servicesim::RealtimeService::DefaultAppKey },
    } } } } } } });

    platform::interface::RemoteImageView::setLoader([this](const std::string& url, auto) { photoLoads.push_back(url); });
}

void TransactionTest::TearDown()
{
    ZMPusherManager::resetSharedForTesting();
    platform::realtime::Reachability::queue().drain();
    m_simulator->stop();
    platform::realtime::resetServiceEndpoint();
    platform::interface::RemoteImageView::resetForTesting();
    ZMCustomer::resetCurrentCustomerForTesting();
    ZMBaseAPIManager::resetSharedInstancesForTesting();
    ZMUserDefaults::resetSharedForTesting();
    ZMAppSettings::resetSharedForTesting();
    platform::foundation::Bundle::setMain(nullptr);
    platform::security::Keychain::resetForTesting();
    KitTest::TearDown();
}

bool TransactionTest::runUntil(const std::function<bool()>& condition, platform::dispatch::Duration limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (platform::dispatch::mainQueue().runUntil(condition, std::chrono::milliseconds(5)))
            return true;
    }
    bool held = condition();
    EXPECT_TRUE(held) << "condition did not hold in time";
    return held;
}

std::shared_ptr<ZMCustomer> TransactionTest::signInNewCustomer()
{
    auto record = m_simulator->store().createCustomer(Json { { "email", "ada@example.com" }, { "first_name", "Ada" }, { "last_name", "Lovelace" } }, "secret-password");
    record.cards.push_back(m_simulator->store().makeCard("Visa", "4242", 3, 2040));
    record.stripeCustomerId = "cus_sim1";
    m_simulator->store().updateCustomer(record);
    auto customer = ZMCustomer::newWithDictionary(servicesim::Store::render(record));
    customer->useAsCurrentCustomer();
    return customer;
}

void TransactionTest::startRealtime()
{
    ZMPusherManager::shared()->start();
    runUntil([] { return ZMPusherManager::shared()->client()->isConnected(); });
    // The monitor's first answer asks for a connection too; let it find the client connected.
    platform::realtime::Reachability::queue().drain();
    platform::dispatch::mainQueue().runPending();
}

std::shared_ptr<CallResult> TransactionTest::requestCall()
{
    auto result = std::make_shared<CallResult>();
    std::weak_ptr<CallResult> weak = result;
    ZMTransactionManager::shared()->initiateCallWithCompletion(
        [weak](std::shared_ptr<ZMTransaction> transaction, std::optional<std::string> message, OptionalError error) {
            auto result = weak.lock();
            if (!result)
                return;
            result->completed = true;
            result->transaction = std::move(transaction);
            result->paymentMessage = std::move(message);
            result->error = std::move(error);
        },
        [weak](const std::shared_ptr<ZMTransaction>&) {
            if (auto result = weak.lock())
                ++result->onCallCount;
        });
    runUntil([&] { return result->completed; });
    return result;
}

std::shared_ptr<servicesim::ScriptedDoctor> TransactionTest::doctorOf(const ZMTransaction& transaction)
{
    return realtime().doctorForTransaction(transaction.transactionId().value_or(-1));
}

std::vector<servicesim::RealtimeClientEvent> TransactionTest::doctorReceived(const ZMTransaction& transaction, const std::string& event)
{
    auto doctor = doctorOf(transaction);
    return doctor ? doctor->receivedEvents(event) : std::vector<servicesim::RealtimeClientEvent> {};
}

}
