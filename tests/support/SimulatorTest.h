#pragma once

#include "KitTest.h"

#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMTransaction.h"
#include "Platform/analytics/AllClients.h"
#include "Platform/foundation/Json.h"
#include "ServiceSimulator.h"
#include "realtime/RealtimeService.h"
#include "realtime/ScriptedDoctor.h"

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace platform::analytics {
// Shows a recorded analytics call in a failed expectation.
inline void PrintTo(const Call& call, std::ostream* out)
{
    *out << call.client << " " << call.operation << " " << call.arguments.dump();
}
}

namespace testsupport {

// A card saved to a customer on the back end (it expires 3/2040).
struct SavedCard {
    std::string brand;
    std::string last4;
};

// The kit talking to the service simulator on loopback. Before each test:
// - the simulator serves on a free port, every doctor following doctorScript();
// - the main bundle is a host folder (hostBundleFolder()) whose Info.plist has the
//   white-labeling identifier "acme" (hostIdentifier) and the display name "Acme Health";
// - the shared settings hold configuration() as "production": the simulator's base URL and
//   realtime URL, the app's default token and the realtime key, a test publishable key, and
//   extraConfiguration();
// - the payment service's address is the simulator's, analytics are recorded (analytics()) and
//   pictures are not fetched: the URLs asked of the image cache are kept in photoLoads().
// After each test the realtime manager goes first, then the simulator stops and every kit
// singleton, the main bundle, analytics, the keychain and the image cache are reset.
//
//     class PaymentScreenTest : public testsupport::SimulatorTest {
//     protected:
//         Json extraConfiguration() const override { return { { "mixpanel", "token" }, { "stripePublishKey", nullptr } }; }
//     };
//     TEST_F(PaymentScreenTest, ...) { auto customer = signInNewCustomer("ada@example.com", { { "Visa", "4242" } }); ... }
class SimulatorTest : public KitTest {
protected:
    using Json = platform::foundation::Json;

    static constexpr const char* hostIdentifier = "acme";
    static constexpr const char* hostDisplayName = "Acme Health";

    void SetUp() override;
    void TearDown() override;

    // Hooks that SetUp reads.
    // Merged over the default configuration: a key here is added or replaces the default's, a
    // null value removes it.
    virtual Json extraConfiguration() const { return Json::object(); }
    // What every doctor of the simulator does; the default accepts the call at once.
    virtual servicesim::DoctorScript doctorScript() const { return {}; }

    servicesim::ServiceSimulator& simulator() { return m_simulator; }
    servicesim::RealtimeService& realtime() { return m_simulator.realtime(); }
    platform::analytics::RecordingAnalytics& analytics() { return *m_analytics; }
    const std::filesystem::path& hostBundleFolder() const { return m_hostBundleFolder; }
    // The URLs that the image cache was asked to fetch, in order (they never answer).
    const std::vector<std::string>& photoLoads() const { return m_photoLoads; }

    // The "production" configuration that SetUp gave the shared settings.
    Json configuration() const;
    // Sets the shared settings up anew with this "production" configuration.
    void useConfiguration(const Json& configuration);

    // A customer known to the back end (Ada Lovelace, password "secret-password") with these
    // cards saved; it has a payment-service customer id when it has cards.
    servicesim::Customer addCustomer(const std::string& email = "ada@example.com", const std::vector<SavedCard>& cards = {});
    // Saves cards to the back end's customer, giving it a payment-service customer id if it has none.
    void giveCards(long customerId, const std::vector<SavedCard>& cards);
    // The back end's customer, as the back end renders it, made current in the kit with its token.
    std::shared_ptr<ZMCustomer> signIn(const servicesim::Customer& customer);
    // addCustomer() and signIn() in one.
    std::shared_ptr<ZMCustomer> signInNewCustomer(const std::string& email = "ada@example.com", const std::vector<SavedCard>& cards = {});

    // The tracked events the back end received with this name, in order.
    std::vector<Json> trackedEvents(const std::string& name);

    // Starts the realtime manager and waits until it is connected.
    void startRealtime();
    // Lets the reachability monitors finish looking and runs on the main queue what their answers
    // posted there: afterwards, whatever an answer would set off has happened.
    void settleReachability();
    // Turns the main queue until every request the kit has sent is answered and the answers'
    // completions have run (and those of any request they sent in turn).
    void settleRequests();
    // The simulator's doctor of a call, once the call has its channel.
    std::shared_ptr<servicesim::ScriptedDoctor> doctorOf(const ZMTransaction& transaction);
    // The client events of this name that the doctor of a call received so far.
    std::vector<servicesim::RealtimeClientEvent> doctorReceived(const ZMTransaction& transaction, const std::string& event);

    // Turns the main queue until the flag is set (real I/O), failing the test on time-out.
    void waitFor(const bool& flag) { runUntil([&] { return flag; }); }

private:
    servicesim::ServiceSimulator m_simulator;
    std::filesystem::path m_hostBundleFolder;
    std::shared_ptr<platform::analytics::RecordingAnalytics> m_analytics;
    std::vector<std::string> m_photoLoads;
};

}
