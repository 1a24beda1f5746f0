/*
 * Implements the transaction fixture. The simulator's doctors are set to ignore calls, so every
 * test drives them itself. signInNewCustomer signs in a fixed customer with one card. requestCall
 * starts a call, pumps the queue until the completion has run, and returns what both callbacks
 * reported.
 */
#include "TransactionFixture.h"

namespace transactiontest {

servicesim::DoctorScript TransactionTest::doctorScript() const
{
    servicesim::DoctorScript manual;
    // With Ignore as the answer, a doctor neither accepts nor declines until the test tells it to.
    manual.answer = servicesim::DoctorScript::Answer::Ignore;
    return manual;
}

std::shared_ptr<ZMCustomer> TransactionTest::signInNewCustomer()
{
    return SimulatorTest::signInNewCustomer("ada@example.com", { { "Visa", "4242" } });
}

std::shared_ptr<CallResult> TransactionTest::requestCall()
{
    auto result = std::make_shared<CallResult>();
    // Both callbacks hold only a weak reference, so a callback that arrives after the test has
    // dropped the result does nothing.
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
    // Only the completion is waited for; onCallCount keeps counting later start_call events as
    // long as the result lives.
    runUntil([&] { return result->completed; });
    return result;
}

}
