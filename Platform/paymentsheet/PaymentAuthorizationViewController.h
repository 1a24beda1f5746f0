#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/payments/ApplePay.h"
#include "Platform/ui/ViewController.h"

#include <functional>
#include <memory>
#include <optional>

namespace platform::ui {
class Button;
class Label;
}

namespace platform::payments {

// What the merchant tells the sheet about an authorised payment.
enum class PaymentAuthorizationStatus {
    Success,
    Failure,
};

// The merchant's answer to an authorised payment: it runs once, from any thread, and is moved to
// wherever the answer is made.
using PaymentAuthorizationCompletion = dispatch::OnceCallback<void(PaymentAuthorizationStatus)>;

class PaymentAuthorizationViewController;

class PaymentAuthorizationViewControllerDelegate {
public:
    virtual ~PaymentAuthorizationViewControllerDelegate() = default;
    // The user authorised the payment. The sheet shows that it is processing until the
    // completion runs with the outcome.
    virtual void paymentAuthorizationViewControllerDidAuthorizePayment(PaymentAuthorizationViewController& sheet, const Payment& payment,
        PaymentAuthorizationCompletion completion)
        = 0;
    // The sheet is done: the user cancelled it, or it has shown the outcome. The delegate
    // dismisses it.
    virtual void paymentAuthorizationViewControllerDidFinish(PaymentAuthorizationViewController& sheet) = 0;
};

// The Apple Pay test sheet, in place of the system's: a screen presented modally that shows the
// request's summary items and the test wallet's card, with "Pay" and "Cancel" buttons the user
// (or the test driver) taps. "Pay" authorises a payment of the test card and waits for the
// merchant's outcome; once it has it, the sheet shows it and tells its delegate it is done.
class PaymentAuthorizationViewController : public ui::ViewController {
    ZUMI_UI_OBJECT(PaymentAuthorizationViewController, ui::ViewController)
public:
    // The card of the test wallet.
    static constexpr const char* testCardDisplayName = "Visa 4242";
    static constexpr const char* testCardNetwork = "Visa";

    // Nothing when the sheet cannot show the request: the device cannot pay with Apple Pay, the
    // request names no merchant or has no summary item, or an item has no label or an amount that
    // is not a decimal number ("100.00").
    static std::shared_ptr<PaymentAuthorizationViewController> create(PaymentRequest request);

    explicit PaymentAuthorizationViewController(PaymentRequest request);

    const PaymentRequest& request() const { return m_request; }
    std::shared_ptr<PaymentAuthorizationViewControllerDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<PaymentAuthorizationViewControllerDelegate>& delegate) { m_delegate = delegate; }

    // Between "Pay" and the merchant's outcome.
    bool isAuthorizing() const { return m_authorizing; }
    // The outcome the merchant gave, once it has.
    std::optional<PaymentAuthorizationStatus> authorizationStatus() const { return m_status; }

    // The buttons' actions.
    void authorize();
    void cancel();

    void loadView() override;

private:
    void completed(PaymentAuthorizationStatus status);
    void finish();

    PaymentRequest m_request;
    std::weak_ptr<PaymentAuthorizationViewControllerDelegate> m_delegate;
    bool m_authorizing { false };
    bool m_finished { false };
    std::optional<PaymentAuthorizationStatus> m_status;
    unsigned m_payments { 0 };
    std::shared_ptr<ui::Label> m_statusLabel;
    std::shared_ptr<ui::Button> m_payButton;
    std::shared_ptr<ui::Button> m_cancelButton;
};

// Whether the text is a decimal amount the sheet can show: digits, optionally a point and digits.
bool isDecimalAmount(const std::string& amount);

}
