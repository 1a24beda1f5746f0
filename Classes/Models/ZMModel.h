#pragma once

#include "Classes/Models/ZMModelValidatable.h"
#include "Platform/foundation/Json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ZMModel;
struct ZMModelClass;

// The declared type of a model property: a kind of JSON value, or a nested model.
enum class ZMValueKind {
    Any,
    String,
    Number, // also a number used as a boolean
    Boolean,
    Array,
    Dictionary,
    Model, // a nested model of the property's model class
};

// One declared property of a model class.
struct ZMProperty {
    // A property holding a JSON value: { "firstName", ZMValueKind::String }.
    ZMProperty(std::string name, ZMValueKind kind);
    // A property holding a nested model: { "doctor", &ZMDoctor::staticClass }. The class is given
    // by its accessor so that model classes may refer to each other in any order.
    ZMProperty(std::string name, const ZMModelClass& (*modelClass)());

    std::string name;
    ZMValueKind kind { ZMValueKind::Any };
    const ZMModelClass& (*modelClassAccessor)() { nullptr };

    // The class of a nested-model property; nullptr for a JSON value.
    const ZMModelClass* modelClass() const;
};

// A validator of a model class, looked up by its name ("validate" + the property name with its
// first letter upper-cased): { "validateEmail", &ZMCustomer::validateEmail }. It returns a
// message key of the class's message tables, or nothing when the value is acceptable.
struct ZMValidator {
    using Function = std::function<std::optional<std::string>(const ZMModel&)>;

    template<typename Model>
    ZMValidator(std::string name, std::optional<std::string> (Model::*method)() const)
        : name(std::move(name))
        , run([method](const ZMModel& model) { return (static_cast<const Model&>(model).*method)(); })
    {
    }
    ZMValidator(std::string name, Function function)
        : name(std::move(name))
        , run(std::move(function))
    {
    }

    std::string name;
    Function run;
};

// The class object of a model class: its name, its base, how to make an instance, and what it
// declares itself (properties and validators). Lookups walk up to the base classes, so a class
// declares only what it adds. Each model class defines one, as a function-local static in its
// `staticClass()`.
struct ZMModelClass {
    using Factory = std::function<std::shared_ptr<ZMModel>()>;

    // The class's name exactly as declared: "ZMCustomer" (or a module-qualified "ZumiSDK.ZMCustomer").
    std::string name;
    const ZMModelClass* superclass { nullptr };
    Factory make;
    std::vector<ZMProperty> properties {};
    std::vector<ZMValidator> validators {};

    const std::string& className() const { return name; }
    // True for this class itself and for every class below `base`.
    bool descendsFromClass(const ZMModelClass& base) const;
    // The declared property of that name, in this class or a base; nullptr when none declares it.
    const ZMProperty* propertyNamed(std::string_view property) const;
    // The model class a property is declared with; nullptr when it is undeclared or holds a JSON value.
    const ZMModelClass* classOfPropertyNamed(std::string_view property) const;
    // The validator of that name, in this class or a base; nullptr when there is none.
    const ZMValidator* validatorNamed(std::string_view validator) const;
    // A new instance of this class with the dictionary merged in (initWithDictionary).
    std::shared_ptr<ZMModel> newWithDictionary(const platform::foundation::Json& dictionary = {}) const;
};

// `descendsFromClass` sent to a class or to nothing: false for nothing.
bool descendsFromClass(const ZMModelClass* receiver, const ZMModelClass& base);

// The members every model class declares: its class object (defined in the model's .cpp), the
// hook that answers it for an instance, and a factory that makes an instance of this very class.
#define ZM_MODEL(ClassName)                                                                            \
public:                                                                                                \
    static const ZMModelClass& staticClass();                                                          \
    const ZMModelClass& modelClass() const override { return staticClass(); }                          \
    static std::shared_ptr<ClassName> newWithDictionary(const platform::foundation::Json& dictionary = {}) \
    {                                                                                                  \
        return std::static_pointer_cast<ClassName>(staticClass().newWithDictionary(dictionary));       \
    }

// Defines a model class's class object (its `staticClass()`) in the class's .cpp file: the name
// is the class's own, the base and the factory follow from the class, and the rest of the
// arguments are what the class declares:
//
//     ZM_MODEL_CLASS(ZMDoctor, ZMModel,
//         .properties = { { "name", ZMValueKind::String }, { "city", ZMValueKind::String } })
#define ZM_MODEL_CLASS(ClassName, BaseName, ...)                                           \
    const ZMModelClass& ClassName::staticClass()                                           \
    {                                                                                      \
        static const ZMModelClass modelClass {                                             \
            .name = #ClassName,                                                            \
            .superclass = &BaseName::staticClass(),                                        \
            .make = [] { return std::make_shared<ClassName>(); },                           \
            __VA_ARGS__                                                                    \
        };                                                                                 \
        return modelClass;                                                                 \
    }

