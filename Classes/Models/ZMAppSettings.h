#pragma once

#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/Json.h"
#include "Platform/graphics/Color.h"
#include "Platform/graphics/Font.h"
#include "Platform/net/URL.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>

// The kit's white-label configuration: the "App Settings" of the settings file (per-environment
// back-end address and service keys, styles, colours, texts), the host's Info.plist values and the
// user-defaults override of the back-end address. Every lookup gives nothing when a key on the way
// is absent or of another type.
class ZMAppSettings {
public:
    using Json = platform::foundation::Json;
    using Bundle = platform::foundation::Bundle;
    using Color = platform::graphics::Color;
    using Font = platform::graphics::Font;

    // The one instance. When nothing created it yet, it is made from the kit's own settings file
    // (settingsFileOfMainBundle()), whatever the host asks for first; a host whose main bundle
    // holds no resource bundle of the kit gets its Info.plist as the file dictionary, with the main
    // bundle as both bundles (logged).
    static std::shared_ptr<ZMAppSettings> shared();
    // The kit's resource bundle, "ZumiSDK.bundle" in the main bundle; nothing when it is missing.
    static std::shared_ptr<Bundle> kitResourceBundle();
    // The dictionary of the resource bundle's "ZumiSDK.plist"; nothing when the file is missing or
    // is no property-list dictionary (logged).
    static std::optional<Json> readSettingsFile(const Bundle& resourceBundle);
    // Creates the one instance from the settings file's dictionary, unless shared() or an earlier
    // call already created it.
    static void initSharedWithBundle(std::shared_ptr<Bundle> bundle, std::shared_ptr<Bundle> resourceBundle, std::optional<Json> dictionary);
    // Drops the one instance, so that the next shared() or initSharedWithBundle() makes it anew (a
    // test that sets the settings up again; the test environment drops it after every test).
    static void resetSharedForTesting();

    // An instance over the file dictionary's "App Settings" entry, with both bundles.
    static std::shared_ptr<ZMAppSettings> initWithBundle(std::shared_ptr<Bundle> bundle, std::shared_ptr<Bundle> resourceBundle, const std::optional<Json>& dictionary);
    // An instance over a settings dictionary, without bundles.
    static std::shared_ptr<ZMAppSettings> initWithDictionary(std::optional<Json> settings);

    // Lookups.
    std::optional<Json> objectForKey(const std::string& key) const;
    std::optional<Json> objectForKeyedSubscript(const std::string& key) const { return objectForKey(key); }
    std::optional<Json> operator[](const std::string& key) const { return objectForKey(key); }
    // The colour of the CSS colour text under the key; nothing when the text is not a colour.
    std::optional<Color> colorForKey(const std::string& key) const;
    // The value read as a boolean; the default only when the key is absent.
    bool boolForKey(const std::string& key, bool defaultValue) const;
    std::optional<Color> colorForStyle(const std::string& style) const;
    // styles[style]["font"] at styles[style]["size"] points (12 when the size is absent).
    std::optional<Font> fontForStyle(const std::string& style) const;
    std::optional<std::string> alternateStringForKey(const std::string& key) const;
    std::optional<Json> currentConfigurationDictionary() const;

    // The environment: "production" while unset.
    std::string currentConfiguration() const;
    void setCurrentConfiguration(std::optional<std::string> name);
    bool isProduction() const { return currentConfiguration() == "production"; }

    // The user default "overrideBaseUrl" when set and not empty, else the environment's "baseUrl".
    std::optional<std::string> baseUrl() const;
    // Stores the override; nothing removes it.
    void setBaseUrl(std::optional<std::string> url);
    // Which setting gives baseUrl() now, for a log line: the user default "overrideBaseUrl", or
    // "baseUrl" of the current configuration.
    std::string baseUrlSource() const;
    // The host of baseUrl(); nothing when it is absent or not an absolute URL.
    std::optional<std::string> hostName() const;
    // baseUrl() with its whole path replaced by "/pusher/auth".
    std::optional<std::string> pusherAuthUrl() const;

