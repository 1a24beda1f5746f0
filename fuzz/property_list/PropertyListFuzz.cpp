// Property lists as the kit reads them (user defaults, the settings, Info.plist) and the
// user-defaults store over a file holding the input.

#include "FuzzSupport.h"

#include "Platform/foundation/PropertyList.h"
#include "Platform/foundation/UserDefaults.h"

#include <cstdlib>
#include <fstream>

using platform::foundation::Json;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    auto input = fuzzsupport::bytes(data, size);

    // What reads can be written again (when it holds nothing the format cannot), and what is
    // written reads back.
    if (auto value = platform::foundation::readPropertyList(input)) {
        if (auto xml = platform::foundation::propertyListXml(*value)) {
            if (!platform::foundation::readPropertyList(*xml))
                std::abort();
        }
    }

    auto file = fuzzsupport::emptyScratchFolder() / "store.plist";
    std::ofstream(file, std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    platform::foundation::UserDefaults store(file);
    auto values = store.dictionaryRepresentation();
    // Every value the store holds can be stored again; a value it refuses leaves it unchanged.
    for (auto& [key, value] : values.items())
        store.setObject(key, value);
    store.setObject("input", Json(std::string(input)));
    if (store.dictionaryRepresentation().size() < values.size())
        std::abort();
    platform::foundation::UserDefaults reopened(file);
    return 0;
}
