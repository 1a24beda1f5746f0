#pragma once

#include "Platform/foundation/Json.h"

#include <filesystem>
#include "Platform/foundation/FileSignature.h"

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

    // Info.plist as it stands on disk at each call: parsed once and again only when the file
    // changes (another file, size or times). An empty dictionary when it is absent or unreadable.
    Json infoDictionary() const;
    std::optional<Json> objectForInfoDictionaryKey(const std::string& key) const;

    // "<name>.<type>" in the bundle's folder (or "<name>" when the type is empty), when it exists.
    std::optional<std::filesystem::path> pathForResource(const std::string& name, const std::string& type) const;

private:
    explicit Bundle(std::filesystem::path folder) : m_path(std::move(folder)), m_infoPath(m_path / "Info.plist") {}
    std::shared_ptr<const Json> info() const;

    std::filesystem::path m_path;
    // Looked at on every read of a setting: joined once.
    std::filesystem::path m_infoPath;
    mutable std::mutex m_infoMutex;
    mutable FileSignature m_infoSignature;
    mutable std::shared_ptr<const Json> m_info;
};

}
