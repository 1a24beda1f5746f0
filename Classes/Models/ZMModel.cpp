/*
 * Provides the base model. A per-class description, ZMModelClass, lists properties, validators and
 * a factory and links to its superclass. Instances keep plain values as Json in m_values and
 * nested models in m_models. Mapping runs through copies(): copiesDictionary pairs each property
 * with its JSON key, setDictionary reads through that table, dictionary() writes through it, and
 * copy() uses both. Every typed getter and setter goes through valueForKey and setValueForKey,
 * which check the declared kind and announce a change only when the key has observers. Validation
 * applies presence, yes and per-key validator rules and looks the resulting codes up in the long
 * or short table.
 */
#include "Classes/Models/ZMModel.h"

#include "Classes/Libs/CollectionHelpers.h"
#include "Classes/Libs/StringHelpers.h"

#include <algorithm>
#include <cassert>
#include <cmath>

using platform::foundation::Json;

static constexpr const char* kLongPropertyNamePlaceholder = "${longPropertyName}";

// ZMModelValidatable

ZMStringTable withValidationMessages(ZMStringTable table, std::span<const ZMValidationMessage> rows, bool longMessages)
{
    // A null message in the chosen column is skipped, so that key is missing from the table and
    // lookups of it give nothing.
    for (auto& row : rows) {
        if (auto* message = longMessages ? row.longMessage : row.shortMessage)
            table[row.key] = message;
    }
    return table;
}

namespace {

// "yes" has no short message, so the short table holds no "yes" entry.
constexpr ZMValidationMessage kBaseValidationMessages[] = {
    { "required", "${longPropertyName} is required.", "required" },
    { "yes", "All boxes must be checked.", nullptr },
};

}

ZMStringTable ZMModelValidatable::baseLongValidationMessages()
{
    return withValidationMessages({}, kBaseValidationMessages, true);
}

ZMStringTable ZMModelValidatable::baseShortValidationMessages()
{
    return withValidationMessages({}, kBaseValidationMessages, false);
}

// ZMProperty

ZMProperty::ZMProperty(std::string name, ZMValueKind kind)
    : name(std::move(name))
    , kind(kind)
{
    // A nested-model property must use the constructor that takes a class accessor, so
    // modelClass() can build it.
    assert(kind != ZMValueKind::Model && "a nested-model property names its class");
}

ZMProperty::ZMProperty(std::string name, const ZMModelClass& (*modelClass)())
    : name(std::move(name))
    , kind(ZMValueKind::Model)
    , modelClassAccessor(modelClass)
{
}

const ZMModelClass* ZMProperty::modelClass() const
{
    // A plain property has no accessor and gives null.
    return modelClassAccessor ? &modelClassAccessor() : nullptr;
}

// ZMModelClass

bool ZMModelClass::descendsFromClass(const ZMModelClass& base) const
{
    // The walk starts at the class itself, so every class descends from itself.
    for (auto* cls = this; cls; cls = cls->superclass) {
        if (cls == &base)
            return true;
    }
    return false;
}

const ZMProperty* ZMModelClass::propertyNamed(std::string_view property) const
{
    // The class is searched before its superclasses, so a subclass's declaration hides a
    // superclass declaration of the same name.
    for (auto* cls = this; cls; cls = cls->superclass) {
        auto it = std::ranges::find(cls->properties, property, &ZMProperty::name);
        if (it != cls->properties.end())
            return &*it;
    }
    return nullptr;
}

const ZMModelClass* ZMModelClass::classOfPropertyNamed(std::string_view property) const
{
    auto* declared = propertyNamed(property);
    return declared ? declared->modelClass() : nullptr;
}

const ZMValidator* ZMModelClass::validatorNamed(std::string_view validator) const
{
    for (auto* cls = this; cls; cls = cls->superclass) {
        auto it = std::ranges::find(cls->validators, validator, &ZMValidator::name);
        if (it != cls->validators.end())
            return &*it;
    }
    return nullptr;
}

