/*
 * Turns the payments client's card checks into the model's validation codes and messages, and
 * gives access to the card fields by name. setExp splits month-slash-year text into two numbers,
 * and exp() puts them back together. Each field validator maps a validation state to a code;
 * validationMessageForKey finds the validator from the field name and looks its code up in the
 * long or short table, and validationMessages collects the short texts of all three fields. A
 * write by name tells observers the old and the new value.
 */
#include "Classes/Models/ZMCardParams.h"

#include "Classes/Libs/StringHelpers.h"
#include "Platform/payments/CardValidator.h"

#include <cassert>
#include <cctype>
#include <cstdio>

using platform::foundation::Json;
using platform::payments::CardValidationState;
using platform::payments::CardValidator;

namespace {

// The integer value of a decimal text: leading white space skipped, digits read up to the first
// other character, 0 when there are none. A negative value is no month or year: 0.
unsigned long integerValue(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
        ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    unsigned long value = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at) {
        // The check runs before the multiply, so the largest product is 1000000009, which fits in
        // 32 bits. "1234567890" reaches 123456789 after nine digits and gives 0 at the tenth.
        if (value > 100000000)
            return 0;
        value = value * 10 + static_cast<unsigned long>(text[at] - '0');
    }
    // "-3" gives 0; "+3" gives 3.
    return negative ? 0 : value;
}

// A value that is not a string, null included, clears the field.
std::optional<std::string> optionalText(const Json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return std::nullopt;
}

// JSON numbers and numeric text become a month or year: negatives give 0, 12.7 is cut to 12, " 07"
// gives 7, and null, booleans and arrays give 0.
unsigned long wholeNumber(const Json& value)
{
    if (value.is_number_unsigned())
        return value.get<unsigned long>();
    if (value.is_number_integer())
        return value.get<long long>() < 0 ? 0 : static_cast<unsigned long>(value.get<long long>());
    if (value.is_number_float())
        return value.get<double>() < 0 ? 0 : static_cast<unsigned long>(value.get<double>());
    if (value.is_string())
        return integerValue(value.get<std::string>());
    return 0;
}

}

std::optional<std::string> ZMCardParams::exp() const
{
    // A month or year of 0 counts as unset.
    if (expMonth() == 0 || expYear() == 0)
        return std::nullopt;
    char text[48];
    // The month is padded to two digits and the year is written as stored: month 3 with year 27
    // gives "03/27", with year 2027 gives "03/2027".
    std::snprintf(text, sizeof text, "%02lu/%lu", expMonth(), expYear());
    return std::string(text);
}

void ZMCardParams::setExp(const std::optional<std::string>& text)
{
    unsigned long month = 0;
    unsigned long year = 0;
    if (text && !text->empty()) {
        auto slash = text->find('/');
        // The text needs exactly one slash: "1/2/3" and "12" leave both at 0, and "12/" gives
        // month 12 and year 0, because empty text reads as 0.
        if (slash != std::string::npos && text->find('/', slash + 1) == std::string::npos) {
            month = integerValue(std::string_view(*text).substr(0, slash));
            year = integerValue(std::string_view(*text).substr(slash + 1));
        }
    }
    // Both setters run in every case, so a rejected text also clears an earlier expiry.
    setExpMonth(month);
    setExpYear(year);
}

ZMStringList ZMCardParams::validates() const
{
    return { "cvc", "exp", "number" };
}

ZMStringList ZMCardParams::validatesPresence() const
{
    return { "cvc", "exp", "number" };
}

namespace {

constexpr ZMValidationMessage kCardValidationMessages[] = {
    { "numberIncomplete", "The number is incomplete.", "incomplete" },
    { "numberInvalid", "The number is invalid.", "invalid" },
    { "cvcIncomplete", "Please enter your CVC.", "required" },
    { "cvcInvalid", "The CVC is invalid. Please check your credit card information.", "invalid" },
    { "expIncomplete", "Please enter an expiration date.", "incomplete" },
};

}

ZMStringTable ZMCardParams::longValidationMessages() const
{
    // Both tables start from the model's base messages and add these card codes; only the flag
    // differs.
    return withValidationMessages(baseLongValidationMessages(), kCardValidationMessages, true);
}

ZMStringTable ZMCardParams::shortValidationMessages() const
{
    return withValidationMessages(baseShortValidationMessages(), kCardValidationMessages, false);
}

