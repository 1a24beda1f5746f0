/*
 * Reads the kit's settings from a property list and answers typed lookups on them. The shared
 * instance is built from ZumiSDK.plist in a ZumiSDK.bundle when the main bundle holds one, else
 * from the main bundle's Info dictionary. Either way, only the "App Settings" entry is kept, and
 * only when it is a dictionary. Every lookup goes through value(), which yields nothing when there
 * are no settings. Addresses come from the current configuration's dictionary under
 * "configurations", which is "production" unless set, but a non-empty "overrideBaseUrl" user
 * default takes precedence for the base URL.
 */
#include "Classes/Models/ZMAppSettings.h"

#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/net/URL.h"

using platform::foundation::jsonString;
using platform::foundation::objectForKeyNotNull;

namespace {

// Points used when a style names a font but gives no numeric size.
constexpr double kDefaultFontSize = 12;
// The configuration used while none is set, or after it is set to nothing.
constexpr const char* kProduction = "production";

platform::dispatch::SharedInstance<ZMAppSettings>& sharedInstance()
{
    static auto* instance = new platform::dispatch::SharedInstance<ZMAppSettings>("ZMAppSettings", [] {
        auto main = ZMAppSettings::Bundle::main();
        // With the resource bundle present, a missing or unreadable ZumiSDK.plist gives empty
        // settings; there is no fallback to Info.plist.
        if (auto resources = ZMAppSettings::kitResourceBundle())
            return ZMAppSettings::initWithBundle(main, resources, ZMAppSettings::readSettingsFile(*resources));
        platform::foundation::log("ZMAppSettings: the main bundle " + main->path().string()
            + " holds no ZumiSDK.bundle; the settings come from its Info.plist");
        // The main bundle then serves as both bundle and resource bundle, and its Info
        // dictionary's "App Settings" entry is used.
        return ZMAppSettings::initWithBundle(main, main, main->infoDictionary());
    });
    return *instance;
}

// A configuration's dictionary within "configurations", read in place.
const ZMAppSettings::Json* configurationIn(const ZMAppSettings::Json* configurations, const std::string& name)
{
    return configurations ? objectForKeyNotNull(*configurations, name) : nullptr;
}

}

std::shared_ptr<ZMAppSettings> ZMAppSettings::shared()
{
    return sharedInstance().get();
}

std::shared_ptr<ZMAppSettings::Bundle> ZMAppSettings::kitResourceBundle()
{
    auto path = Bundle::main()->pathForResource("ZumiSDK", "bundle");
    if (!path)
        return nullptr;
    return Bundle::withPath(*path);
}

std::optional<ZMAppSettings::Json> ZMAppSettings::readSettingsFile(const Bundle& resourceBundle)
{
    auto file = resourceBundle.pathForResource("ZumiSDK", "plist");
    if (!file)
        return std::nullopt;
    auto dictionary = platform::foundation::readPropertyListFile(*file);
    // A file that reads but holds an array or a scalar is refused with a log line; a missing file
    // is refused silently.
    if (!dictionary || !dictionary->is_object()) {
        platform::foundation::log("ZumiSDK: the settings file " + file->string() + " is not a property-list dictionary; the settings are empty");
        return std::nullopt;
    }
    return dictionary;
}

void ZMAppSettings::initSharedWithBundle(std::shared_ptr<Bundle> bundle, std::shared_ptr<Bundle> resourceBundle, std::optional<Json> dictionary)
{
    sharedInstance().get([&] { return initWithBundle(std::move(bundle), std::move(resourceBundle), dictionary); });
}

void ZMAppSettings::resetSharedForTesting()
{
    sharedInstance().reset();
}

