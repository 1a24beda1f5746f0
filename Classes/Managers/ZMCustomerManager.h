#pragma once

#include "Classes/Managers/ZMBaseAPIManager.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class ZMCustomer;

// The client of the back end's customers: sign-in by e-mail and password or by customer id, the
// e-mail check, sign-up, update and password reset. A customer that the back end hands back
// becomes the current one, is identified to product analytics and has its stored cards
// reloaded. Failures become the texts the screens show; every outcome is a tracked event.
// Completions are optional and run once, on the main queue.
class ZMCustomerManager : public ZMBaseAPIManager {
    ZM_SHARED_MANAGER(ZMCustomerManager)

public:
    using Completion = platform::dispatch::OnceCallback<void(OptionalError)>;
    using ExistsCompletion = platform::dispatch::OnceCallback<void(bool exists, OptionalError)>;
    using UpdateCompletion = platform::dispatch::OnceCallback<void(OptionalError, bool cardTokenConsumed)>;

    static constexpr const char* signInErrorText = "Something went wrong. Check your username or password, please.";
    static constexpr const char* signUpErrorText = "You're already registered with Zumi, thank you! Please log in or register with another email address.";
    static constexpr const char* cardFailedDomain = "card failed";
    static constexpr const char* cardFailedMessage = "The provided credit card could not be verified.";

    // Makes the customer current, identifies it to product analytics and, when it has a
    // card-processor id, loads its cards (the completion waits for them and gets their error).
    // Without a card-processor id the completion runs at once, before this returns.
    void setAndLoadCurrentCustomer(const std::shared_ptr<ZMCustomer>& customer, Completion completion);

    // GET "authenticate" with the headers "X-CustomerEmail" and "X-CustomerPassword".
    void authenticateWithEmail(const std::string& email, const std::string& password, Completion completion);
    // GET "customers/<id>".
    void authenticateWithCustomerId(std::int64_t customerId, Completion completion);
    // POST "email_exists" with {"email": e-mail}; an answer without "exists" counts as false.
    void emailExists(const std::string& email, ExistsCompletion completion);
    // POST "customers" with the customer's dictionary; on success the reply's customer is merged
    // into this very object, its password fields are cleared and it becomes current.
    void createCustomer(const std::shared_ptr<ZMCustomer>& customer, Completion completion);
    // PUT "customers/<id>" with the customer's dictionary (its card token cleared first). The flag
    // tells whether the back end took a card token: the reply left the current customer with a
    // card token and a card-processor id (the token is then cleared).
    void updateCustomer(const std::shared_ptr<ZMCustomer>& customer, UpdateCompletion completion);
    // POST "customers/reset_password" with {"email": e-mail}.
    void resetPassword(const std::string& email, Completion completion);

private:
    void signInAnswered(std::optional<Json> json, const std::shared_ptr<const HTTPURLResponse>& response, OptionalError error,
        bool badRequestIsRefusal, Completion completion);
};
