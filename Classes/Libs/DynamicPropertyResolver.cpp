/*
 * Supplies the base behaviour of dynamic-property objects. The two accessors abort unless a
 * subclass overrides them. invokeAccessor sends a setter-style name through stripSet to
 * setDynamicProperty, and any other name straight to getDynamicProperty.
 */
#include "Classes/Libs/DynamicPropertyResolver.h"

#include "Platform/foundation/Text.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Flushes so the message reaches stderr before abort() ends the process; being noreturn lets the
// base accessors end without a return statement.
[[noreturn]] void subclassesShouldOverride(const char* method)
{
    std::fprintf(stderr, "Assertion failure in DynamicPropertyResolver::%s: Subclasses should override this method\n", method);
    std::fflush(stderr);
    std::abort();
}

}

std::optional<DynamicPropertyResolver::Json> DynamicPropertyResolver::getDynamicProperty(const std::string&)
{
    subclassesShouldOverride("getDynamicProperty");
}

void DynamicPropertyResolver::setDynamicProperty(const std::string&, std::optional<Json>)
{
    subclassesShouldOverride("setDynamicProperty");
}

std::optional<DynamicPropertyResolver::Json> DynamicPropertyResolver::invokeAccessor(std::string_view accessorName, std::optional<Json> value)
{
    if (accessorName.starts_with("set")) {
        setDynamicProperty(stripSet(accessorName), std::move(value));
        return std::nullopt;
    }
    return getDynamicProperty(std::string(accessorName));
}

std::string DynamicPropertyResolver::stripSet(std::string_view setterName)
{
    // "set" + Name + ":"; a name too short to hold both gives an empty property name.
    if (setterName.size() < 4)
        return {};
    // Drops the leading "set" and the final character, whatever it is: "setLastCustomerEmail:"
    // keeps "LastCustomerEmail", then its first letter is lowered.
    std::string property(setterName.substr(3, setterName.size() - 4));
    if (!property.empty())
        property[0] = platform::foundation::toAsciiLower(property[0]);
    return property;
}