std::shared_ptr<ZMModel> ZMModelClass::newWithDictionary(const Json& dictionary) const
{
    assert(make && "a model class says how to make its instances");
    auto model = make();
    // initWithDictionary ignores a null dictionary, leaving the new model empty.
    model->initWithDictionary(dictionary);
    return model;
}

bool descendsFromClass(const ZMModelClass* receiver, const ZMModelClass& base)
{
    // A null class, as with a plain property, descends from nothing.
    return receiver && receiver->descendsFromClass(base);
}

// ZMModel: class object and life

const ZMModelClass& ZMModel::staticClass()
{
    static const ZMModelClass modelClass {
        .name = "ZMModel",
        .superclass = nullptr,
        .make = [] { return std::make_shared<ZMModel>(); },
    };
    return modelClass;
}

std::shared_ptr<ZMModel> ZMModel::newWithDictionary(const Json& dictionary)
{
    // staticClass() here is ZMModel's own, so this always builds a plain ZMModel.
    return staticClass().newWithDictionary(dictionary);
}

ZMModel& ZMModel::initWithDictionary(const Json& dictionary)
{
    if (!dictionary.is_null())
        setDictionary(dictionary);
    return *this;
}

// ZMModel: mapping

void ZMModel::setDictionary(const Json& dictionary)
{
    // Input that is not an object is ignored. Keys that are missing or null in the dictionary also
    // keep their current values.
    if (!dictionary.is_object())
        return;
    for (const auto& [property, jsonKey] : copiesDictionary()) {
        const Json* value = objectForKeyNotNull(dictionary, jsonKey);
        // "creditCardHint" is never taken from a dictionary, even when copies() lists it.
        if (!value || property == "creditCardHint")
            continue;
        // A property that names a model class is built through that class's factory, so the nested
        // object has the declared type.
        if (auto* nestedClass = classOfPropertyNamed(property); descendsFromClass(nestedClass, ZMModel::staticClass())) {
            // A nested model comes only from a dictionary; any other value keeps the model held so far.
            if (value->is_object())
                setModelForKey(property, nestedClass->newWithDictionary(*value));
            continue;
        }
        // Other values are stored as given, with no conversion to the declared kind; the typed
        // getters convert or reject them on read.
        setValueForKey(property, *value);
    }
}

Json ZMModel::dictionary() const
{
    // Unset values are left out, so an empty model gives an empty object; nested models appear as
    // their own dictionaries.
    Json result = Json::object();
    for (const auto& [property, jsonKey] : copiesDictionary()) {
        Json value = valueForKey(property);
        if (!value.is_null())
            result[jsonKey] = std::move(value);
    }
    return result;
}

std::shared_ptr<ZMModel> ZMModel::copy() const
{
    // The copy holds only the copies() keys that survive the round trip through JSON names; state
    // outside the mapping is not carried over.
    return modelClass().newWithDictionary(dictionary());
}

ZMStringList ZMModel::copies() const
{
    return {};
}

std::string ZMModel::idKey() const
{
    return idKeyForClassName(className());
}

std::string ZMModel::idKeyForClassName(std::string_view className)
{
    // Example: "App.ZMDoctor" becomes "App.ZMDoctorId", then "ZMDoctorId" after the last dot, then
    // "DoctorId", which unuppercaseString finishes.
    std::string key = std::string(className) + "Id";
    if (auto dot = key.rfind('.'); dot != std::string::npos)
        key.erase(0, dot + 1);
    if (key.starts_with("ZM"))
        key.erase(0, 2);
    return unuppercaseString(key);
}

ZMStringTable ZMModel::copiesDictionary() const
{
    ZMStringTable table;
    auto id = idKey();
    for (const auto& property : copies())
        table[property] = property == id ? "id" : camelCaseToUnderscoreString(property);
    return table;
}

// ZMModel: validation

ZMStringTable ZMModel::longValidationMessages() const
{
    return baseLongValidationMessages();
}

ZMStringTable ZMModel::shortValidationMessages() const
{
    return baseShortValidationMessages();
}

