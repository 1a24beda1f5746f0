/*
 * Builds a test fixture in which the kit talks to a local service simulator. SetUp starts the
 * simulator and writes a host bundle whose Info.plist carries a white-labeling ID and a display
 * name. It installs that bundle as the main bundle and points both the shared settings' production
 * base URL and the payments client at the simulator. It also installs recording analytics.
 * TearDown stops the simulator and resets every shared object SetUp or a test may have touched.
 * The helpers seed the simulator's store with customers and cards and filter the events it
 * received.
 */
#include "ServiceFixture.h"

#include "Classes/Managers/ZMBaseAPIManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/payments/APIClient.h"
#include "Platform/security/Keychain.h"

using platform::foundation::Json;

void ServiceTest::SetUp()
{
    KitTest::SetUp();
    m_simulator.start();

    auto bundleFolder = dataDirectory() / "Host.app";
    std::filesystem::create_directories(bundleFolder);
    platform::foundation::writePropertyListFile(bundleFolder / "Info.plist", Json { { "ZumiSDKID", "acme" }, { "CFBundleDisplayName", "Acme Health" } });
    auto bundle = platform::foundation::Bundle::withPath(bundleFolder);
    platform::foundation::Bundle::setMain(bundle);

    // Only the first initSharedWithBundle takes effect, so the shared settings are cleared first;
    // otherwise a shared instance left from earlier would keep its own base URL.
    ZMAppSettings::resetSharedForTesting();
    // The whole settings file is nested under "App Settings". It holds only a production
    // configuration, which is the configuration chosen by default.
    ZMAppSettings::initSharedWithBundle(bundle, bundle, Json { { "App Settings", { { "configurations", { { "production", {
        { "baseUrl", m_simulator.baseUrl() },
        { "defaultApiToken", servicesim::SampleDefaultToken },
        { "stripePublishKey", "pk_test_sample" },
    } } } } } } });
    platform::payments::APIClient::setBaseURL(m_simulator.rootUrl());
    m_analytics = platform::analytics::RecordingAnalytics::install();
}

void ServiceTest::TearDown()
{
    // Each reset below undoes a global that SetUp or a test set, so the next test starts from a
    // clean process-wide state.
    m_simulator.stop();
    ZMCustomer::resetCurrentCustomerForTesting();
    ZMBaseAPIManager::resetSharedInstancesForTesting();
    ZMUserDefaults::resetSharedForTesting();
    ZMAppSettings::resetSharedForTesting();
    platform::foundation::Bundle::setMain(nullptr);
    platform::payments::APIClient::setBaseURL(std::nullopt);
    platform::analytics::resetForTesting();
    platform::security::Keychain::resetForTesting();
    KitTest::TearDown();
}

std::shared_ptr<ZMCustomer> ServiceTest::signInNewCustomer(const std::string& email)
{
    // Every customer made here gets the same first name, last name and password; only the email
    // varies.
    auto record = m_simulator.store().createCustomer(Json { { "email", email }, { "first_name", "Ada" }, { "last_name", "Lovelace" } }, "secret-password");
    // The kit's customer is built from the store's rendered record, not from the request data, so
    // it carries whatever the store added.
    auto customer = ZMCustomer::newWithDictionary(servicesim::Store::render(record));
    customer->useAsCurrentCustomer();
    return customer;
}

void ServiceTest::giveCards(long customerId, const std::vector<std::pair<std::string, std::string>>& cards)
{
    auto record = m_simulator.store().customer(customerId);
    for (auto& [brand, last4] : cards)
        record->cards.push_back(m_simulator.store().makeCard(brand, last4, 3, 2040));
    // A Stripe ID is assigned only when the record has none, so repeated calls keep the first one;
    // for example, customer 7 gets "cus_sim7".
    if (!record->stripeCustomerId)
        record->stripeCustomerId = "cus_sim" + std::to_string(customerId);
    // Writes the changed record back into the store so later requests to the simulator see the
    // cards.
    m_simulator.store().updateCustomer(*record);
}

std::vector<servicesim::Json> ServiceTest::trackedEvents(const std::string& name)
{
    std::vector<servicesim::Json> events;
    for (auto& event : m_simulator.store().trackedEvents())
        if (event.value("event_name", "") == name)
            events.push_back(event);
    return events;
}

