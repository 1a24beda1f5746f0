#pragma once

#include "Platform/foundation/Json.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform::foundation {

// A bundle is a folder: its Info.plist and its resources, found by name and type.
class Bundle {
public:
    static std::shared_ptr<Bundle> withPath(std::filesystem::path folder);

    // The host application's bundle. The host sets it at start; unset, it is the folder of the
    // running program.
    static std::shared_ptr<Bundle> main();
    static void setMain(std::shared_ptr<Bundle> bundle);

    const std::filesystem::path& path() const { return m_path; }

    // Info.plist, read at the first look and kept, as the platform's bundle keeps it: an
    // application's bundle does not change while it runs. An empty dictionary when it is absent or
    // unreadable. Whoever asks, asks the bundle each time: nothing above keeps a copy.
    Json infoDictionary() const;
    std::optional<Json> objectForInfoDictionaryKey(const std::string& key) const;
    // Reads Info.plist again, for a program that rewrites it while it runs (a test, a tool): from
    // then on the bundle gives the new file's values.
    void reloadInfoDictionary();

    // "<name>.<type>" in the bundle's folder (or "<name>" when the type is empty), when it exists.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;

private:
    explicit Bundle(std::filesystem::path folder) : m_path(std::move(folder)) {}
    std::shared_ptr<const Json> info() const;
    std::shared_ptr<const Json> readInfo() const;

    std::filesystem::path m_path;
    mutable std::mutex m_infoMutex;
    // Nothing until the first look.
    mutable std::shared_ptr<const Json> m_info;
};

}
