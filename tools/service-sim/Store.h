#pragma once

#include "Exchange.h"

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace servicesim {

struct Customer {
    long id { 0 };
    // The login token that the customer's requests carry ("Token token=...").
    std::string token;
    std::string passwordDigest;
    // The customer's fields under their JSON keys ("email", "first_name", "agreed_to_terms"...).
    Json attributes = Json::object();
    std::optional<std::string> stripeCustomerId;
    // Saved cards as the payment service describes them; the default card first.
    std::vector<Json> cards;
    std::string whiteLabel;

    std::string email() const;
};

// A card token of the payment service: the card it stands for, used at most once.
struct CardToken {
    std::string id;
    Json card;
    bool used { false };
    // Set for a card that the payment service refuses to charge.
    std::optional<std::string> declineMessage;
};

struct Transaction {
    long id { 0 };
    long customerId { 0 };
    std::string sessionId;
    std::string doctorToken;
    std::string channelName;
    std::string status { "pending" };
    // The call request's body as the kit sent it, and the rating when one was given.
    Json request = Json::object();
    Json feedback;
    Json doctor;
};

// Everything the back end remembers. Reach it through Store::withData() (locked).
struct StoreData {
    std::map<long, Customer> customers;
    long nextCustomerId { 1 };
    std::map<std::string, CardToken> tokens;
    long nextCardNumber { 1 };
    std::map<long, Transaction> transactions;
    long nextTransactionId { 1 };
    std::vector<Json> missedCalls;
    std::vector<Json> appointments;
    std::vector<Json> trackedEvents;
    // The ad-conversion list that "customers/ID/notifications" answers.
    Json conversions = Json::array();
    // The country that "geo" answers.
    std::string geoCountryCode { "US" };
    // Whether a call request finds a doctor.
    bool doctorsAvailable { true };
    // The doctor who takes calls.
    Json doctor;
};

// The simulator's memory, shared by the server thread and tests.
class Store {
public:
    Store();

    template<typename F>
    auto withData(F&& body)
    {
        std::lock_guard lock(m_mutex);
        return body(m_data);
    }

    // Creates a customer with a fresh id and token.
    Customer createCustomer(Json attributes, const std::string& password, const std::string& whiteLabel = {});
    std::optional<Customer> customer(long id);
    std::optional<Customer> customerWithEmail(std::string_view email);
    std::optional<Customer> customerWithToken(std::string_view token);
    // Replaces a customer's record (matched by id).
    void updateCustomer(const Customer& customer);

    // A token for a card, as the payment service would issue it; returns the token id.
    std::string addCardToken(const std::string& brand, const std::string& last4, int expMonth, int expYear, std::optional<std::string> declineMessage = std::nullopt);
    // A card object with a fresh id.
    Json makeCard(const std::string& brand, const std::string& last4, int expMonth, int expYear);

    std::vector<Json> trackedEvents();
    std::vector<Json> missedCalls();
    std::vector<Json> appointments();
    std::vector<Transaction> transactions();
    void setConversions(Json list);
    void setGeoCountryCode(std::string code);
    void setDoctorsAvailable(bool available);

    // Called on the server thread after a call request has made a transaction (outside the lock).
    void addTransactionListener(std::function<void(const Transaction&)> listener);
    void notifyTransactionCreated(const Transaction& transaction);

    static std::string digest(std::string_view password);
    static std::string randomHex(size_t bytes);
    // The customer as the back end renders it; never the password.
    static Json render(const Customer& customer);

private:
    std::mutex m_mutex;
    StoreData m_data;
    std::mutex m_listenerMutex;
    std::vector<std::function<void(const Transaction&)>> m_transactionListeners;
};

}
