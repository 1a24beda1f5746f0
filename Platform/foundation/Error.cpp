/*
 * Builds an error's text: a string NSLocalizedDescription from userInfo, else "(NSURLErrorDomain
 * error 404.)"-style wording from domain and code.
 */
#include "Platform/foundation/Error.h"

namespace platform::foundation {

std::string Error::localizedDescription() const
{
    if (auto* text = objectForKeyNotNull(userInfo, LocalizedDescriptionKey); text && text->is_string())
        return text->get<std::string>();
    return "The operation couldn't be completed. (" + domain + " error " + std::to_string(code) + ".)";
}

}