// The base of the kit's models. Properties live in by-name storage, one JSON value (or one nested
// model) per property; typed accessors of a model read and write that storage. The mapping to and
// from JSON dictionaries and the validation are driven by the class-level tables below, which a
// subclass overrides by taking the base's table and adding or replacing entries.
//
// Models are made as shared objects: `ZMCustomer::newWithDictionary(json)`, or
// `std::make_shared<ZMCustomer>()` followed by `initWithDictionary(json)`.
class ZMModel : public ZMModelValidatable
    , public std::enable_shared_from_this<ZMModel> {
public:
    ZMModel() = default;
    ~ZMModel() override = default;
    ZMModel(const ZMModel&) = delete;
    ZMModel& operator=(const ZMModel&) = delete;

    static const ZMModelClass& staticClass();
    virtual const ZMModelClass& modelClass() const { return staticClass(); }
    static std::shared_ptr<ZMModel> newWithDictionary(const Json& dictionary = {});

    // The name of the receiver's class, exactly as declared.
    const std::string& className() const { return modelClass().name; }
    // The declared property of that name, and the model class it is declared with (nullptr for a
    // JSON value or an undeclared name).
    const ZMProperty* propertyNamed(std::string_view property) const { return modelClass().propertyNamed(property); }
    const ZMModelClass* classOfPropertyNamed(std::string_view property) const { return modelClass().classOfPropertyNamed(property); }

    // Merges the dictionary when there is one (null gives a model with nothing set). Call it right
    // after construction; it returns the model itself.
    ZMModel& initWithDictionary(const Json& dictionary);
    // Merges a JSON dictionary into the model: each mapped key that is present and not null sets
    // its property; everything else is left as it was. A subclass that reads more keys overrides
    // this and calls the base first.
    virtual void setDictionary(const Json& dictionary);
    // The mapped properties that hold a value, under their JSON keys; never a null.
    Json dictionary() const;
    // A new instance of the same class made from the receiver's dictionary (fresh nested models).
    std::shared_ptr<ZMModel> copy() const;

    // Class-level mapping tables.
    // The mapped property names, in order. Base: none.
    virtual ZMStringList copies() const;
    // The property that holds the record's id: from the class name, "ZMCustomer" -> "customerId".
    virtual std::string idKey() const;
    // The id key that a class of that name gets: "Id" appended, the text after the last "."
    // kept, a leading "ZM" dropped, the first letter lower-cased ("ZumiSDK.ZMCustomer" -> "customerId").
    static std::string idKeyForClassName(std::string_view className);
    // Property name to JSON key: "id" for the id key, otherwise the snake_case form of the name.
    virtual ZMStringTable copiesDictionary() const;

    // Class-level validation tables.
    ZMStringTable longValidationMessages() const override;
    ZMStringTable shortValidationMessages() const override;
    ZMStringTable longPropertyNames() const override;

    // Instance-level validation lists. Base: none.
    // The properties whose short messages make up validationMessages().
    virtual ZMStringList validates() const;
    // The properties that must hold a value (a text must not be empty).
    virtual ZMStringList validatesPresence() const;
    // The properties that must hold a number or boolean that reads as true.
    virtual ZMStringList validatesYes() const;

    std::optional<ZMStringTable> validationMessages() const override;
    std::optional<std::string> validationMessageForKey(const std::optional<std::string>& key, bool longMessage) const override;

    // By-name access. Naming a property the class does not declare is a programming fault.
    // JSON view of a property: its value, a nested model's dictionary, or null when unset.
    Json valueForKey(const std::string& key) const override;
    // Sets a property from JSON; null unsets it. For a nested-model property a dictionary makes
    // a new model of the declared class; any other value leaves the property as it was.
    void setValueForKey(const std::string& key, const Json& value) override;
    bool hasValueForKey(const std::string& key) const;

    // Nested models by name.
    std::shared_ptr<ZMModel> modelForKey(const std::string& key) const;
    template<typename Model>
    std::shared_ptr<Model> modelForKey(const std::string& key) const { return std::dynamic_pointer_cast<Model>(modelForKey(key)); }
    void setModelForKey(const std::string& key, std::shared_ptr<ZMModel> model);

    // Typed reads: nothing when the property is unset or holds another kind of value.
    std::optional<std::string> stringForKey(const std::string& key) const;
    // Numbers as they are; booleans as 0 or 1.
    std::optional<double> numberForKey(const std::string& key) const;
    // Integers, and numbers with no fractional part; booleans as 0 or 1.
    std::optional<std::int64_t> integerForKey(const std::string& key) const;
    // Booleans, and numbers read as non-zero.
    std::optional<bool> boolForKey(const std::string& key) const;

    // Typed writes: nothing unsets the property.
    void setStringForKey(const std::string& key, std::optional<std::string> value);
    void setNumberForKey(const std::string& key, std::optional<double> value);
    void setIntegerForKey(const std::string& key, std::optional<std::int64_t> value);
    void setBoolForKey(const std::string& key, std::optional<bool> value);

private:
    const ZMProperty& declaredProperty(const std::string& key) const;
    std::optional<std::string> ownRuleMessageKey(const std::string& key) const;

    std::map<std::string, Json, std::less<>> m_values;
    std::map<std::string, std::shared_ptr<ZMModel>, std::less<>> m_models;
};
