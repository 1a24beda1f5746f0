#pragma once

#include "KitTest.h"

#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMTransaction.h"
#include "ServiceSimulator.h"
#include "realtime/RealtimeService.h"
#include "realtime/ScriptedDoctor.h"

#include <gmock/gmock.h>
#include <memory>
#include <string>
#include <vector>

namespace transactiontest {

using platform::foundation::Json;
using platform::foundation::OptionalError;

// What a call request handed back.
struct CallResult {
    bool completed { false };
    std::shared_ptr<ZMTransaction> transaction;
    std::optional<std::string> paymentMessage;
    OptionalError error;
    int onCallCount { 0 };
};

// The kit against the simulated back end and realtime service on loopback: settings whose base
// URL and realtime key are the simulator's, the realtime endpoint pointed at the simulator, and
// photo loads counted instead of fetched.
class TransactionTest : public testsupport::KitTest {
protected:
    void SetUp() override;
    void TearDown() override;

    servicesim::ServiceSimulator& simulator() { return *m_simulator; }
    servicesim::RealtimeService& realtime() { return m_simulator->realtime(); }

    // A customer known to the back end, with a card, made current in the kit.
    std::shared_ptr<ZMCustomer> signInNewCustomer();
    // Starts the realtime manager and waits until it is connected.
    void startRealtime();
    // Requests a call and waits for its completion. The result keeps the transaction.
    std::shared_ptr<CallResult> requestCall();
    std::shared_ptr<servicesim::ScriptedDoctor> doctorOf(const ZMTransaction& transaction);
    // The client events the doctor received so far.
    std::vector<servicesim::RealtimeClientEvent> doctorReceived(const ZMTransaction& transaction, const std::string& event);

    // Waits for real I/O (the simulator does not wake the main queue, so it is turned in slices).
    bool runUntil(const std::function<bool()>& condition, platform::dispatch::Duration limit = std::chrono::seconds(10));

    std::vector<std::string> photoLoads;

private:
    std::unique_ptr<servicesim::ServiceSimulator> m_simulator;
};

}
