#pragma once

#include "SimulatorTest.h"

#include "Classes/Managers/ZMPusherManager.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMTransaction.h"

#include <gmock/gmock.h>
#include <memory>
#include <string>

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

// The kit's calls against the simulator. Its doctors never answer by themselves: the tests
// drive them, or give them a script.
class TransactionTest : public testsupport::SimulatorTest {
protected:
    servicesim::DoctorScript doctorScript() const override;

    // A customer known to the back end, with a card, made current in the kit.
    std::shared_ptr<ZMCustomer> signInNewCustomer();
    // Requests a call and waits for its completion. The result keeps the transaction.
    std::shared_ptr<CallResult> requestCall();
};

}
