// The keychain's file as the input, read through the keychain's public calls (with its file store).

#include "FuzzSupport.h"

#include "Platform/foundation/Files.h"
#include "Platform/security/FileKeychainStore.h"
#include "Platform/security/Keychain.h"

#include <fstream>
#include <memory>

using platform::security::Keychain;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    auto input = fuzzsupport::bytes(data, size);
    auto folder = fuzzsupport::emptyScratchFolder();
    platform::foundation::setDataDirectory(folder);
    std::ofstream(folder / "keychain.json", std::ios::binary).write(input.data(), static_cast<std::streamsize>(input.size()));
    // The file store, with nothing in memory: the first call reads the file.
    Keychain::resetForTesting(std::make_shared<platform::security::FileKeychainStore>());

    Keychain::passwordForService("service", "account");
    Keychain::accessibilityOfItem("service", "account");
    Keychain::setPassword("secret", "service", "account");
    Keychain::passwordForService("service", "account");
    Keychain::deletePasswordForService("service", "account");
    return 0;
}
