#pragma once

#include "Platform/foundation/FileSignature.h"
#include "Platform/security/KeychainStore.h"

#include <filesystem>

namespace platform::security {

// The items in one file of the user's data folder, "keychain.json" (mode 0600; the folder's mode is
// the data folder's, 0700 when the kit made it):
// {"items": [{"service", "account", "password", "accessibility"}]}, rewritten atomically on every
// change. It is read as every store reads its file (foundation::readStoredFile: without blocking,
// a regular file only, at most 1 MiB), and never written larger. What stands in its place and is no
// store file (a FIFO, a device, a folder, a file too large) is kept, logged and never written
// over, as is a file that a passing shortage kept from being read. A file that the system refuses
// to read otherwise, or that is not such a list of texts, is moved aside under a name of its own
// (never overwritten, also by a later fault) and logged; the store then starts empty. When it
// cannot be moved aside, nothing is written over it.
class FileKeychainStore : public KeychainStore {
public:
    std::string description() const override;
    std::optional<std::vector<KeychainItem>> load() override;
    bool changedSinceLoad() override;
    bool save(const KeychainItem& item, const std::optional<KeychainItem>& replaced, const std::vector<KeychainItem>& items) override;
    bool remove(const KeychainItem& item, const std::vector<KeychainItem>& items) override;

    // The file in the data folder as it is now.
    static std::filesystem::path file();

private:
    bool write(const std::vector<KeychainItem>& items);
    // Moves the damaged file aside; false when it could not be moved.
    bool moveAside(const std::filesystem::path& file, const std::string& reason);

    std::filesystem::path m_loadedFile;
    foundation::FileSignature m_loadedSignature;
};

}
