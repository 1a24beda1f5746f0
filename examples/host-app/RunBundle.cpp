/*
 * Holds the settings file of the bundle made at build time and writes per-run copies of that
 * bundle. The constructor reads the file once and refuses it unless it has App Settings,
 * configurations and production as dictionaries, so the accessors can use at() without a further
 * check. layOut links every built entry into a new folder except the resource bundle's settings
 * file. It then writes that file afresh from the stored settings, with the caller's production
 * keys merged in.
 */
#include "RunBundle.h"

#include "Platform/foundation/PropertyList.h"

#include <stdexcept>

namespace fs = std::filesystem;
using platform::foundation::Json;

namespace {

constexpr const char* resourceBundle = "ZumiSDK.bundle";
constexpr const char* settingsFile = "ZumiSDK.plist";

std::string text(const Json& dictionary, const std::string& key)
{
    auto found = dictionary.find(key);
    // A missing key and a non-string value both give an empty string.
    return found != dictionary.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Links every entry of `from` into `to`, except the one named `except`.
void linkEntries(const fs::path& from, const fs::path& to, const std::string& except)
{
    fs::create_directories(to);
    for (auto& entry : fs::directory_iterator(from)) {
        if (entry.path().filename() != except)
            fs::create_symlink(entry.path(), to / entry.path().filename());
    }
}

}

RunBundle::RunBundle(fs::path built)
    : m_built(std::move(built))
{
    auto file = m_built / resourceBundle / settingsFile;
    auto settings = platform::foundation::readPropertyListFile(file);
    if (!settings || !settings->is_object())
        throw std::runtime_error("the kit's settings file " + file.string() + " is missing or is no property-list dictionary");
    m_settings = std::move(*settings);
    // operator[] inserts a null for a missing key; a null is not an object, so the constructor
    // still throws.
    auto& app = m_settings["App Settings"];
    if (!app.is_object() || !app["configurations"].is_object() || !app["configurations"]["production"].is_object())
        throw std::runtime_error("the kit's settings file " + file.string() + " has no \"production\" environment");
}

const Json& RunBundle::appSettings() const
{
    return m_settings.at("App Settings");
}

const Json& RunBundle::production() const
{
    return appSettings().at("configurations").at("production");
}

std::string RunBundle::productionValue(const std::string& key) const
{
    return text(production(), key);
}

std::string RunBundle::appSetting(const std::string& key) const
{
    return text(appSettings(), key);
}

fs::path RunBundle::layOut(const fs::path& folder, const Json& production) const
{
    auto bundle = folder / m_built.filename();
    try {
        // The resource bundle is skipped here and then made as a real directory, so the settings
        // file can be written there without going through a link to the built one. A folder that
        // already holds these links makes create_symlink throw.
        linkEntries(m_built, bundle, resourceBundle);
        linkEntries(m_built / resourceBundle, bundle / resourceBundle, settingsFile);
    } catch (const fs::filesystem_error& error) {
        throw std::runtime_error(std::string("the run's bundle cannot be laid out: ") + error.what());
    }
    // Works on a copy, so m_settings keeps the shipped values for later runs. merge_patch replaces
    // the keys given, adds new ones, and removes any key whose patch value is null.
    auto settings = m_settings;
    settings["App Settings"]["configurations"]["production"].merge_patch(production);
    if (!platform::foundation::writePropertyListFile(bundle / resourceBundle / settingsFile, settings))
        throw std::runtime_error("the run's settings file cannot be written in " + bundle.string());
    return bundle;
}
