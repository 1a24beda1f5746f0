/*
 * Builds Apple Pay payment requests with the header's defaults, and checks whether one can be
 * submitted: that needs device support and a non-empty merchant identifier.
 */
#include "Platform/payments/ApplePay.h"

#include "Platform/device/Device.h"

namespace platform::payments {

PaymentRequest paymentRequestWithMerchantIdentifier(const std::string& merchantIdentifier)
{
    PaymentRequest request;
    request.merchantIdentifier = merchantIdentifier;
    return request;
}

bool canSubmitPaymentRequest(const PaymentRequest& request)
{
    return device::current().canMakePayments && !request.merchantIdentifier.empty();
}

}
