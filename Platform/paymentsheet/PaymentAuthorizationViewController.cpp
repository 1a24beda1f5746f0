/*
 * Builds and runs a modal test payment sheet. create checks the request, and loadView lays out
 * labels and buttons from near the bottom of the screen. "Pay" runs authorize, which hands a
 * generated test payment to the delegate and waits for its completion; completed then records the
 * outcome, and finish tells the delegate the sheet is done. The flags m_authorizing, m_status and
 * m_finished gate both button actions. Together they allow at most one authorisation, refuse
 * cancelling while an outcome is pending, and report the finish only once.
 */
#include "Platform/paymentsheet/PaymentAuthorizationViewController.h"

#include "Platform/dispatch/MainQueue.h"
#include "Platform/foundation/Uuid.h"
#include "Platform/ui/Button.h"
#include "Platform/ui/Label.h"
#include "Platform/ui/Screen.h"
#include "Platform/ui/View.h"

#include <algorithm>
#include <cctype>

namespace platform::payments {

// The text must have digits on each side of a single point. "100.00" splits into "100" and "00"
// and passes. "100." fails on its empty fraction, and ".5" on its empty whole part. "1.2.3" fails
// because the part after the first point, "2.3", holds a point. The empty string fails.
bool isDecimalAmount(const std::string& amount)
{
    // The lambda takes unsigned char so that bytes above 127 reach std::isdigit as non-negative
    // values.
    auto digits = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
    };
    auto point = amount.find('.');
    if (point == std::string::npos)
        return digits(amount);
    return digits(std::string_view(amount).substr(0, point)) && digits(std::string_view(amount).substr(point + 1));
}

std::shared_ptr<PaymentAuthorizationViewController> PaymentAuthorizationViewController::create(PaymentRequest request)
{
    if (!canSubmitPaymentRequest(request) || request.paymentSummaryItems.empty())
        return nullptr;
    // Items are checked in order, and the first bad item rejects the whole request.
    for (auto& item : request.paymentSummaryItems) {
        if (item.label.empty() || !isDecimalAmount(item.amount))
            return nullptr;
    }
    return std::make_shared<PaymentAuthorizationViewController>(std::move(request));
}

PaymentAuthorizationViewController::PaymentAuthorizationViewController(PaymentRequest request)
    : m_request(std::move(request))
{
}

// Labels start 320 points above the screen bottom, 30 apart. With one summary item, the four
// labels sit at h-320, h-290, h-260 and h-230, which leaves y at h-200. "Pay" then goes at h-190
// and "Cancel" at h-136.
void PaymentAuthorizationViewController::loadView()
{
    auto bounds = ui::Screen::main().bounds();
    auto root = std::make_shared<ui::View>(bounds);
    root->setBackgroundColor(graphics::Color::white());
    double width = bounds.width() - 40;
    double y = bounds.height() - 320;

    // The lambda captures y by reference, so each call places its label below the previous one.
    auto addLabel = [&](std::string text) {
        auto label = std::make_shared<ui::Label>(ui::Rect::make(20, y, width, 24));
        label->setText(std::move(text));
        root->addSubview(label);
        y += 30;
        return label;
    };
    addLabel("Apple Pay");
    addLabel(std::string("Card: ") + testCardDisplayName);
    for (auto& item : m_request.paymentSummaryItems)
        addLabel("PAY " + item.label + " $" + item.amount);
    m_statusLabel = addLabel("");

    m_payButton = std::make_shared<ui::Button>(ui::Rect::make(20, y + 10, width, 44));
    m_payButton->setTitle("Pay");
    // The buttons hold only a weak reference, so they do not keep the sheet alive. A tap after the
    // sheet is released does nothing.
    std::weak_ptr<PaymentAuthorizationViewController> weakSelf = sharedAs<PaymentAuthorizationViewController>();
    m_payButton->addTarget(this, "authorize", ui::ControlEventTouchUpInside, [weakSelf](auto&) {
        if (auto self = weakSelf.lock())
            self->authorize();
    });
    root->addSubview(m_payButton);

    m_cancelButton = std::make_shared<ui::Button>(ui::Rect::make(20, y + 64, width, 44));
    m_cancelButton->setTitle("Cancel");
    m_cancelButton->addTarget(this, "cancel", ui::ControlEventTouchUpInside, [weakSelf](auto&) {
        if (auto self = weakSelf.lock())
            self->cancel();
    });
    root->addSubview(m_cancelButton);
    setView(root);
}

void PaymentAuthorizationViewController::authorize()
{
    // The sheet ignores a tap during authorisation, after an outcome, or after finishing. Without
    // a delegate, nothing changes and the buttons stay enabled.
    if (m_authorizing || m_status || m_finished)
        return;
    auto delegate = m_delegate.lock();
    if (!delegate)
        return;
    // The view is loaded so that the status label and the buttons exist even when authorize is
    // called before the sheet is shown.
    loadViewIfNeeded();
    m_authorizing = true;
    m_statusLabel->setText("Processing");
    m_payButton->setEnabled(false);
    m_cancelButton->setEnabled(false);

    Payment payment;
    // Each authorisation gets fresh UUIDs for its payment data and its transaction identifier.
    payment.paymentData = "test-payment-" + foundation::makeUuidString();
    payment.displayName = testCardDisplayName;
    payment.paymentNetwork = testCardNetwork;
    payment.transactionIdentifier = foundation::makeUuidString();

    std::weak_ptr<PaymentAuthorizationViewController> weakSelf = sharedAs<PaymentAuthorizationViewController>();
    delegate->paymentAuthorizationViewControllerDidAuthorizePayment(*this, payment, [weakSelf](PaymentAuthorizationStatus status) {
        // The completion may run on any thread, so the outcome is moved to the main queue before
        // the sheet's state and labels change.
        dispatch::async([weakSelf, status] {
            if (auto self = weakSelf.lock())
                self->completed(status);
        });
    });
}

void PaymentAuthorizationViewController::completed(PaymentAuthorizationStatus status)
{
    m_authorizing = false;
    m_status = status;
    if (m_statusLabel)
        m_statusLabel->setText(status == PaymentAuthorizationStatus::Success ? "Payment Successful" : "Payment Not Completed");
    // The sheet has shown the outcome; unless its merchant already took it away, it is done.
    if (presentingViewController() && !isBeingDismissed())
        finish();
}

void PaymentAuthorizationViewController::cancel()
{
    // This is refused while an outcome is pending. After an outcome that did not finish the sheet,
    // cancel still finishes it.
    if (m_authorizing || m_finished)
        return;
    finish();
}

void PaymentAuthorizationViewController::finish()
{
    // The check guarantees the delegate hears of the finish once, whether it came from cancel or
    // completed.
    if (m_finished)
        return;
    m_finished = true;
    if (auto delegate = m_delegate.lock())
        delegate->paymentAuthorizationViewControllerDidFinish(*this);
}

}
