#pragma once

#include "Platform/dispatch/Callback.h"
#include "Platform/foundation/Error.h"
#include "Platform/payments/ApplePay.h"
#include "Platform/payments/CardParams.h"
#include "Platform/payments/Token.h"

#include <functional>
#include <optional>
#include <string>

namespace platform::payments {

// The error domain of the payment service and its codes.
inline constexpr const char* ErrorDomain = "com.stripe.lib";
enum ErrorCode {
    ConnectionError = 40,
    InvalidRequestError = 50,
    APIError = 60,
    CardError = 70,
};
// User-info keys beside NSLocalizedDescription.
inline constexpr const char* ErrorMessageKey = "com.stripe.lib:ErrorMessageKey";
inline constexpr const char* CardErrorCodeKey = "com.stripe.lib:CardErrorCodeKey";
inline constexpr const char* ErrorParameterKey = "com.stripe.lib:ErrorParameterKey";

// The payment service's public API, reached with a publishable key: card details become a
// single-use token by a form-encoded POST to "<base URL>/v1/tokens". Neither the card details
// nor the key are ever logged.
class APIClient {
public:
    using TokenCompletion = dispatch::OnceCallback<void(std::optional<Token>, foundation::OptionalError)>;

    explicit APIClient(std::string publishableKey);

    const std::string& publishableKey() const { return m_publishableKey; }

    // The completion runs once, on the main queue. An empty key, a secret key ("sk_..."), or an
    // address that is not "https" (the service's, or one it redirects to; plain "http" is allowed
    // to this machine only) fails with InvalidRequestError and sends nothing. A host that cannot
    // be found is logged with what named the address.
    void createTokenWithCard(const CardParams& card, TokenCompletion completion) const;
    // The same for an authorised Apple Pay payment: its token data goes as "pk_token".
    void createTokenWithPayment(const Payment& payment, TokenCompletion completion) const;

    // The service's base URL: the setting when one was made, else $ZUMI_PAYMENTS_BASE_URL, else
    // "https://api.stripe.com". Nothing restores the default.
    static std::string baseURL();
    static void setBaseURL(std::optional<std::string> url);

    // The body of a card tokenisation: "card[number]=...&card[exp_month]=..." with every name and
    // value percent-encoded.
    static std::string formEncodedCard(const CardParams& card);

private:
    void postToken(std::string body, TokenCompletion completion) const;

    std::string m_publishableKey;
};

}
