#pragma once

#include "Platform/foundation/Json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The base of objects whose properties have no storage of their own: every accessor goes through
// getDynamicProperty() and setDynamicProperty(), which a subclass supplies. A subclass gives each
// dynamic property an explicit getter and setter that call them with the property's name.
class DynamicPropertyResolver {
public:
    using Json = platform::foundation::Json;

    virtual ~DynamicPropertyResolver() = default;

    // The base versions stop the program: a class that uses the binding supplies both.
    virtual std::optional<Json> getDynamicProperty(const std::string& name);
    virtual void setDynamicProperty(const std::string& name, std::optional<Json> value);

    // By-name access goes to the dynamic properties, for every name.
    std::optional<Json> valueForKey(const std::string& name) { return getDynamicProperty(name); }
    void setValueForKey(std::optional<Json> value, const std::string& name) { setDynamicProperty(name, std::move(value)); }

    // Calls the accessor of that name as a bound accessor would run: a name that begins with "set"
    // ("setLastCustomerEmail:") writes the property stripSet() names with `value`; any other name
    // reads the property of that name. No name is refused.
    std::optional<Json> invokeAccessor(std::string_view accessorName, std::optional<Json> value = std::nullopt);

    // The property a setter writes: "setLastCustomerEmail:" gives "lastCustomerEmail".
    static std::string stripSet(std::string_view setterName);

    // The declared type of a property of `Class`, from the class's table
    // `Class::declaredPropertyTypes()` (pairs of property name and type name); nothing when the
    // class declares no such property.
    template<typename Class>
    static std::optional<std::string> typeNameStringForProperty(std::string_view property)
    {
        for (auto& [name, type] : Class::declaredPropertyTypes())
            if (name == property)
                return std::string(type);
        return std::nullopt;
    }
};
