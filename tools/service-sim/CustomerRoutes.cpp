/*
 * Serves sign-in, sign-up, lookup, update and password reset for customers of the simulated back
 * end. Sign-up and update run their checks before the customer is created or changed: the
 * text-field types first, then e-mail uniqueness, then the password. Only keys listed in
 * writableKeys are ever copied from a body into a customer's attributes, and passwords are kept
 * only as Store::digest output. The Access::Customer routes compare the id in the path with
 * request.customerId, so a customer can read or change only their own record.
 */
#include "RestRoutes.h"

namespace servicesim {

namespace {

// The customer's own fields that a sign-up or an update may set.
const char* const writableKeys[] = {
    "email", "first_name", "last_name", "agreed_to_terms", "uses_touch_id", "sign_up_champion_code",
};

// The password fields of a body: the refusal when they are not acceptable.
std::optional<Response> checkPassword(const Json& body, bool required)
{
    // With no password, a refusal comes only when one is required, so an update can leave the
    // password alone.
    auto password = textOf(body, "password");
    if (!password) {
        if (required)
            return Response::json(400, Json { { "errors", "Password can't be blank" } });
        return std::nullopt;
    }
    // The size is counted in bytes: a seven-byte password fails and "abcdefgh" (8 bytes) passes.
    if (password->size() < 8)
        return Response::json(400, Json { { "errors", "Password is too short (minimum is 8 characters)" } });
    auto confirmation = textOf(body, "password_confirmation");
    // The confirmation is compared only when it is sent; an absent confirmation is accepted.
    if (confirmation && *confirmation != *password)
        return Response::json(400, Json { { "errors", "Password confirmation doesn't match Password" } });
    return std::nullopt;
}

// The customer's text fields hold a text or null; anything else is refused.
std::optional<Response> checkTextFields(const Json& body)
{
    static const std::pair<const char*, const char*> textFields[] = {
        { "email", "Email" }, { "first_name", "First name" }, { "last_name", "Last name" }, { "sign_up_champion_code", "Sign up champion code" },
    };
    for (auto& [key, label] : textFields) {
        auto it = body.find(key);
        // Absent keys and nulls pass. A number, boolean, array or object is refused, and the first
        // such key in this list names the error.
        if (it != body.end() && !it->is_string() && !it->is_null())
            return Response::json(400, Json { { "errors", std::string(label) + " must be a text" } });
    }
    return std::nullopt;
}

Json writableAttributes(const Json& body)
{
    Json attributes = Json::object();
    for (auto* key : writableKeys) {
        // Only the keys the body has are copied, so an update leaves the other attributes as they
        // were; a null value is copied as null.
        if (body.contains(key))
            attributes[key] = body[key];
    }
    return attributes;
}

Json customerReply(const Customer& customer)
{
    return Json { { "customer", Store::render(customer) } };
}

// Sign-in by e-mail and password.
Response signIn(ServiceSimulator& simulator, Request& request)
{
    auto email = request.header("X-CustomerEmail");
    auto password = request.header("X-CustomerPassword");
    auto customer = email ? simulator.store().customerWithEmail(*email) : std::nullopt;
    // An unknown e-mail, a missing password and a wrong password all give the same 401.
    if (!customer || !password || customer->passwordDigest != Store::digest(*password))
        return Response::error(401, "Invalid email or password.");
    return Response::json(200, customerReply(*customer));
}

// Sign-in by customer id; also how the app refreshes the payment-service customer id.
Response showCustomer(ServiceSimulator& simulator, Request& request)
{
    auto id = parseId(request.param("id"));
    auto customer = id ? simulator.store().customer(*id) : std::nullopt;
    // Another customer's id gives the same 404 as an unknown id.
    if (!customer || customer->id != request.customerId)
        return Response::error(404, "Customer not found");
    return Response::json(200, customerReply(*customer));
}

Response emailExists(ServiceSimulator& simulator, Request& request)
{
    auto body = bodyObject(request);
    auto email = body ? textOf(*body, "email") : std::nullopt;
    // A missing body or a missing e-mail answers false rather than giving an error.
    bool exists = email && simulator.store().customerWithEmail(*email);
    return Response::json(200, Json { { "exists", exists } });
}

Response signUp(ServiceSimulator& simulator, Request& request)
{
    Store& store = simulator.store();
    auto body = bodyObject(request);
    if (!body)
        return Response::json(400, Json { { "errors", "The customer could not be read" } });
    if (auto refusal = checkTextFields(*body))
        return *refusal;
    auto email = textOf(*body, "email");
    if (!email || email->empty())
        return Response::json(400, Json { { "errors", "Email can't be blank" } });
    if (store.customerWithEmail(*email))
        return Response::json(400, Json { { "errors", "Email has already been taken" } });
    if (auto refusal = checkPassword(*body, true))
        return *refusal;
    // The password is sure to be present here, because checkPassword with required set refuses
    // otherwise; a missing white-labeling header becomes an empty text.
    auto customer = store.createCustomer(writableAttributes(*body), *textOf(*body, "password"), request.header("white-labeling").value_or(""));
    // A token sent with the sign-up attaches a card, and the customer is then saved again.
    if (auto token = textOf(*body, "stripe_token")) {
        if (auto refusal = attachCardFromToken(store, customer, *token))
            return *refusal;
        store.updateCustomer(customer);
    }
    return Response::json(201, customerReply(customer));
}

// The body's writable fields over the customer's, the e-mail address in lower case.
void applyChanges(Customer& customer, const Json& body)
{
    Json changes = writableAttributes(body);
    for (auto& [key, value] : changes.items())
        customer.attributes[key] = value;
    if (customer.attributes.contains("email") && customer.attributes["email"].is_string()) {
        auto text = customer.attributes["email"].get<std::string>();
        for (auto& c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        customer.attributes["email"] = text;
    }
    // The new digest is set without further checks, because updateCustomer has already run
    // checkPassword on this body.
    if (auto password = textOf(body, "password"))
        customer.passwordDigest = Store::digest(*password);
}

// Update of the signed-in customer.
Response updateCustomer(ServiceSimulator& simulator, Request& request)
{
    Store& store = simulator.store();
    auto id = parseId(request.param("id"));
    auto customer = id ? store.customer(*id) : std::nullopt;
    if (!customer || customer->id != request.customerId)
        return Response::error(404, "Customer not found");
    auto body = bodyObject(request);
    if (!body)
        return Response::json(400, Json { { "errors", "The customer could not be read" } });
    if (auto refusal = checkTextFields(*body))
        return *refusal;
    // Uniqueness is checked only when the address differs from the current one, so sending one's
    // own address again passes.
    if (auto email = textOf(*body, "email"); email && *email != customer->email()) {
        if (store.customerWithEmail(*email))
            return Response::json(400, Json { { "errors", "Email has already been taken" } });
    }
    if (auto refusal = checkPassword(*body, false))
        return *refusal;
    // A refusal from the card token returns before applyChanges, so the field changes are neither
    // applied nor saved.
    if (auto token = textOf(*body, "stripe_token")) {
        if (auto refusal = attachCardFromToken(store, *customer, *token))
            return *refusal;
    }
    applyChanges(*customer, *body);
    store.updateCustomer(*customer);
    return Response::json(200, customerReply(*customer));
}

Response resetPassword(ServiceSimulator&, Request& request)
{
    auto body = bodyObject(request);
    auto email = body ? textOf(*body, "email") : std::nullopt;
    // A missing body, a missing e-mail and an empty e-mail all give the 422; any other address
    // gets the fixed reply below.
    if (!email || email->empty())
        return Response::error(422, "Email can't be blank");
    // The same answer whether or not the address is known.
    return Response::json(200, Json { { "message", "If that address is registered, instructions to reset the password are on their way." } });
}

}

void registerCustomerRoutes(ServiceSimulator& simulator)
{
    // The Access::App entries are sign-in, the e-mail check, sign-up and password reset.
    static constexpr RouteEntry routes[] = {
        { "GET", "authenticate", Access::App, signIn },
        { "GET", "customers/:id", Access::Customer, showCustomer },
        { "POST", "email_exists", Access::App, emailExists },
        { "POST", "customers", Access::App, signUp },
        { "PUT", "customers/:id", Access::Customer, updateCustomer },
        { "POST", "customers/reset_password", Access::App, resetPassword },
    };
    addRoutes(simulator, routes);
}

}
