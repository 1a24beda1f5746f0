/*
 * Keeps the simulator's back end in memory. Each store method takes m_mutex, reads or changes
 * StoreData, and hands back a copy, so callers never hold a reference into the shared data.
 * createCustomer assigns ids, tokens and champion codes, and render turns a customer into the back
 * end's JSON. Transaction listeners sit behind their own mutex and are called only after that lock
 * is released.
 */
#include "Store.h"

#include <algorithm>
#include <cctype>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace servicesim {

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lowercase(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// Gives two lowercase digits per byte, high nibble first: 0xA3 becomes "a3", so the text is twice
// as long as the input.
std::string hex(const unsigned char* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xf]);
    }
    return text;
}

}

std::string Customer::email() const
{
    auto it = attributes.find("email");
    return it != attributes.end() && it->is_string() ? it->get<std::string>() : std::string();
}

Store::Store()
{
    m_data.doctor = Json {
        { "id", 7 },
        { "name", "Ama Mensah" },
        { "address", "12 Independence Avenue" },
        { "city", "Accra" },
        { "hospital", "Ridge Hospital" },
        { "state", "Greater Accra" },
        { "zipcode", "00233" },
        { "profile_photo", { { "url", nullptr } } },
    };
    m_data.conversions = Json::array({ Json { { "conversion", "965432187" }, { "label", "callAccepted" } } });
}

std::string Store::digest(std::string_view password)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // With SHA-256, length comes back as 32, so the digest is 64 hex characters.
    EVP_Digest(password.data(), password.size(), out, &length, EVP_sha256(), nullptr);
    return hex(out, length);
}

std::string Store::randomHex(size_t bytes)
{
    // The text is twice the byte count: randomHex(16) gives a 32-character token.
    std::vector<unsigned char> buffer(bytes);
    RAND_bytes(buffer.data(), static_cast<int>(buffer.size()));
    return hex(buffer.data(), buffer.size());
}

Json Store::render(const Customer& customer)
{
    // Starts from a default for every key the back end renders. Attributes can only overwrite keys
    // already present here, so other attributes, such as a stray "password", never appear.
    Json json {
        { "id", customer.id },
        { "email", nullptr },
        { "first_name", nullptr },
        { "last_name", nullptr },
        { "authentication_token", customer.token },
        { "credit", 0 },
        { "agreed_to_terms", false },
        { "champion_code", nullptr },
        { "uses_touch_id", false },
        { "sign_up_champion_code", nullptr },
        { "stripe_customer_id", nullptr },
    };
    for (auto& [key, value] : customer.attributes.items()) {
        // id and authentication_token always come from the Customer fields, never from attributes.
        if (json.contains(key) && key != "id" && key != "authentication_token")
            json[key] = value;
    }
    // Applied after the attribute loop, so the stripeCustomerId field wins over any
    // "stripe_customer_id" attribute.
    if (customer.stripeCustomerId)
        json["stripe_customer_id"] = *customer.stripeCustomerId;
    return json;
}