    std::optional<std::string> stripePublishKey() const { return configurationString("stripePublishKey"); }
    std::optional<std::string> pusherApiKey() const { return configurationString("pusherApiKey"); }
    // The token of requests made while no customer is known.
    std::optional<std::string> defaultApiToken() const { return configurationString("defaultApiToken"); }
    // Where the realtime service listens: a "wss://host[:port]" (or, on loopback, "ws://") URL.
    std::optional<std::string> realtimeUrl() const { return configurationString("realtimeUrl"); }
    // Where the video service listens: a "wss://host[:port]/path" (or, on loopback, "ws://") URL.
    std::optional<std::string> videoUrl() const { return configurationString("videoUrl"); }
    std::optional<std::string> hockeyAppKey() const { return configurationString("hockeyAppKey"); }
    std::optional<std::string> GAITrackingId() const { return configurationString("GAI"); }
    std::optional<std::string> MixpanelToken() const { return configurationString("mixpanel"); }

    // The URLs under "appStoreUrl" and "websiteUrl"; nothing when the text is not an absolute URL.
    std::optional<platform::net::URL> appStoreUrl() const { return urlForKey("appStoreUrl"); }
    std::optional<platform::net::URL> websiteUrl() const { return urlForKey("websiteUrl"); }
    std::optional<std::string> appStoreID() const { return stringForKey("appStoreID"); }
    std::optional<std::string> applePayMerchantID() const { return stringForKey("applePayMerchantID"); }
    std::optional<std::string> facebookAppId() const { return stringForKey("FacebookAppID"); }
    std::optional<std::string> openTokApiKey() const { return stringForKey("openTokApiKey"); }
    std::optional<double> buttonBorderWidth() const { return numberForKey("buttonBorderWidth"); }
    std::optional<double> buttonCornerRadius() const { return numberForKey("buttonCornerRadius"); }

    bool disableTextShadows() const { return boolForKey("disableTextShadows", false); }
    bool uppercaseTitles() const { return boolForKey("uppercaseTitles", false); }

    std::optional<Color> emphasizedTextColor() const { return colorForKey("emphasizedTextColor"); }
    std::optional<Color> buttonBorderColor() const { return colorForKey("buttonBorderColor"); }
    std::optional<Color> buttonBackgroundColor() const { return colorForKey("buttonBackgroundColor"); }
    std::optional<Color> homeBottomBarColor() const { return colorForKey("homeBottomBarColor"); }

    std::optional<Font> defaultTextFont() const { return fontForStyle("default"); }
    std::optional<Color> defaultTextColor() const { return colorForStyle("default"); }

    // The host's Info.plist values, asked of the host's bundle at each call and never kept here
    // (the bundle reads the file once): "CFBundleDisplayName" and "ZumiSDKID".
    std::optional<std::string> appName() const;
    std::optional<std::string> whiteLabeling() const;

    const std::shared_ptr<Bundle>& bundle() const { return m_bundle; }
    const std::shared_ptr<Bundle>& resourceBundle() const { return m_resourceBundle; }
    const std::optional<Json>& settings() const { return m_settings; }

    ZMAppSettings(std::optional<Json> settings, std::shared_ptr<Bundle> bundle, std::shared_ptr<Bundle> resourceBundle);

private:
    const Json* value(const std::string& key) const;
    std::optional<std::string> stringForKey(const std::string& key) const;
    std::optional<double> numberForKey(const std::string& key) const;
    std::optional<platform::net::URL> urlForKey(const std::string& key) const;
    std::optional<std::string> configurationString(const std::string& key) const;
    std::optional<std::string> infoString(const std::string& key) const;
    // The user default "overrideBaseUrl" when it is set and not empty.
    static std::optional<std::string> overriddenBaseUrl();

    // The "App Settings" dictionary; nothing when the file had none.
    const std::optional<Json> m_settings;
    const std::shared_ptr<Bundle> m_bundle;
    const std::shared_ptr<Bundle> m_resourceBundle;

    mutable std::mutex m_configurationMutex;
    std::optional<std::string> m_currentConfiguration;
};
