/*
 * Wraps the dynamic loader: open loads a library or returns dlerror's text in `why`, and address
 * looks up a symbol in the handle that open kept.
 */
#include "Platform/foundation/SharedLibrary.h"

#include <dlfcn.h>

namespace platform::foundation {

std::optional<SharedLibrary> SharedLibrary::open(const std::string& name, std::string& why)
{
    // RTLD_NOW binds every symbol at load, so a missing dependency fails here.
    void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* error = ::dlerror();
        why = name + " could not be loaded (" + (error ? error : "no reason given") + ")";
        return std::nullopt;
    }
    return SharedLibrary(name, handle);
}

void* SharedLibrary::address(const char* symbol) const
{
    return ::dlsym(m_handle, symbol);
}

}
