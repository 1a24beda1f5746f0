/*
 * Finds bundles on disk and keeps a process-wide main bundle, built on the first call to main()
 * from the running program's folder unless setMain installed one. Info.plist is parsed lazily and
 * cached as an immutable shared Json under a per-bundle mutex. Callers hold their own pointer and
 * read it unlocked, so reloadInfoDictionary can swap in a fresh copy while earlier readers keep
 * the old one.
 */
#include "Platform/foundation/Bundle.h"

#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"

#include "Platform/dispatch/SharedInstance.h"

#include <mutex>

namespace platform::foundation {

namespace {
std::mutex mainMutex;
std::shared_ptr<Bundle> mainBundle;
}

std::shared_ptr<Bundle> Bundle::withPath(std::filesystem::path folder)
{
    return std::shared_ptr<Bundle>(new Bundle(std::move(folder)));
}

std::shared_ptr<Bundle> Bundle::main()
{
    std::lock_guard lock(mainMutex);
    if (!mainBundle) {
        std::error_code error;
        auto program = std::filesystem::read_symlink("/proc/self/exe", error);
        // When /proc/self/exe cannot be read, the bundle's folder falls back to the current
        // working directory.
        mainBundle = withPath(error ? std::filesystem::current_path() : program.parent_path());
    }
    return mainBundle;
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle)
{
    // The reset clears the main bundle, so the next main() looks up the program's folder again.
    dispatch::registerSharedStateReset("Bundle.main", [] { setMain(nullptr); });
    std::lock_guard lock(mainMutex);
    mainBundle = std::move(bundle);
}

std::shared_ptr<const Json> Bundle::info() const
{
    // A REST call asks for the partner's identifier: the file is looked at once, not at each call.
    std::lock_guard lock(m_infoMutex);
    if (!m_info)
        m_info = readInfo();
    return m_info;
}

std::shared_ptr<const Json> Bundle::readInfo() const
{
    auto file = m_path / "Info.plist";
    std::error_code error;
    bool exists = std::filesystem::exists(file, error);
    auto info = exists ? readPropertyListFile(file) : std::nullopt;
    // A file that exists but is not a dictionary is logged; an absent file silently reads as
    // empty.
    if (exists && !(info && info->is_object()))
        log("Bundle: could not read " + file.string() + "; it is read as empty");
    return std::make_shared<const Json>(info && info->is_object() ? std::move(*info) : Json::object());
}

void Bundle::reloadInfoDictionary()
{
    // The file is read before taking the lock, so info() callers wait only for the pointer swap,
    // not the disk.
    auto info = readInfo();
    std::lock_guard lock(m_infoMutex);
    m_info = std::move(info);
}

Json Bundle::infoDictionary() const
{
    return *info();
}

std::optional<Json> Bundle::objectForInfoDictionaryKey(const std::string& key) const
{
    auto info = this->info();
    auto it = info->find(key);
    if (it == info->end())
        return std::nullopt;
    return *it;
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name, const std::string& type) const
{
    // Refuses names that could leave the folder: any slash or "..", so even "a..b" is rejected.
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return std::nullopt;
    auto file = m_path / (type.empty() ? name : name + "." + type);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return std::nullopt;
    return file;
}

}
