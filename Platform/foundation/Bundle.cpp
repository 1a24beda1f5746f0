#include "Platform/foundation/Bundle.h"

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
        mainBundle = withPath(error ? std::filesystem::current_path() : program.parent_path());
    }
    return mainBundle;
}

void Bundle::setMain(std::shared_ptr<Bundle> bundle)
{
    dispatch::registerSharedStateReset("Bundle.main", [] { setMain(nullptr); });
    std::lock_guard lock(mainMutex);
    mainBundle = std::move(bundle);
}

Json Bundle::infoDictionary() const
{
    auto info = readPropertyListFile(m_path / "Info.plist");
    if (!info || !info->is_object())
        return Json::object();
    return *info;
}

std::optional<Json> Bundle::objectForInfoDictionaryKey(const std::string& key) const
{
    auto info = infoDictionary();
    auto it = info.find(key);
    if (it == info.end())
        return std::nullopt;
    return *it;
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name, const std::string& type) const
{
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return std::nullopt;
    auto file = m_path / (type.empty() ? name : name + "." + type);
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return std::nullopt;
    return file;
}

}
