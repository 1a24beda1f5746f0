// The kit's models made from a JSON answer of the back end or the payment service: the input is
// the JSON text, given to every model and read back through every accessor.

#include "FuzzSupport.h"

#include "Classes/Models/ZMAppointment.h"
#include "Classes/Models/ZMCard.h"
#include "Classes/Models/ZMCustomer.h"
#include "Classes/Models/ZMDoctor.h"
#include "Classes/Models/ZMTransaction.h"
#include "Platform/foundation/JsonParsing.h"
#include "Platform/payments/Card.h"
#include "Platform/payments/Token.h"

using platform::foundation::Json;

namespace {

// Everything a model holds, as the kit would read it.
void readModel(const ZMModel& model)
{
    (void)model.dictionary().dump();
    model.copy();
    model.validationMessages();
    for (auto& property : model.copies()) {
        (void)model.valueForKey(property).dump();
        model.stringForKey(property);
        model.numberForKey(property);
        model.integerForKey(property);
        model.boolForKey(property);
    }
}

void readObject(const Json& json)
{
    auto customer = ZMCustomer::newWithDictionary(json);
    readModel(*customer);
    customer->fullName();
    customer->applePay();
    customer->validateAgreedToTerms();

    auto transaction = ZMTransaction::newWithDictionary(json);
    readModel(*transaction);
    if (auto doctor = transaction->doctor())
        readModel(*doctor);
    readModel(*transaction->status());

    readModel(*ZMDoctor::newWithDictionary(json));

    auto appointment = ZMAppointment::newWithDictionary(json);
    readModel(*appointment);
    appointment->date();

    if (auto card = ZMCard::decodedObjectFromAPIResponse(json)) {
        (void)card->valueForKey("last4").dump();
        card->last4WithRedaction();
        card->brandAsFontAwesomeString();
    }
    platform::payments::Card::decodedObjectFromAPIResponse(json);
    if (auto token = platform::payments::Token::decodedObjectFromAPIResponse(json))
        (void)token->allResponseFields.dump();
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    auto json = platform::foundation::parseJson(fuzzsupport::bytes(data, size));
    if (!json)
        return 0;
    readObject(*json);
    // The answers nest the objects: {"customer": {...}}, {"cards": [...]}, {"transaction": {...}}.
    if (json->is_object()) {
        for (auto& [key, value] : json->items()) {
            readObject(value);
            if (value.is_array()) {
                for (auto& item : value)
                    readObject(item);
            }
        }
    }
    return 0;
}
