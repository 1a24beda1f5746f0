#pragma once

#include "Platform/foundation/Json.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

// A persistent store of texts, numbers, booleans, dates, lists and dictionaries: one property-list
// file per store in the user's data folder, mode 0600. Every write reaches the disk at once.
// The file is read as every store reads its file (readStoredFile: without blocking, a regular file
// only, at most 1 MiB), and a write that would make it larger is refused and logged. A file whose
// content is damaged is moved aside (and the move logged) before the store writes again. A file
// that could not be read at all (no regular file, too large, out of descriptors, a failing disk)
// is kept: the failure is logged, the store reads as empty and refuses writes until a later use
// reads the file.
class UserDefaults {
public:
    // The process's standard store ("standard.plist" in the data folder). The first use after
    // resetStandardForTesting() opens it anew from disk.
    static std::shared_ptr<UserDefaults> standard();
    static void resetStandardForTesting();

    explicit UserDefaults(std::filesystem::path file);

    std::optional<Json> objectForKey(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    bool boolForKey(const std::string& key) const;

    // Nothing removes the key. A value that would not read back the same (see
    // propertyListProblem) is refused and logged, and the store left as it was. False when the
    // value was refused or the file could not be written.
    bool setObject(const std::string& key, std::optional<Json> value);
    void removeObject(const std::string& key) { setObject(key, std::nullopt); }

    // Writes the store out; false when the file could not be written.
    bool synchronize();

    const std::filesystem::path& file() const { return m_file; }
    Json dictionaryRepresentation() const;

private:
    // Reads the file into the store; called under the lock.
    void load() const;
    void loadIfNeeded() const;
    // Writes the store's property list (its XML) over the file.
    bool save(const std::string& xml);

    std::filesystem::path m_file;
    mutable std::mutex m_mutex;
    mutable Json m_values = Json::object();
    // Whether the file has been read (or found absent): until then nothing is written over it.
    mutable bool m_loaded { false };
    mutable bool m_readFailureLogged { false };
    // Set when a damaged file could not be moved aside: the store never writes over it.
    mutable bool m_readOnly { false };
};

}
