/*
 * Exercises the payment authorisation sheet through the UI test driver. The fixture enables
 * payments on the simulated device, puts a root view controller in a key window and lets the UI
 * settle. presentSheet then presents a sheet for a fixed request, with a recording Merchant as its
 * delegate. Tests tap buttons by label, hand the merchant's stored completion an outcome, and
 * check what the delegate was told, the sheet's state and whether it was dismissed.
 */
#include "KitTest.h"

#include "Platform/device/Device.h"
#include "Platform/paymentsheet/PaymentAuthorizationViewController.h"
#include "Platform/ui/Driver.h"
#include "Platform/ui/Testing.h"
#include "Platform/ui/Window.h"

#include <gmock/gmock.h>

using namespace platform::payments;
using namespace platform::ui;

namespace {

// A request the sheet accepts: one summary item labelled Acme for 100.00, which the sheet shows as
// $100.00.
PaymentRequest acmeRequest()
{
    auto request = paymentRequestWithMerchantIdentifier("merchant.com.acme");
    request.paymentSummaryItems = { { "Acme", "100.00" } };
    return request;
}

// Remembers what the sheet told it; answers the payment only when the test says so.
class Merchant : public PaymentAuthorizationViewControllerDelegate {
public:
    // Keeps every payment and only the latest completion; the test calls answer when it wants
    // authorisation to end.
    void paymentAuthorizationViewControllerDidAuthorizePayment(PaymentAuthorizationViewController&, const Payment& payment,
        PaymentAuthorizationCompletion completion) override
    {
        payments.push_back(payment);
        answer = std::move(completion);
    }
    // Counts finishes and dismisses the sheet only while it is still presented, so a sheet that is
    // already gone is not dismissed again.
    void paymentAuthorizationViewControllerDidFinish(PaymentAuthorizationViewController& sheet) override
    {
        ++finished;
        if (sheet.presentingViewController())
            sheet.dismissViewControllerAnimated(false);
    }

    std::vector<Payment> payments;
    PaymentAuthorizationCompletion answer;
    int finished { 0 };
};

class PaymentSheetTest : public testsupport::KitTest {
protected:
    void SetUp() override
    {
        KitTest::SetUp();
        platform::device::configure([](platform::device::Configuration& device) { device.canMakePayments = true; });
        window = std::make_shared<Window>();
        root = std::make_shared<ViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        settle();
    }
    void TearDown() override
    {
        platform::ui::resetForTesting();
        KitTest::TearDown();
    }
    // Moves time on by one second so presentation, dismissal and queued work finish before the
    // test looks.
    void settle() { advanceSeconds(1); }

    std::shared_ptr<PaymentAuthorizationViewController> presentSheet()
    {
        auto sheet = PaymentAuthorizationViewController::create(acmeRequest());
        sheet->setDelegate(merchant);
        root->presentViewController(sheet, false);
        settle();
        return sheet;
    }

    std::shared_ptr<Window> window;
    std::shared_ptr<ViewController> root;
    // The fixture holds the merchant for the whole test, so the recorder is still there when the
    // sheet reports to it.
    std::shared_ptr<Merchant> merchant = std::make_shared<Merchant>();
};

TEST_F(PaymentSheetTest, ASheetIsMadeOnlyForARequestItCanShow)
{
    struct Case {
        const char* name;
        std::function<void(PaymentRequest&)> change;
        bool made;
    };
    // The changes that block a sheet are no merchant, no summary item, an empty label, a comma as
    // decimal mark and a trailing point with no digits. A whole amount with no decimals is
    // accepted.
    std::vector<Case> cases {
        { "complete", [](PaymentRequest&) {}, true },
        { "no merchant", [](PaymentRequest& r) { r.merchantIdentifier.clear(); }, false },
        { "no summary item", [](PaymentRequest& r) { r.paymentSummaryItems.clear(); }, false },
        { "no label", [](PaymentRequest& r) { r.paymentSummaryItems[0].label.clear(); }, false },
        { "amount not a number", [](PaymentRequest& r) { r.paymentSummaryItems[0].amount = "100,00"; }, false },
        { "amount without decimals", [](PaymentRequest& r) { r.paymentSummaryItems[0].amount = "100."; }, false },
        { "whole amount", [](PaymentRequest& r) { r.paymentSummaryItems[0].amount = "100"; }, true },
    };
    for (auto& [name, change, made] : cases) {
        SCOPED_TRACE(name);
        auto request = acmeRequest();
        change(request);
        EXPECT_EQ(PaymentAuthorizationViewController::create(request) != nullptr, made);
    }
    platform::device::configure([](platform::device::Configuration& device) { device.canMakePayments = false; });
    EXPECT_FALSE(PaymentAuthorizationViewController::create(acmeRequest())) << "a device that cannot pay";
}

TEST_F(PaymentSheetTest, PayWaitsForTheMerchantsOutcomeWhichCountsOnce)
{
    auto sheet = presentSheet();
    EXPECT_THAT(Driver::snapshot(), ::testing::HasSubstr("PAY Acme $100.00"));
    ASSERT_TRUE(Driver::tap("Pay"));
    ASSERT_EQ(merchant->payments.size(), 1u);
    EXPECT_EQ(merchant->payments[0].displayName, "Visa 4242");
    EXPECT_EQ(merchant->payments[0].paymentNetwork, "Visa");
    EXPECT_FALSE(merchant->payments[0].paymentData.empty());
    EXPECT_TRUE(sheet->isAuthorizing());
    EXPECT_FALSE(Driver::tap("Cancel")) << "no cancelling while the merchant works";
    EXPECT_FALSE(Driver::tap("Pay"));

    // The outcome takes effect only after settle. The sheet then shows it, tells the merchant it
    // finished, and the delegate dismisses it.
    std::move(merchant->answer)(PaymentAuthorizationStatus::Success);
    EXPECT_FALSE(merchant->answer) << "the answer is made once: nothing is left to answer again";
    settle();
    EXPECT_EQ(sheet->authorizationStatus(), PaymentAuthorizationStatus::Success);
    EXPECT_FALSE(sheet->isAuthorizing());
    EXPECT_EQ(merchant->finished, 1) << "done once it has shown the outcome";
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(PaymentSheetTest, CancelTellsTheMerchantItIsDone)
{
    presentSheet();
    ASSERT_TRUE(Driver::tap("Cancel"));
    settle();
    EXPECT_EQ(merchant->finished, 1);
    EXPECT_TRUE(merchant->payments.empty());
    EXPECT_FALSE(root->presentedViewController());
}

TEST_F(PaymentSheetTest, AnOutcomeForASheetThatHasGoneIsIgnored)
{
    auto sheet = presentSheet();
    ASSERT_TRUE(Driver::tap("Pay"));
    root->dismissViewControllerAnimated(false);
    settle();
    // The test drops its reference to the dismissed sheet before answering. The completion must
    // then do nothing, so the merchant is never told it finished.
    sheet.reset();
    std::move(merchant->answer)(PaymentAuthorizationStatus::Success);
    settle();
    EXPECT_EQ(merchant->finished, 0);
}

}
