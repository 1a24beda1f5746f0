// The kit's settings file: the input is ZumiSDK.plist, read as the kit reads it, and every setting
// read through the settings' accessors, in every configuration and style that the file names.

#include "FuzzSupport.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Platform/foundation/JsonParsing.h"
#include "Platform/foundation/PropertyList.h"

using platform::foundation::Json;

namespace {

// This calls every accessor of the settings once, in whatever configuration is current. Results
// only accumulate in a local string that is dropped at the end, so what matters is that each
// accessor parses the file's values.
void readAll(ZMAppSettings& settings)
{
    std::string seen;
    auto text = [&](const std::optional<std::string>& value) { seen += value.value_or(""); };
    auto color = [&](const std::optional<platform::graphics::Color>& value) {
        if (value)
            seen += value->hexString();
    };
    text(settings.baseUrl());
    text(settings.hostName());
    text(settings.pusherAuthUrl());
    text(settings.stripePublishKey());
    text(settings.pusherApiKey());
    text(settings.realtimeUrl());
    text(settings.hockeyAppKey());
    text(settings.GAITrackingId());
    text(settings.MixpanelToken());
    // Either URL may be absent. Only present ones are turned back into strings.
    for (auto& url : { settings.appStoreUrl(), settings.websiteUrl() }) {
        if (url)
            seen += url->absoluteString();
    }
    text(settings.appStoreID());
    text(settings.applePayMerchantID());
    text(settings.facebookAppId());
    text(settings.openTokApiKey());
    // A missing border width or corner radius counts as 0.
    seen += std::to_string(settings.buttonBorderWidth().value_or(0) + settings.buttonCornerRadius().value_or(0));
    seen += settings.disableTextShadows() ? "s" : "";
    seen += settings.uppercaseTitles() ? "u" : "";
    color(settings.emphasizedTextColor());
    color(settings.buttonBorderColor());
    color(settings.buttonBackgroundColor());
    color(settings.homeBottomBarColor());
    color(settings.defaultTextColor());
    if (auto font = settings.defaultTextFont())
        seen += font->name();
    if (auto configuration = settings.currentConfigurationDictionary())
        seen += configuration->dump(-1, ' ', false, Json::error_handler_t::replace);
    // Style names are taken from the file's own "styles" object, and each name is looked up for
    // both a colour and a font. A "styles" value that is not an object is skipped.
    if (auto styles = settings.objectForKey("styles"); styles && styles->is_object()) {
        for (auto& [style, value] : styles->items()) {
            color(settings.colorForStyle(style));
            if (auto font = settings.fontForStyle(style))
                seen += font->name();
        }
    }
    // Every key of the settings is read as a colour, an alternate string and a bool, whatever type
    // its value has. This way the typed readers meet values of the wrong kind.
    if (auto all = settings.settings()) {
        for (auto& [key, value] : all->items()) {
            color(settings.colorForKey(key));
            text(settings.alternateStringForKey(key));
            seen += settings.boolForKey(key, false) ? "1" : "0";
        }
    }
}

}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::setUpOnce();
    // If the input is not a property list, or its root is not a dictionary, the settings are made
    // without a dictionary and still read in full.
    auto dictionary = platform::foundation::readPropertyList(fuzzsupport::bytes(data, size));
    if (!dictionary || !dictionary->is_object())
        dictionary.reset();
    auto settings = ZMAppSettings::initWithBundle(nullptr, nullptr, dictionary);
    readAll(*settings);
    // Each name under "configurations" is made current in turn and everything is read again. Only
    // the names are used, whatever their values hold.
    if (auto configurations = settings->objectForKey("configurations"); configurations && configurations->is_object()) {
        for (auto& [name, value] : configurations->items()) {
            settings->setCurrentConfiguration(name);
            readAll(*settings);
        }
    }
    // Clearing the configuration exercises setCurrentConfiguration with no name, after every named
    // one.
    settings->setCurrentConfiguration(std::nullopt);
    return 0;
}
