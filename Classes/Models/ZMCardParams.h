#pragma once

#include "Classes/Models/ZMModelValidatable.h"
#include "Platform/payments/CardParams.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// The payment card as the user types it, validated like a model: the form fields bound to
// "number", "exp" and "cvc" ask it for short and long messages. The checks are the payments
// client's; this class turns its answers into message codes and texts.
class ZMCardParams : public platform::payments::CardParams
    , public ZMModelValidatable
    , public std::enable_shared_from_this<ZMCardParams> {
public:
    ZMCardParams() = default;
    ~ZMCardParams() override = default;
    ZMCardParams(const ZMCardParams&) = delete;
    ZMCardParams& operator=(const ZMCardParams&) = delete;

    // Month, slash, year as stored ("03/27"); nothing unless both are set.
    std::optional<std::string> exp() const;
    // "12/27" sets month 12 and year 27; anything that is not two parts around one "/" (an
    // unfinished entry included) sets both to 0.
    void setExp(const std::optional<std::string>& text);

    // "cvc", "exp", "number".
    ZMStringList validates() const;
    ZMStringList validatesPresence() const;

    ZMStringTable longValidationMessages() const override;
    ZMStringTable shortValidationMessages() const override;
    ZMStringTable longPropertyNames() const override;

    std::optional<ZMStringTable> validationMessages() const override;
    // Only the field validators speak: no presence step, no must-be-true step.
    std::optional<std::string> validationMessageForKey(const std::optional<std::string>& key, bool longMessage) const override;

    // The field validators: a message code, or nothing when the field is valid.
    std::optional<std::string> validateNumber() const;
    std::optional<std::string> validateExp() const;
    // The empty code (which no table holds) while the number has a message of its own.
    std::optional<std::string> validateCvc() const;

    // By-name access to "number", "cvc", "exp", "expMonth", "expYear" and "name". Writing one
    // announces the change to that key's observers once the value is in place.
    Json valueForKey(const std::string& key) const override;
    void setValueForKey(const std::string& key, const Json& value) override;

protected:
    // The validator of that name ("validateNumber"), or nothing.
    virtual std::function<std::optional<std::string>()> validatorNamed(const std::string& name) const;
};