ZMStringTable ZMModel::longPropertyNames() const
{
    return {};
}

ZMStringList ZMModel::validates() const
{
    return {};
}

ZMStringList ZMModel::validatesPresence() const
{
    return {};
}

ZMStringList ZMModel::validatesYes() const
{
    return {};
}

static std::optional<std::string> entryOf(const ZMStringTable& table, const std::string& key)
{
    auto it = table.find(key);
    if (it == table.end())
        return std::nullopt;
    return it->second;
}

static bool contains(const ZMStringList& list, const std::string& name)
{
    return std::ranges::find(list, name) != list.end();
}

static bool isPresent(const Json& value)
{
    // Only null and the empty string count as absent; false and 0 count as present.
    if (value.is_null())
        return false;
    if (value.is_string())
        return !value.get_ref<const std::string&>().empty();
    return true;
}

static bool readsAsYes(const Json& value)
{
    // Anything but a true boolean or a non-zero number fails, including strings.
    if (value.is_boolean())
        return value.get<bool>();
    if (value.is_number())
        return value.get<double>() != 0;
    return false;
}

static std::string replacingAll(std::string text, std::string_view placeholder, std::string_view replacement)
{
    // The search resumes after the inserted text, so a replacement that contains the placeholder
    // is not replaced again.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + replacement.size()))
        text.replace(at, placeholder.size(), replacement);
    return text;
}

std::optional<std::string> ZMModel::ownRuleMessageKey(const std::string& key) const
{
    // So the key "email" reaches the validator registered as "validateEmail", searched through the
    // class chain.
    auto* validator = modelClass().validatorNamed("validate" + uppercaseFirstCharacter(key));
    if (!validator)
        return std::nullopt;
    return validator->run(*this);
}

std::optional<std::string> ZMModel::validationMessageForKey(const std::optional<std::string>& key, bool longMessage) const
{
    // A missing key, or a key path containing a dot, gets no message.
    if (!key || key->find('.') != std::string::npos)
        return std::nullopt;
    auto table = longMessage ? longValidationMessages() : shortValidationMessages();
    Json value = valueForKey(*key);

    // The rules run in this order: presence, yes, then the key's own validator. The first rule
    // that fails decides, so a missing required value never reaches its validator.
    if (contains(validatesPresence(), *key) && !isPresent(value)) {
        auto text = entryOf(table, "required");
        // A table without a "required" entry gives no message.
        if (!text)
            return std::nullopt;
        // The long property name is part of the model's contract; its absence shows the plain name.
        auto names = longPropertyNames();
        auto shownName = entryOf(names, *key).value_or(*key);
        // Example: a missing firstName with long messages gives "First Name is required."; the
        // short message has no placeholder and stays "required".
        return replacingAll(*text, kLongPropertyNamePlaceholder, shownName);
    }

    if (contains(validatesYes(), *key) && !readsAsYes(value))
        return entryOf(table, "yes");

    auto messageKey = ownRuleMessageKey(*key);
    if (!messageKey)
        return std::nullopt;
    // A code that is not in the chosen table gives no message.
    return entryOf(table, *messageKey);
}

std::optional<ZMStringTable> ZMModel::validationMessages() const
{
    ZMStringTable messages;
    // Uses the short messages, and only properties with a failing rule appear. A model where every
    // rule passes gives nothing rather than an empty table.
    for (const auto& property : validates()) {
        if (auto message = validationMessageForKey(property, false))
            messages[property] = *message;
    }
    if (messages.empty())
        return std::nullopt;
    return messages;
}

// ZMModel: by-name access

const ZMProperty& ZMModel::declaredProperty(const std::string& key) const
{
    auto* property = propertyNamed(key);
    assert(property && "the model class declares the property");
    if (!property) {
        // Without assertions an undeclared name reads and writes as an untyped value.
        static const ZMProperty untyped { "", ZMValueKind::Any };
        return untyped;
    }
    return *property;
}

