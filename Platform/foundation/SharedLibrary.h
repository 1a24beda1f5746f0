#pragma once

#include <optional>
#include <string>

namespace platform::foundation {

// A system library loaded while the program runs, for a dependency that only some uses need: a
// program that never makes such a use never maps it. The library stays loaded for the process's
// life (GLib and ICU cannot be unloaded once they have run).
class SharedLibrary {
public:
    // The library (a file name the dynamic loader looks up, or a path); nothing when it cannot be
    // loaded, and `why` says why.
    static std::optional<SharedLibrary> open(const std::string& name, std::string& why);

    // Points `function` at the library's function of that name; false when it has none, and `why`
    // says which.
    template<typename Function>
    bool resolve(Function*& function, const char* symbol, std::string& why) const
    {
        function = reinterpret_cast<Function*>(address(symbol));
        if (!function)
            why = m_name + " has no function " + symbol;
        return function != nullptr;
    }

    // The library's functions as `Functions`, each found by `resolveAll(library, functions)` (true
    // when it found them all); nothing when the library cannot be loaded or lacks one, and `why`
    // says why.
    template<typename Functions, typename ResolveAll>
    static std::optional<Functions> load(const std::string& name, std::string& why, ResolveAll resolveAll)
    {
        auto library = open(name, why);
        Functions functions;
        if (!library || !resolveAll(*library, functions))
            return std::nullopt;
        return functions;
    }

private:
    SharedLibrary(std::string name, void* handle) : m_name(std::move(name)), m_handle(handle) {}
    void* address(const char* symbol) const;

    std::string m_name;
    void* m_handle;
};

}
