/*
 * Sets up the kit against a service simulator on loopback for each test. SetUp starts the
 * simulator, points the realtime, video and payment endpoints at its port, makes a host folder the
 * main bundle, installs settings built from configuration(), and records analytics and image
 * loads. Helpers seed customers and cards in the simulator's store, make them current in the kit,
 * and turn the main queue until realtime, reachability or requests settle. TearDown resets shared
 * state before it stops the simulator.
 */
#include "SimulatorTest.h"

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/net/ImageCache.h"
#include "Platform/payments/APIClient.h"
#include "Platform/realtime/Endpoint.h"
#include "Platform/net/Reachability.h"
#include "Platform/net/URLSession.h"
#include "Platform/video/Endpoint.h"
#include "Platform/video/Session.h"
#include "video/VideoService.h"

namespace testsupport {

using platform::foundation::Bundle;

void SimulatorTest::SetUp()
{
    // Runs first, because the environment it creates holds the data directory used below.
    KitTest::SetUp();
    // Simulator activity wakes the main queue, so runUntil() sees a change when it happens rather
    // than only when its limit runs out.
    m_simulator.setActivityObserver([] { platform::dispatch::mainQueue().wake(); });
    m_simulator.start();
    realtime().setDoctorScript(doctorScript());
    platform::realtime::setServiceEndpoint({ "127.0.0.1", m_simulator.port(), false });
    platform::video::setServiceEndpoint({ "127.0.0.1", m_simulator.port(), false, servicesim::VideoService::Path });
    // These tests move the kit's clock by minutes at once while the simulator answers in real
    // time: the video keep-alive would take a pong still on its way for a dead link. Its own
    // tests (tests/video) run it.
    platform::video::Session::setKeepAliveEnabled(false);

    m_hostBundleFolder = dataDirectory() / "Host.app";
    std::filesystem::create_directories(m_hostBundleFolder);
    // On failure ASSERT_TRUE returns from SetUp, and the rest of the setup is skipped.
    ASSERT_TRUE(platform::foundation::writePropertyListFile(m_hostBundleFolder / "Info.plist",
        Json { { "ZumiSDKID", hostIdentifier }, { "CFBundleDisplayName", hostDisplayName } }));
    Bundle::setMain(Bundle::withPath(m_hostBundleFolder));
    // Comes after setMain, because useConfiguration() reads Bundle::main().
    useConfiguration(configuration());

    platform::payments::APIClient::setBaseURL(m_simulator.rootUrl());
    m_analytics = platform::analytics::RecordingAnalytics::install();
    // Records the URL and never calls back, so no picture is fetched.
    platform::net::ImageCache::shared().setLoader([this](const std::string& url, auto) { m_photoLoads.push_back(url); });
}

void SimulatorTest::TearDown()
{
    // The kit's shared state goes first, so that the realtime client leaves while its server is
    // still there.
    platform::dispatch::resetSharedState();
    platform::net::Reachability::queue().drain();
    m_simulator.stop();
    KitTest::TearDown();
}

platform::foundation::Json SimulatorTest::configuration() const
{
    Json configuration {
        { "baseUrl", m_simulator.baseUrl() },
        { "defaultApiToken", servicesim::SampleDefaultToken },
        { "pusherApiKey", servicesim::RealtimeService::DefaultAppKey },
        { "realtimeUrl", "ws://127.0.0.1:" + std::to_string(m_simulator.port()) },
        { "videoUrl", "ws://127.0.0.1:" + std::to_string(m_simulator.port()) + servicesim::VideoService::Path },
        { "stripePublishKey", "pk_test_sample" },
    };
    // Under JSON merge patch a null removes a key: { "stripePublishKey": null } drops the test
    // key, while { "mixpanel": "token" } adds one.
    configuration.merge_patch(extraConfiguration());
    return configuration;
}

void SimulatorTest::useConfiguration(const Json& configuration)
{
    ZMAppSettings::resetSharedForTesting();
    auto main = Bundle::main();
    // The shared settings are reset first; the configuration is then nested under "App Settings",
    // "configurations", "production".
    ZMAppSettings::initSharedWithBundle(main, main, Json { { "App Settings", { { "configurations", { { "production", configuration } } } } } });
}

servicesim::Customer SimulatorTest::addCustomer(const std::string& email, const std::vector<SavedCard>& cards)
{
    auto record = m_simulator.store().createCustomer(Json { { "email", email }, { "first_name", "Ada" }, { "last_name", "Lovelace" } }, "secret-password");
    if (cards.empty())
        return record;
    giveCards(record.id, cards);
    // Read back so the result carries the new cards and the payment-service id; it falls back to
    // the first record if the store no longer has it.
    return m_simulator.store().customer(record.id).value_or(record);
}

void SimulatorTest::giveCards(long customerId, const std::vector<SavedCard>& cards)
{
    auto record = m_simulator.store().customer(customerId);
    // ASSERT_TRUE returns from this helper only, and the test carries on.
    ASSERT_TRUE(record) << "no customer " << customerId << " on the back end";
    for (auto& card : cards)
        record->cards.push_back(m_simulator.store().makeCard(card.brand, card.last4, 3, 2040));
    if (!record->stripeCustomerId)
        record->stripeCustomerId = "cus_sim" + std::to_string(customerId);
    m_simulator.store().updateCustomer(*record);
}

std::shared_ptr<ZMCustomer> SimulatorTest::signIn(const servicesim::Customer& customer)
{
    auto current = ZMCustomer::newWithDictionary(servicesim::Store::render(customer));
    current->useAsCurrentCustomer();
    return current;
}

std::shared_ptr<ZMCustomer> SimulatorTest::signInNewCustomer(const std::string& email, const std::vector<SavedCard>& cards)
{
    return signIn(addCustomer(email, cards));
}

std::vector<platform::foundation::Json> SimulatorTest::trackedEvents(const std::string& name)
{
    std::vector<Json> events;
    for (auto& event : m_simulator.store().trackedEvents())
        if (event.value("event_name", "") == name)
            events.push_back(event);
    return events;
}

void SimulatorTest::startRealtime()
{
    ZMPusherManager::shared()->start();
    runUntil([] { return ZMPusherManager::shared()->client()->isConnected(); });
    // The monitor's first answer asks for a connection too; let it find the client connected.
    settleReachability();
}

void SimulatorTest::settleReachability()
{
    platform::net::Reachability::queue().drain();
    platform::dispatch::mainQueue().runPending();
}

void SimulatorTest::settleRequests()
{
    auto& session = platform::net::URLSession::shared();
    // Checks again after running the completions, because one of them may send a new request and
    // raise the count above zero.
    do {
        runUntil([&] { return session.unfinishedTasks() == 0; });
        // A completion hands the answer on through the main queue.
        platform::dispatch::mainQueue().runPending();
    } while (session.unfinishedTasks() != 0);
}

std::shared_ptr<servicesim::ScriptedDoctor> SimulatorTest::doctorOf(const ZMTransaction& transaction)
{
    // A transaction with no id yet is looked up as -1.
    return realtime().doctorForTransaction(transaction.transactionId().value_or(-1));
}

std::vector<servicesim::RealtimeClientEvent> SimulatorTest::doctorReceived(const ZMTransaction& transaction, const std::string& event)
{
    auto doctor = doctorOf(transaction);
    // When there is no doctor yet, the result is an empty list rather than a null.
    return doctor ? doctor->receivedEvents(event) : std::vector<servicesim::RealtimeClientEvent> {};
}

}