ZMStringTable ZMCardParams::longPropertyNames() const
{
    return {
        { "number", "Card number" },
        { "exp", "Expiration" },
        { "cvc", "CVC" },
    };
}

std::function<std::optional<std::string>()> ZMCardParams::validatorNamed(const std::string& name) const
{
    // The closures capture this and must not outlive the card.
    if (name == "validateNumber")
        return [this] { return validateNumber(); };
    if (name == "validateExp")
        return [this] { return validateExp(); };
    if (name == "validateCvc")
        return [this] { return validateCvc(); };
    return nullptr;
}

std::optional<std::string> ZMCardParams::validationMessageForKey(const std::optional<std::string>& key, bool longMessage) const
{
    if (!key || key->empty())
        return std::nullopt;
    // "cvc" becomes "validateCvc"; a key with no validator, such as "name", gives nothing.
    auto validator = validatorNamed("validate" + uppercaseFirstCharacter(*key));
    if (!validator)
        return std::nullopt;
    auto code = validator();
    if (!code)
        return std::nullopt;
    auto table = longMessage ? longValidationMessages() : shortValidationMessages();
    // The CVC's empty code misses here, so the CVC field shows nothing while the number is wrong.
    auto entry = table.find(*code);
    if (entry == table.end())
        return std::nullopt;
    return entry->second;
}

std::optional<ZMStringTable> ZMCardParams::validationMessages() const
{
    ZMStringTable messages;
    // These are short texts keyed by field name; when all three fields are valid the result is
    // nothing, not an empty table.
    for (auto& key : validates())
        if (auto message = validationMessageForKey(key, false))
            messages[key] = *message;
    if (messages.empty())
        return std::nullopt;
    return messages;
}

std::optional<std::string> ZMCardParams::validateNumber() const
{
    // A missing number is checked as empty text.
    switch (CardValidator::validationStateForNumber(number().value_or(""), true)) {
    case CardValidationState::Valid:
        return std::nullopt;
    case CardValidationState::Invalid:
        return "numberInvalid";
    case CardValidationState::Incomplete:
        return "numberIncomplete";
    }
    return std::nullopt;
}

std::optional<std::string> ZMCardParams::validateExp() const
{
    // Month and year are passed as decimal text, "0" when unset; Invalid and Incomplete both map
    // to "expIncomplete".
    auto state = CardValidator::validationStateForExpirationYear(std::to_string(expYear()), std::to_string(expMonth()));
    if (state == CardValidationState::Valid)
        return std::nullopt;
    return "expIncomplete";
}

std::optional<std::string> ZMCardParams::validateCvc() const
{
    if (validateNumber())
        return std::string();
    // The CVC is checked against the brand read from the number.
    auto brand = CardValidator::brandForNumber(number().value_or(""));
    switch (CardValidator::validationStateForCVC(cvc().value_or(""), brand)) {
    case CardValidationState::Valid:
        return std::nullopt;
    case CardValidationState::Invalid:
        return "cvcInvalid";
    case CardValidationState::Incomplete:
        return "cvcIncomplete";
    }
    return std::nullopt;
}

Json ZMCardParams::valueForKey(const std::string& key) const
{
    // Unset text fields read as JSON null; expMonth and expYear are always numbers, 0 when unset.
    auto text = [](const std::optional<std::string>& value) { return value ? Json(*value) : Json(); };
    if (key == "number")
        return text(number());
    if (key == "cvc")
        return text(cvc());
    if (key == "exp")
        return text(exp());
    if (key == "expMonth")
        return Json(expMonth());
    if (key == "expYear")
        return Json(expYear());
    if (key == "name")
        return text(name());
    assert(false && "the card has a property of that name");
    return Json();
}

void ZMCardParams::setValueForKey(const std::string& key, const Json& value)
{
    // The old value is read before the write so observers get both sides of the change; "exp"
    // moves when month or year is written.
    Json oldValue = valueForKey(key);
    if (key == "number")
        setNumber(optionalText(value));
    else if (key == "cvc")
        setCvc(optionalText(value));
    else if (key == "exp")
        setExp(optionalText(value));
    else if (key == "expMonth")
        setExpMonth(wholeNumber(value));
    else if (key == "expYear")
        setExpYear(wholeNumber(value));
    else if (key == "name")
        setName(optionalText(value));
    else
        return;
    // Observers hear of the change only after the setter has stored the new value.
    didChangeValueForKey(key, oldValue, valueForKey(key));
}