std::shared_ptr<ZMAppSettings> ZMAppSettings::initWithBundle(std::shared_ptr<Bundle> bundle, std::shared_ptr<Bundle> resourceBundle, const std::optional<Json>& dictionary)
{
    std::optional<Json> settings;
    // A dictionary without "App Settings" gives no settings; the constructor also drops an entry
    // that is not an object.
    if (dictionary) {
        if (auto* entry = objectForKeyNotNull(*dictionary, "App Settings"))
            settings = *entry;
    }
    return std::make_shared<ZMAppSettings>(std::move(settings), std::move(bundle), std::move(resourceBundle));
}

std::shared_ptr<ZMAppSettings> ZMAppSettings::initWithDictionary(std::optional<Json> settings)
{
    return std::make_shared<ZMAppSettings>(std::move(settings), nullptr, nullptr);
}

// m_settings ends up either absent or an object, and every lookup relies on this.
ZMAppSettings::ZMAppSettings(std::optional<Json> settings, std::shared_ptr<Bundle> bundle, std::shared_ptr<Bundle> resourceBundle)
    : m_settings(settings && settings->is_object() ? std::move(settings) : std::nullopt)
    , m_bundle(std::move(bundle))
    , m_resourceBundle(std::move(resourceBundle))
{
}

const ZMAppSettings::Json* ZMAppSettings::value(const std::string& key) const
{
    return m_settings ? objectForKeyNotNull(*m_settings, key) : nullptr;
}

std::optional<ZMAppSettings::Json> ZMAppSettings::objectForKey(const std::string& key) const
{
    if (auto* found = value(key))
        return *found;
    return std::nullopt;
}

std::optional<ZMAppSettings::Color> ZMAppSettings::colorForKey(const std::string& key) const
{
    auto text = jsonString(value(key));
    return text ? Color::fromCss(*text) : std::nullopt;
}

bool ZMAppSettings::boolForKey(const std::string& key, bool defaultValue) const
{
    auto* found = value(key);
    // An absent key gives the default; a present value such as false or 0 decides on its own.
    if (!found)
        return defaultValue;
    // A value that is neither a boolean, a number nor a text reads as false, as the platform reads
    // such a value.
    return platform::foundation::jsonBool(*found, false);
}

std::optional<ZMAppSettings::Color> ZMAppSettings::colorForStyle(const std::string& style) const
{
    auto* styles = value("styles");
    auto* entry = styles ? objectForKeyNotNull(*styles, style) : nullptr;
    auto text = jsonString(entry ? objectForKeyNotNull(*entry, "color") : nullptr);
    return text ? Color::fromCss(*text) : std::nullopt;
}

std::optional<ZMAppSettings::Font> ZMAppSettings::fontForStyle(const std::string& style) const
{
    auto* styles = value("styles");
    auto* entry = styles ? objectForKeyNotNull(*styles, style) : nullptr;
    if (!entry)
        return std::nullopt;
    auto name = jsonString(objectForKeyNotNull(*entry, "font"));
    if (!name)
        return std::nullopt;
    // A size that is not a number counts as absent.
    auto* size = objectForKeyNotNull(*entry, "size");
    // For example, {font: "Avenir", size: "14"} gives Avenir at 12 points, because a text size is
    // not a number.
    double points = size && size->is_number() ? size->get<double>() : kDefaultFontSize;
    return Font::named(*name, points);
}

std::optional<std::string> ZMAppSettings::alternateStringForKey(const std::string& key) const
{
    auto* strings = value("strings");
    return jsonString(strings ? objectForKeyNotNull(*strings, key) : nullptr);
}

std::optional<ZMAppSettings::Json> ZMAppSettings::currentConfigurationDictionary() const
{
    auto* configuration = configurationIn(value("configurations"), currentConfiguration());
    if (!configuration)
        return std::nullopt;
    return *configuration;
}

std::string ZMAppSettings::currentConfiguration() const
{
    std::lock_guard lock(m_configurationMutex);
    // Guarded by the mutex, as the configuration may be read and set from different threads.
    return m_currentConfiguration.value_or(kProduction);
}

