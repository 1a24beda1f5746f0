#pragma once

#include "KitTest.h"

#include "Classes/Models/ZMCustomer.h"
#include "Platform/analytics/AllClients.h"
#include "ServiceSimulator.h"

#include <memory>
#include <ostream>
#include <string>

namespace platform::analytics {
inline void PrintTo(const Call& call, std::ostream* out)
{
    *out << call.client << " " << call.operation << " " << call.arguments.dump();
}
}

// The kit talking to the simulated back end on loopback: settings whose base URL is the
// simulator's, a host bundle with a white-labeling identifier, analytics recorded, and the
// payment service's address pointing at the simulator too.
class ServiceTest : public testsupport::KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    servicesim::ServiceSimulator& simulator() { return m_simulator; }
    platform::analytics::RecordingAnalytics& analytics() { return *m_analytics; }

    // A customer known to the back end, made current in the kit with its token.
    std::shared_ptr<ZMCustomer> signInNewCustomer(const std::string& email = "ada@example.com");
    // Saves a card (brand, last4) to the back end's customer and gives back the card objects.
    void giveCards(long customerId, const std::vector<std::pair<std::string, std::string>>& cards);

    // The tracked events the back end received, by name.
    std::vector<servicesim::Json> trackedEvents(const std::string& name);
    // Turns the main queue until the flag is set (real I/O), failing the test on time-out.
    void waitFor(const bool& flag) { runUntil([&] { return flag; }); }

private:
    servicesim::ServiceSimulator m_simulator;
    std::shared_ptr<platform::analytics::RecordingAnalytics> m_analytics;
};
