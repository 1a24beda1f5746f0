#pragma once

#include <string>
#include <vector>

namespace platform::payments {

// A line of the Apple Pay sheet: a label and a decimal amount ("100.00").
struct PaymentSummaryItem {
    std::string label;
    std::string amount;
};

// What the Apple Pay sheet asks the user to pay.
struct PaymentRequest {
    std::string merchantIdentifier;
    std::string countryCode { "US" };
    std::string currencyCode { "USD" };
    std::vector<PaymentSummaryItem> paymentSummaryItems;
    std::vector<std::string> supportedNetworks { "AmEx", "MasterCard", "Visa", "Discover" };
};

// A payment the user authorised on the sheet: the payment token's data and what the sheet shows
// of the card ("Visa 4242", network "Visa").
struct Payment {
    std::string paymentData;
    std::string displayName;
    std::string paymentNetwork;
    std::string transactionIdentifier;
};

// A request for the merchant, in US dollars in the United States, without summary items.
PaymentRequest paymentRequestWithMerchantIdentifier(const std::string& merchantIdentifier);
// Whether the device can pay with Apple Pay and the request names a merchant.
bool canSubmitPaymentRequest(const PaymentRequest& request);

}
