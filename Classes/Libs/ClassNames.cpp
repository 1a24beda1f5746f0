/*
 * Converts a runtime type's compiler name into its readable C++ form through the ABI demangler,
 * falling back to the raw name.
 */
#include "Classes/Libs/ClassNames.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>

std::string demangledTypeName(const std::type_info& type)
{
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !name)
        return type.name();
    return name.get();
}