void ZMAppSettings::setCurrentConfiguration(std::optional<std::string> name)
{
    std::lock_guard lock(m_configurationMutex);
    m_currentConfiguration = std::move(name);
}

std::optional<std::string> ZMAppSettings::overriddenBaseUrl()
{
    auto overridden = ZMUserDefaults::shared()->overrideBaseUrl();
    // An empty override counts as none, so baseUrl falls back to the configuration's "baseUrl".
    if (overridden && overridden->empty())
        overridden.reset();
    return overridden;
}

std::optional<std::string> ZMAppSettings::baseUrl() const
{
    if (auto overridden = overriddenBaseUrl())
        return overridden;
    return configurationString("baseUrl");
}

std::string ZMAppSettings::baseUrlSource() const
{
    // This must follow the same choice as baseUrl(), so that the pusher manager's log names the
    // source actually used.
    if (overriddenBaseUrl())
        return "the user default \"overrideBaseUrl\" (ZMAppSettings::setBaseUrl)";
    return "the setting \"baseUrl\" of the configuration \"" + currentConfiguration() + "\"";
}

void ZMAppSettings::setBaseUrl(std::optional<std::string> url)
{
    // Setting an empty text returns baseUrl to the configuration's value, since overriddenBaseUrl
    // treats it as none.
    ZMUserDefaults::shared()->setOverrideBaseUrl(std::move(url));
}

std::optional<std::string> ZMAppSettings::hostName() const
{
    auto base = baseUrl();
    auto url = base ? platform::net::URL::withString(*base) : std::nullopt;
    auto host = url ? url->host() : std::nullopt;
    // An IPv6 address is given without its brackets, as the platform's URL type gives it.
    if (host && host->size() >= 2 && host->front() == '[' && host->back() == ']')
        host = host->substr(1, host->size() - 2);
    // An empty host counts as none.
    if (host && host->empty())
        return std::nullopt;
    return host;
}

std::optional<std::string> ZMAppSettings::pusherAuthUrl() const
{
    auto base = baseUrl();
    auto url = base ? platform::net::URL::withString(*base) : std::nullopt;
    if (!url)
        return std::nullopt;
    // The base URL's path is replaced, not extended: a base ending in "/v2" still authorises at
    // "/pusher/auth".
    return url->settingPath("/pusher/auth").absoluteString();
}

std::optional<std::string> ZMAppSettings::appName() const
{
    return infoString("CFBundleDisplayName");
}

std::optional<std::string> ZMAppSettings::whiteLabeling() const
{
    return infoString("ZumiSDKID");
}

std::optional<std::string> ZMAppSettings::stringForKey(const std::string& key) const
{
    return jsonString(value(key));
}

std::optional<double> ZMAppSettings::numberForKey(const std::string& key) const
{
    auto* found = value(key);
    // Only JSON numbers count; a numeric text such as "3" gives nothing.
    if (!found || !found->is_number())
        return std::nullopt;
    return found->get<double>();
}

std::optional<platform::net::URL> ZMAppSettings::urlForKey(const std::string& key) const
{
    auto text = stringForKey(key);
    return text ? platform::net::URL::withString(*text) : std::nullopt;
}

std::optional<std::string> ZMAppSettings::configurationString(const std::string& key) const
{
    // Read in place, not copied: every REST call asks for its base URL.
    auto* configuration = configurationIn(value("configurations"), currentConfiguration());
    return configuration ? jsonString(objectForKeyNotNull(*configuration, key)) : std::nullopt;
}

std::optional<std::string> ZMAppSettings::infoString(const std::string& key) const
{
    if (!m_bundle)
        return std::nullopt;
    // This reads the bundle's Info dictionary, not the settings. Settings made by
    // initWithDictionary have no bundle and always answer nothing here.
    auto found = m_bundle->objectForInfoDictionaryKey(key);
    return found ? jsonString(&*found) : std::nullopt;
}