Customer Store::createCustomer(Json attributes, const std::string& password, const std::string& whiteLabel)
{
    std::lock_guard lock(m_mutex);
    Customer customer;
    // Ids start at 1 and only grow, so they are never reused.
    customer.id = m_data.nextCustomerId++;
    customer.token = randomHex(16);
    customer.passwordDigest = digest(password);
    customer.attributes = std::move(attributes);
    // Lowercasing here pairs with customerWithEmail lowercasing its argument, which makes email
    // lookup case-insensitive.
    if (customer.attributes.contains("email") && customer.attributes["email"].is_string())
        customer.attributes["email"] = lowercase(customer.attributes["email"].get<std::string>());
    // The code is up to six letters of the first name, uppercased, plus the id. For example,
    // "Jo-Ann" with id 3 gives "JOANN3", "Christopher" with id 12 gives "CHRIST12", and no name or
    // no letters with id 3 gives "ZUMI3".
    if (!customer.attributes.contains("champion_code")) {
        auto name = customer.attributes.find("first_name");
        std::string first = name != customer.attributes.end() && name->is_string() ? name->get<std::string>() : std::string("ZUMI");
        std::string code;
        for (char c : first) {
            if (std::isalpha(static_cast<unsigned char>(c)) && code.size() < 6)
                code.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
        customer.attributes["champion_code"] = (code.empty() ? std::string("ZUMI") : code) + std::to_string(customer.id);
    }
    customer.whiteLabel = whiteLabel;
    m_data.customers[customer.id] = customer;
    return customer;
}

std::optional<Customer> Store::customer(long id)
{
    std::lock_guard lock(m_mutex);
    auto it = m_data.customers.find(id);
    if (it == m_data.customers.end())
        return std::nullopt;
    return it->second;
}

std::optional<Customer> Store::customerWithEmail(std::string_view email)
{
    std::lock_guard lock(m_mutex);
    auto wanted = lowercase(email);
    // Scans in ascending id order, so if two customers share an email, the lowest id wins.
    for (auto& [id, customer] : m_data.customers) {
        if (customer.email() == wanted)
            return customer;
    }
    return std::nullopt;
}

std::optional<Customer> Store::customerWithToken(std::string_view token)
{
    std::lock_guard lock(m_mutex);
    for (auto& [id, customer] : m_data.customers) {
        // An empty token never matches, even a customer whose token is empty.
        if (!token.empty() && customer.token == token)
            return customer;
    }
    return std::nullopt;
}

void Store::updateCustomer(const Customer& customer)
{
    std::lock_guard lock(m_mutex);
    // operator[] inserts the record if the id is not yet known.
    m_data.customers[customer.id] = customer;
}

Json Store::makeCard(const std::string& brand, const std::string& last4, int expMonth, int expYear)
{
    std::lock_guard lock(m_mutex);
    return Json {
        { "id", "card_sim" + std::to_string(m_data.nextCardNumber++) + randomHex(4) },
        { "object", "card" },
        { "brand", brand },
        { "last4", last4 },
        { "exp_month", expMonth },
        { "exp_year", expYear },
        { "funding", "credit" },
        { "country", "US" },
    };
}

std::string Store::addCardToken(const std::string& brand, const std::string& last4, int expMonth, int expYear, std::optional<std::string> declineMessage)
{
    // makeCard takes m_mutex itself, and std::mutex is not recursive, so the card must be made
    // before this lock is taken.
    Json card = makeCard(brand, last4, expMonth, expYear);
    std::lock_guard lock(m_mutex);
    CardToken token;
    // The id is "tok_sim" plus 16 hex digits. A repeated id would replace the earlier token in the
    // map.
    token.id = "tok_sim" + randomHex(8);
    token.card = std::move(card);
    token.declineMessage = std::move(declineMessage);
    auto id = token.id;
    m_data.tokens[id] = std::move(token);
    return id;
}

std::vector<Json> Store::trackedEvents()
{
    std::lock_guard lock(m_mutex);
    return m_data.trackedEvents;
}

std::vector<Json> Store::missedCalls()
{
    std::lock_guard lock(m_mutex);
    return m_data.missedCalls;
}

std::vector<Json> Store::appointments()
{
    std::lock_guard lock(m_mutex);
    return m_data.appointments;
}

std::vector<Transaction> Store::transactions()
{
    std::lock_guard lock(m_mutex);
    std::vector<Transaction> list;
    // std::map yields transactions in ascending id order.
    for (auto& [id, transaction] : m_data.transactions)
        list.push_back(transaction);
    return list;
}

void Store::setConversions(Json list)
{
    std::lock_guard lock(m_mutex);
    m_data.conversions = std::move(list);
}

void Store::setGeoCountryCode(std::string code)
{
    std::lock_guard lock(m_mutex);
    m_data.geoCountryCode = std::move(code);
}

void Store::setDoctorsAvailable(bool available)
{
    std::lock_guard lock(m_mutex);
    m_data.doctorsAvailable = available;
}

void Store::addTransactionListener(std::function<void(const Transaction&)> listener)
{
    std::lock_guard lock(m_listenerMutex);
    m_transactionListeners.push_back(std::move(listener));
}

void Store::notifyTransactionCreated(const Transaction& transaction)
{
    std::vector<std::function<void(const Transaction&)>> listeners;
    {
        std::lock_guard lock(m_listenerMutex);
        // Copying, then calling outside the lock, lets a listener add listeners or use the store
        // without deadlock. Listeners added during a notification are not called until the next
        // one.
        listeners = m_transactionListeners;
    }
    for (auto& listener : listeners)
        listener(transaction);
}

}