Json ZMModel::valueForKey(const std::string& key) const
{
    // A nested model is read as its dictionary, rebuilt on every call.
    if (declaredProperty(key).kind == ZMValueKind::Model) {
        auto nested = modelForKey(key);
        return nested ? nested->dictionary() : Json();
    }
    auto it = m_values.find(key);
    return it == m_values.end() ? Json() : it->second;
}

void ZMModel::setValueForKey(const std::string& key, const Json& value)
{
    auto& property = declaredProperty(key);
    if (property.kind == ZMValueKind::Model) {
        if (value.is_null())
            setModelForKey(key, nullptr);
        else if (value.is_object())
            setModelForKey(key, property.modelClass()->newWithDictionary(value));
        return;
    }
    // The old value is read only when the key is observed, and the announcement carries the value
    // as given.
    bool observed = observerCount(key) > 0;
    Json oldValue = observed ? valueForKey(key) : Json();
    // Writing null removes the key, so it reads as unset again.
    if (value.is_null())
        m_values.erase(key);
    else
        m_values.insert_or_assign(key, value);
    if (observed)
        didChangeValueForKey(key, oldValue, value);
}

bool ZMModel::hasValueForKey(const std::string& key) const
{
    return !valueForKey(key).is_null();
}

std::shared_ptr<ZMModel> ZMModel::modelForKey(const std::string& key) const
{
    auto it = m_models.find(key);
    return it == m_models.end() ? nullptr : it->second;
}

void ZMModel::setModelForKey(const std::string& key, std::shared_ptr<ZMModel> model)
{
    // The lookup also runs without assertions; there an undeclared key resolves to the untyped
    // property.
    [[maybe_unused]] auto& property = declaredProperty(key);
    assert(property.kind == ZMValueKind::Model && "the property holds a nested model");
    bool observed = observerCount(key) > 0;
    Json oldValue = observed ? valueForKey(key) : Json();
    if (model)
        m_models.insert_or_assign(key, std::move(model));
    else
        m_models.erase(key);
    if (observed)
        didChangeValueForKey(key, oldValue, valueForKey(key));
}

std::optional<std::string> ZMModel::stringForKey(const std::string& key) const
{
    Json value = valueForKey(key);
    if (!value.is_string())
        return std::nullopt;
    return value.get<std::string>();
}

std::optional<double> ZMModel::numberForKey(const std::string& key) const
{
    Json value = valueForKey(key);
    // Booleans read as 1 or 0; strings, even numeric ones, read as nothing.
    if (value.is_boolean())
        return value.get<bool>() ? 1.0 : 0.0;
    if (!value.is_number())
        return std::nullopt;
    return value.get<double>();
}

std::optional<std::int64_t> ZMModel::integerForKey(const std::string& key) const
{
    Json value = valueForKey(key);
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        double number = value.get<double>();
        // Only whole floats inside the int64 range convert. Example: 3.0 gives 3, and 3.5 gives
        // nothing.
        if (std::trunc(number) == number && std::abs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::optional<bool> ZMModel::boolForKey(const std::string& key) const
{
    Json value = valueForKey(key);
    if (value.is_boolean())
        return value.get<bool>();
    // Any non-zero number reads as true, so 2 and 0.5 both give true.
    if (value.is_number())
        return value.get<double>() != 0;
    return std::nullopt;
}

void ZMModel::setStringForKey(const std::string& key, std::optional<std::string> value)
{
    // An empty optional writes null, which removes the stored value.
    setValueForKey(key, value ? Json(std::move(*value)) : Json());
}

void ZMModel::setNumberForKey(const std::string& key, std::optional<double> value)
{
    setValueForKey(key, value ? Json(*value) : Json());
}

void ZMModel::setIntegerForKey(const std::string& key, std::optional<std::int64_t> value)
{
    setValueForKey(key, value ? Json(*value) : Json());
}

void ZMModel::setBoolForKey(const std::string& key, std::optional<bool> value)
{
    setValueForKey(key, value ? Json(*value) : Json());
}
