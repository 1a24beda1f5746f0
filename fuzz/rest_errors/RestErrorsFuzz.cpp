// The managers' reading of a failing answer of the back end: the input's first line is
// "<status> <content type number>", the rest is the body, answered over loopback by the
// simulator to a sign-in, a sign-up, a card, a card list, a call request and a feedback.

#include "FuzzSupport.h"

#include "Classes/Managers/ZMCardManager.h"
#include "Classes/Managers/ZMCustomerManager.h"
#include "Classes/Managers/ZMTransactionManager.h"
#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMTransaction.h"
#include "Platform/dispatch/MainQueue.h"
#include "ServiceSimulator.h"

#include <charconv>
#include <cstdlib>

using platform::foundation::Json;
using platform::foundation::OptionalError;

// Every listed endpoint is set to fail the same way. Six manager calls are then made, each with a
// completion that counts itself. The process aborts if any completion is missing after 20 seconds,
// so a lost callback shows up as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    // The simulator, the settings and the current customer are made once per process by this
    // static initialiser and then kept for every input. The simulator is allocated here and not
    // freed.
    static auto* simulator = [] {
        auto* made = new servicesim::ServiceSimulator();
        made->start();
        // The production configuration's base URL is the simulator's own, so the managers'
        // requests go over loopback to it.
        ZMAppSettings::initSharedWithBundle(nullptr, nullptr,
            Json { { "App Settings", { { "configurations", { { "production", { { "baseUrl", made->baseUrl() }, { "defaultApiToken", servicesim::SampleDefaultToken } } } } } } } });
        // The customer is made current once, before any input's calls. It carries an id, a token
        // and a card customer id.
        auto customer = ZMCustomer::newWithDictionary(Json { { "id", 1 }, { "authentication_token", "t" }, { "stripe_customer_id", "cus_1" } });
        customer->useAsCurrentCustomer();
        return made;
    }();

    auto input = fuzzsupport::bytes(data, size);
    auto newline = input.find('\n');
    auto head = input.substr(0, newline);
    // With no newline, the whole input is the head and the body is empty. Otherwise the body is
    // every byte after the first newline, including any further newlines.
    std::string body(newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1));
    unsigned status = 422;
    // from_chars stops at the first non-digit and leaves status at 422 when the head has no
    // leading digits or the number overflows. parsed.ptr is where the content type number may
    // follow.
    auto parsed = std::from_chars(head.data(), head.data() + head.size(), status);
    // A failing status; the content types that the kit tells apart.
    status = 300 + status % 300;
    static const char* const contentTypes[] = { "application/json", "application/json; charset=utf-8", "text/html", "text/plain", "" };
    unsigned typeNumber = 0;
    // The type number is read only when a space directly follows the status digits; otherwise it
    // is 0, plain JSON. It is taken modulo the five types, so "500 2" and "500 7" both pick
    // "text/html".
    if (parsed.ptr < head.data() + head.size() && *parsed.ptr == ' ')
        std::from_chars(parsed.ptr + 1, head.data() + head.size(), typeNumber);
    auto fault = servicesim::Fault::withBody(status, contentTypes[typeNumber % std::size(contentTypes)], body);
    for (auto [method, pattern] : { std::pair { "GET", "authenticate" }, { "POST", "customers" }, { "POST", "cards" }, { "GET", "cards" },
             { "POST", "customer_transactions" }, { "PUT", "customer_transactions/:id" } })
        simulator->setFault(method, pattern, fault);

    int answered = 0;
    std::string seen;
    // Each completion adds the error's description, domain and user info to seen, then counts
    // itself whether or not there was an error. The replace handler lets user info that holds
    // invalid UTF-8 dump without throwing.
    auto note = [&](const OptionalError& error) {
        if (error)
            seen += error->localizedDescription() + error->domain + error->userInfo.dump(-1, ' ', false, Json::error_handler_t::replace);
        ++answered;
    };
    ZMCustomerManager::shared()->authenticateWithEmail("ada@example.test", "password1", [&](OptionalError error) { note(error); });
    auto newcomer = ZMCustomer::newWithDictionary(Json { { "email", "new@example.test" }, { "password", "password1" }, { "password_confirmation", "password1" } });
    ZMCustomerManager::shared()->createCustomer(newcomer, [&](OptionalError error) { note(error); });
    ZMCardManager::shared()->create("tok_visa", [&](std::optional<std::string>, OptionalError error) { note(error); });
    ZMCardManager::shared()->getIndex([&](std::optional<ZMCardList>, OptionalError error) { note(error); });
    // Only this first handler counts toward the six answers. The second handler takes any
    // arguments and ignores them.
    ZMTransactionManager::shared()->initiateCallWithCompletion(
        [&](std::shared_ptr<ZMTransaction>, std::optional<std::string> message, OptionalError error) {
            seen += message.value_or("");
            note(error);
        },
        [](auto&&...) { });
    auto transaction = ZMTransaction::newWithDictionary(Json { { "id", 5 } });
    ZMTransactionManager::shared()->submitFeedback(Json { { "rating", 5 } }, transaction, [&](OptionalError error) { note(error); });
    if (!platform::dispatch::mainQueue().runUntil([&] { return answered == 6; }, std::chrono::seconds(20)))
        std::abort();
    // This drains what the completions left queued, so none of it runs during the next input.
    platform::dispatch::mainQueue().runPending();
    return 0;
}
