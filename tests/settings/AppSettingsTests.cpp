/*
 * Tests ZMAppSettings end to end. They check that the shipped settings file is complete, and cover
 * the shared instance: its fallback to the host's Info.plist, its lookup of the kit's settings
 * file, damaged files, first-init-wins and once-only creation across threads. Further tests pick a
 * configuration and derive the base URL, host name and auth URL, including a base URL override
 * kept in user defaults. Others cover reading fonts, colours, flags and raw values, including
 * missing or wrong-typed entries. Parameterised suites supply a PrintTo so GoogleTest names each
 * case by its key field.
 */
#include "SettingsTest.h"

#include "Classes/Models/ZMAppSettings.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/foundation/Bundle.h"
#include "Platform/foundation/PropertyList.h"
#include "Platform/foundation/UserDefaults.h"
#include "Platform/graphics/Font.h"
#include "Platform/realtime/Endpoint.h"

#include <fstream>
#include <set>
#include <thread>
#include <ostream>

using namespace platform;
using foundation::Bundle;
using foundation::Json;
using graphics::Color;

namespace {

// Nests the settings under "App Settings", the top-level key the settings-file loaders read.
Json fileWith(Json appSettings)
{
    return Json { { "App Settings", std::move(appSettings) } };
}

// Each style probes one path through fontForStyle and colorForStyle: full, no size, no font,
// unknown font, size given as text, zero size, unparseable colour and a font registered at test
// time. The two configurations differ in every key so a switch is visible.
Json sampleSettings()
{
    return {
        { "openTokApiKey", "45678" },
        { "styles", {
            { "default", { { "color", "#336699" }, { "font", "Helvetica" }, { "size", 15 } } },
            { "noSize", { { "color", "red" }, { "font", "Georgia" } } },
            { "noFont", { { "color", "blue" }, { "size", 20 } } },
            { "unknownFont", { { "font", "NoSuchFont" }, { "size", 20 } } },
            { "textSize", { { "font", "Georgia" }, { "size", "20" } } },
            { "zeroSize", { { "font", "Georgia" }, { "size", 0 } } },
            { "badColor", { { "color", "not a colour" } } },
            { "shipped", { { "font", "Shipped-Regular" }, { "size", 30 } } },
        } },
        { "strings", { { "socialMessage", "Try it" }, { "number", 3 } } },
        { "configurations", {
            { "production", { { "baseUrl", "https://api.example.com/api/v1" }, { "stripePublishKey", "pk_live" }, { "pusherApiKey", "live-key" } } },
            { "staging", { { "baseUrl", "https://staging.example.com/api/v1" }, { "stripePublishKey", "pk_test" }, { "pusherApiKey", "test-key" } } },
        } },
    };
}

class AppSettingsTest : public SettingsTest { };

TEST_F(AppSettingsTest, ShippedSettingsFileReadsCompletely)
{
    // Reads the real settings file shipped in the resources folder, not a sample, so a missing key
    // in that file fails here.
    auto file = foundation::readPropertyListFile(resourcesFolder() / "ZumiSDK.plist");
    ASSERT_TRUE(file) << "Resources/ZumiSDK.plist is not a readable property list";
    auto resources = Bundle::withPath(resourcesFolder());
    auto settings = ZMAppSettings::initWithBundle(resources, resources, file);
    ASSERT_TRUE(settings->settings());

    // Collects each environment's Stripe key. A count of two below proves production and staging
    // do not share one.
    std::set<std::optional<std::string>> keys;
    for (auto environment : { "production", "staging" }) {
        settings->setCurrentConfiguration(environment);
        keys.insert(settings->stripePublishKey());
        // Placed after the switch so every failure below is labelled with the environment it
        // happened in.
        SCOPED_TRACE(environment);
        ASSERT_TRUE(settings->currentConfigurationDictionary());
        EXPECT_TRUE(settings->baseUrl());
        EXPECT_TRUE(settings->hostName());
        EXPECT_TRUE(settings->pusherAuthUrl());
        EXPECT_TRUE(settings->stripePublishKey());
        EXPECT_TRUE(settings->pusherApiKey());
        ASSERT_TRUE(settings->realtimeUrl());
        // The realtime URL must not only exist but also parse as an endpoint the realtime layer
        // accepts.
        EXPECT_TRUE(platform::realtime::endpointWithURL(*settings->realtimeUrl())) << *settings->realtimeUrl();
        EXPECT_TRUE(settings->hockeyAppKey());
        EXPECT_TRUE(settings->GAITrackingId());
        EXPECT_TRUE(settings->MixpanelToken());
    }
    EXPECT_EQ(keys.size(), 2u) << "both environments have keys of their own";

    EXPECT_TRUE(settings->appStoreUrl());
    EXPECT_TRUE(settings->websiteUrl());
    EXPECT_TRUE(settings->appStoreID());
    EXPECT_TRUE(settings->applePayMerchantID());
    EXPECT_TRUE(settings->facebookAppId());
    EXPECT_TRUE(settings->openTokApiKey());
    EXPECT_TRUE(settings->buttonBorderWidth());
    EXPECT_TRUE(settings->buttonCornerRadius());
    EXPECT_TRUE(settings->emphasizedTextColor());
    EXPECT_TRUE(settings->buttonBorderColor());
    EXPECT_TRUE(settings->buttonBackgroundColor());
    EXPECT_TRUE(settings->homeBottomBarColor());
    EXPECT_TRUE(settings->alternateStringForKey("socialMessage"));
    EXPECT_TRUE(settings->defaultTextFont());
    EXPECT_TRUE(settings->defaultTextColor());
    // Every style names a colour the parser reads and a font the device has.
    auto styles = settings->objectForKey("styles");
    ASSERT_TRUE(styles && styles->contains("default"));
    // fontForStyle gives nothing for a font the registry does not know, so this also checks that
    // every shipped font name resolves on the device.
    for (auto& [name, style] : styles->items()) {
        EXPECT_TRUE(settings->colorForStyle(name)) << name;
        EXPECT_TRUE(settings->fontForStyle(name)) << name;
    }
}

TEST_F(AppSettingsTest, SharedBeforeTheSettingsFileUsesTheHostInfoPlistForGood)
{
    // Here the host's Info.plist carries its own "App Settings", and no kit settings file exists
    // anywhere.
    auto host = makeBundleFolder("Host.app", {
        { "ZumiSDKID", "acme" },
        { "App Settings", { { "openTokApiKey", "from-info-plist" } } },
    });
    Bundle::setMain(Bundle::withPath(host));

    // Asking for the shared instance before any init builds it from the main bundle's Info.plist,
    // with the host bundle used as the resource bundle too.
    auto shared = ZMAppSettings::shared();
    EXPECT_EQ(shared->openTokApiKey(), "from-info-plist");
    EXPECT_EQ(shared->bundle()->path(), host);
    EXPECT_EQ(shared->resourceBundle()->path(), host);

    auto resources = Bundle::withPath(dataDirectory() / "ZumiSDK.bundle");
    // A later init does not replace the lazily built instance: the same object comes back, still
    // holding the Info.plist value.
    ZMAppSettings::initSharedWithBundle(Bundle::main(), resources, fileWith(sampleSettings()));
    EXPECT_EQ(ZMAppSettings::shared(), shared);
    EXPECT_EQ(ZMAppSettings::shared()->openTokApiKey(), "from-info-plist");
}

// A host that calls the settings before presenting the kit (to set the back end's address for
// its user) still gets the kit's own settings file, with the services it names.
TEST_F(AppSettingsTest, SharedBeforeStartUpReadsTheKitsSettingsFileWhenTheHostShipsOne)
{
    auto host = makeBundleFolder("Host.app", { { "ZumiSDKID", "acme" }, { "App Settings", { { "openTokApiKey", "from-info-plist" } } } });
    // The kit's settings file sits in "ZumiSDK.bundle" inside the host. When it exists, shared()
    // prefers it over the Info.plist's "App Settings".
    auto resources = host / "ZumiSDK.bundle";
    std::filesystem::create_directories(resources);
    ASSERT_TRUE(foundation::writePropertyListFile(resources / "ZumiSDK.plist", fileWith({
        { "openTokApiKey", "from-settings-file" },
        { "configurations", { { "production", {
            { "baseUrl", "https://api.example.test/api/v1" },
            { "realtimeUrl", "wss://realtime.example.test" },
            { "videoUrl", "wss://video.example.test/video/v1" },
        } } } },
    })));
    Bundle::setMain(Bundle::withPath(host));

    // Sets the override on the lazily made instance. The assertions below show it survives
    // alongside values read from the settings file.
    ZMAppSettings::shared()->setBaseUrl("http://127.0.0.1:4000/api/v1");
    auto shared = ZMAppSettings::shared();
    EXPECT_EQ(shared->openTokApiKey(), "from-settings-file");
    EXPECT_EQ(shared->realtimeUrl(), "wss://realtime.example.test");
    EXPECT_EQ(shared->videoUrl(), "wss://video.example.test/video/v1");
    EXPECT_EQ(shared->baseUrl(), "http://127.0.0.1:4000/api/v1");
    EXPECT_EQ(shared->resourceBundle()->path(), resources);
    EXPECT_EQ(shared->whiteLabeling(), "acme");

    // Start-up's own call finds the same settings.
    ZMAppSettings::initSharedWithBundle(Bundle::main(), Bundle::withPath(resources), fileWith({}));
    EXPECT_EQ(ZMAppSettings::shared(), shared);
}

TEST_F(AppSettingsTest, ADamagedSettingsFileGivesEmptySettingsAndALogLine)
{
    auto host = makeBundleFolder("Host.app", { { "ZumiSDKID", "acme" }, { "App Settings", { { "openTokApiKey", "from-info-plist" } } } });
    std::filesystem::create_directories(host / "ZumiSDK.bundle");
    // The first content is not a property list at all. The second is a valid list whose root is an
    // array, not a dictionary.
    for (auto content : { "not a property list", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>" }) {
        { std::ofstream(host / "ZumiSDK.bundle" / "ZumiSDK.plist") << content; }
        Bundle::setMain(Bundle::withPath(host));
        // Cleared each round so shared() rebuilds from the newly written file instead of returning
        // the first round's instance.
        ZMAppSettings::resetSharedForTesting();
        log().clear();
        auto shared = ZMAppSettings::shared();
        EXPECT_FALSE(shared->settings()) << content;
        // The Info.plist's own value is not used as a fallback once a damaged settings file is
        // found.
        EXPECT_FALSE(shared->openTokApiKey()) << content;
        EXPECT_TRUE(log().contains("is not a property-list dictionary")) << content;
    }
}

TEST_F(AppSettingsTest, OnlyTheFirstInitSharedCounts)
{
    auto host = Bundle::withPath(makeBundleFolder("Host.app", { { "ZumiSDKID", "acme" } }));
    auto resources = Bundle::withPath(dataDirectory() / "ZumiSDK.bundle");
    ZMAppSettings::initSharedWithBundle(host, resources, fileWith(sampleSettings()));
    // Ignored, so the first call's settings and resource bundle remain.
    ZMAppSettings::initSharedWithBundle(host, host, fileWith({ { "openTokApiKey", "second" } }));

    auto shared = ZMAppSettings::shared();
    EXPECT_EQ(shared->openTokApiKey(), "45678");
    EXPECT_EQ(shared->resourceBundle(), resources);
    EXPECT_EQ(shared->whiteLabeling(), "acme");
}

// Eight threads race. The odd-indexed ones call init and then shared(), and the even ones call
// only shared(). Every thread must see one and the same instance.
TEST_F(AppSettingsTest, CreationIsOnceOnlyAcrossThreads)
{
    auto host = Bundle::withPath(makeBundleFolder("Host.app", { { "ZumiSDKID", "acme" } }));
    std::vector<std::shared_ptr<ZMAppSettings>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&, i] {
            if (i % 2)
                ZMAppSettings::initSharedWithBundle(host, host, fileWith(sampleSettings()));
            seen[i] = ZMAppSettings::shared();
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (auto& instance : seen)
        EXPECT_EQ(instance, seen[0]);
}

TEST_F(AppSettingsTest, EnvironmentChoosesTheConfiguration)
{
    // With no configuration chosen, "production" is current.
    auto settings = ZMAppSettings::initWithDictionary(sampleSettings());
    EXPECT_EQ(settings->currentConfiguration(), "production");
    EXPECT_TRUE(settings->isProduction());
    EXPECT_EQ(settings->stripePublishKey(), "pk_live");

    settings->setCurrentConfiguration("staging");
    EXPECT_FALSE(settings->isProduction());
    EXPECT_EQ(settings->stripePublishKey(), "pk_test");
    EXPECT_EQ(settings->pusherApiKey(), "test-key");
    // The host name is taken from the staging baseUrl, and the auth URL keeps that URL's scheme
    // and host with the path "/pusher/auth".
    EXPECT_EQ(settings->hostName(), "staging.example.com");
    EXPECT_EQ(settings->pusherAuthUrl(), "https://staging.example.com/pusher/auth");

    // An unknown configuration name gives no dictionary, so every value drawn from it is absent.
    settings->setCurrentConfiguration("qa");
    EXPECT_FALSE(settings->currentConfigurationDictionary());
    EXPECT_FALSE(settings->stripePublishKey());
    EXPECT_FALSE(settings->baseUrl());
    EXPECT_FALSE(settings->hostName());
    EXPECT_FALSE(settings->pusherAuthUrl());

    // Clearing the choice falls back to "production".
    settings->setCurrentConfiguration(std::nullopt);
    EXPECT_EQ(settings->currentConfiguration(), "production");
    EXPECT_EQ(settings->stripePublishKey(), "pk_live");
}

// override is the text stored under "overrideBaseUrl" in user defaults (nullopt stores nothing);
// the other fields are the expected results.
struct BaseUrlCase {
    std::optional<std::string> override;
    std::optional<std::string> baseUrl;
    std::optional<std::string> hostName;
    std::optional<std::string> pusherAuthUrl;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const BaseUrlCase& param, std::ostream* out)
{
    *out << "override " << param.override.value_or("(none)");
}

class BaseUrlOverride : public AppSettingsTest, public ::testing::WithParamInterface<BaseUrlCase> { };

TEST_P(BaseUrlOverride, DecidesBaseHostAndAuthUrl)
{
    auto& param = GetParam();
    auto settings = ZMAppSettings::initWithDictionary(sampleSettings());
    // Written after the settings are built, so baseUrl must read user defaults at each call rather
    // than once at creation.
    if (param.override)
        foundation::UserDefaults::standard()->setObject("overrideBaseUrl", Json(*param.override));
    EXPECT_EQ(settings->baseUrl(), param.baseUrl);
    EXPECT_EQ(settings->hostName(), param.hostName);
    EXPECT_EQ(settings->pusherAuthUrl(), param.pusherAuthUrl);
}

// An empty override is ignored. An override's path is replaced but its query kept:
// "/a/b/c/?x=1&y=2" becomes "/pusher/auth?x=1&y=2". User info, port and host case are kept, and
// IPv6 brackets are dropped from hostName. A text that does not parse as a URL with a host is
// still returned as baseUrl but yields no host or auth URL.
INSTANTIATE_TEST_SUITE_P(Cases, BaseUrlOverride, ::testing::Values(
    BaseUrlCase { std::nullopt, "https://api.example.com/api/v1", "api.example.com", "https://api.example.com/pusher/auth" },
    BaseUrlCase { "", "https://api.example.com/api/v1", "api.example.com", "https://api.example.com/pusher/auth" },
    BaseUrlCase { "http://127.0.0.1:8080", "http://127.0.0.1:8080", "127.0.0.1", "http://127.0.0.1:8080/pusher/auth" },
    BaseUrlCase { "http://127.0.0.1:8080/a/b/c/?x=1&y=2", "http://127.0.0.1:8080/a/b/c/?x=1&y=2", "127.0.0.1", "http://127.0.0.1:8080/pusher/auth?x=1&y=2" },
    BaseUrlCase { "https://user@Host.example:8443/api", "https://user@Host.example:8443/api", "Host.example", "https://user@Host.example:8443/pusher/auth" },
    BaseUrlCase { "http://[::1]:9000/api", "http://[::1]:9000/api", "::1", "http://[::1]:9000/pusher/auth" },
    BaseUrlCase { "not a url", "not a url", std::nullopt, std::nullopt },
    BaseUrlCase { "http://h%7F/api", "http://h%7F/api", std::nullopt, std::nullopt },
    BaseUrlCase { "api.example.com/v1", "api.example.com/v1", std::nullopt, std::nullopt }));

TEST_F(AppSettingsTest, SetBaseUrlStoresAndRemovesTheOverride)
{
    auto settings = ZMAppSettings::initWithDictionary(sampleSettings());
    settings->setBaseUrl("http://127.0.0.1:4000/api");
    // The override is kept by ZMUserDefaults and written to the standard defaults file, as reading
    // that file afresh shows.
    EXPECT_EQ(ZMUserDefaults::shared()->overrideBaseUrl(), "http://127.0.0.1:4000/api");
    EXPECT_EQ(foundation::UserDefaults(foundation::UserDefaults::standard()->file()).stringForKey("overrideBaseUrl"), "http://127.0.0.1:4000/api");
    EXPECT_EQ(settings->hostName(), "127.0.0.1");

    // Clearing removes the key entirely, and baseUrl falls back to the configuration's value.
    settings->setBaseUrl(std::nullopt);
    EXPECT_FALSE(foundation::UserDefaults::standard()->objectForKey("overrideBaseUrl"));
    EXPECT_EQ(settings->baseUrl(), "https://api.example.com/api/v1");
}

struct FontStyleCase {
    const char* style;
    std::optional<std::string> font;
    // The expected point size; 0 where no font is expected.
    double size;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const FontStyleCase& param, std::ostream* out)
{
    *out << "style " << param.style;
}

class FontForStyle : public AppSettingsTest, public ::testing::WithParamInterface<FontStyleCase> { };

TEST_P(FontForStyle, GivesTheNamedFontOrNothing)
{
    auto& param = GetParam();
    // Registers font data so the "shipped" style's font name is known to the registry.
    graphics::FontRegistry::shared().registerFontData(fontNamed("Shipped", "Shipped Regular", "Shipped-Regular"));
    auto font = ZMAppSettings::initWithDictionary(sampleSettings())->fontForStyle(param.style);
    ASSERT_EQ(font.has_value(), param.font.has_value()) << param.style;
    if (font) {
        EXPECT_EQ(font->name(), *param.font);
        EXPECT_EQ(font->pointSize(), param.size);
    }
}

// A style without a size, or with its size as text like "20", gets 12 points. A missing font, an
// unregistered font, a zero size or an unknown style gives no font.
INSTANTIATE_TEST_SUITE_P(Styles, FontForStyle, ::testing::Values(
    FontStyleCase { "default", "Helvetica", 15 },
    FontStyleCase { "noSize", "Georgia", 12 },
    FontStyleCase { "textSize", "Georgia", 12 },
    FontStyleCase { "shipped", "Shipped-Regular", 30 },
    FontStyleCase { "noFont", std::nullopt, 0 },
    FontStyleCase { "unknownFont", std::nullopt, 0 },
    FontStyleCase { "zeroSize", std::nullopt, 0 },
    FontStyleCase { "missing", std::nullopt, 0 }));

TEST_F(AppSettingsTest, ColoursOfKeysAndStyles)
{
    // The inputs are a hex colour, an rgba colour with alpha 0.5, unparseable text and a number.
    // defaultTextColor and the style colours come from the sample styles.
    auto settings = ZMAppSettings::initWithDictionary(Json {
        { "emphasizedTextColor", "#1a9fd9" },
        { "buttonBorderColor", "rgba(255, 255, 255, 0.5)" },
        { "buttonBackgroundColor", "no such colour" },
        { "homeBottomBarColor", 7 },
        { "styles", sampleSettings()["styles"] },
    });
    EXPECT_EQ(settings->emphasizedTextColor(), Color::fromRgba8(0x1a, 0x9f, 0xd9));
    // Alpha 0.5 scales to 128 of 255.
    EXPECT_EQ(settings->buttonBorderColor(), Color::fromRgba8(255, 255, 255, 128));
    EXPECT_FALSE(settings->buttonBackgroundColor());
    EXPECT_FALSE(settings->homeBottomBarColor());
    // Taken from the "default" style's "#336699".
    EXPECT_EQ(settings->defaultTextColor(), Color::fromRgba8(0x33, 0x66, 0x99));
    EXPECT_EQ(settings->colorForStyle("noSize"), Color::fromRgba8(255, 0, 0));
    EXPECT_FALSE(settings->colorForStyle("badColor"));
    EXPECT_FALSE(settings->colorForStyle("missing"));
    EXPECT_FALSE(settings->colorForKey("missing"));
}

struct BoolCase {
    const char* what;
    std::optional<Json> value;
    bool defaultValue;
    bool expected;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const BoolCase& param, std::ostream* out)
{
    *out << param.what;
}

class BoolForKey : public AppSettingsTest, public ::testing::WithParamInterface<BoolCase> { };

TEST_P(BoolForKey, GivesTheDefaultOnlyWhenAbsent)
{
    auto& param = GetParam();
    Json settings = Json::object();
    // Leaving the key out entirely is what makes the default apply.
    if (param.value)
        settings["flag"] = *param.value;
    EXPECT_EQ(ZMAppSettings::initWithDictionary(settings)->boolForKey("flag", param.defaultValue), param.expected) << param.what;
}

// The default applies only when the key is absent. Numbers 0 and 1, the texts "YES" and "no", and
// booleans are read as flags. A dictionary reads as false even when the default is true.
INSTANTIATE_TEST_SUITE_P(Values, BoolForKey, ::testing::Values(
    BoolCase { "absent, default true", std::nullopt, true, true },
    BoolCase { "absent, default false", std::nullopt, false, false },
    BoolCase { "false, default true", Json(false), true, false },
    BoolCase { "true, default false", Json(true), false, true },
    BoolCase { "zero", Json(0), true, false },
    BoolCase { "one", Json(1), false, true },
    BoolCase { "text YES", Json("YES"), false, true },
    BoolCase { "text no", Json("no"), true, false },
    BoolCase { "dictionary", Json::object(), true, false }));

TEST_F(AppSettingsTest, FlagsDefaultToFalse)
{
    auto settings = ZMAppSettings::initWithDictionary(Json { { "uppercaseTitles", true } });
    EXPECT_TRUE(settings->uppercaseTitles());
    // Absent, so false.
    EXPECT_FALSE(settings->disableTextShadows());
}

TEST_F(AppSettingsTest, HostInfoPlistIsReadAtEachCall)
{
    // The settings keep no copy: each call asks the host's bundle, whose Info.plist changes here
    // (the bundle told of each rewrite, as it reads the file once).
    auto folder = makeBundleFolder("Host.app", { { "ZumiSDKID", "acme" }, { "CFBundleDisplayName", "Acme Health" } });
    auto bundle = Bundle::withPath(folder);
    // A null resource bundle is accepted; only the host bundle is read here.
    auto settings = ZMAppSettings::initWithBundle(bundle, nullptr, fileWith(sampleSettings()));
    EXPECT_EQ(settings->whiteLabeling(), "acme");
    EXPECT_EQ(settings->appName(), "Acme Health");

    writeInfo(folder, { { "ZumiSDKID", "globex" } });
    bundle->reloadInfoDictionary();
    EXPECT_EQ(settings->whiteLabeling(), "globex");
    // The rewritten Info.plist has no display name, so appName is now absent.
    EXPECT_FALSE(settings->appName());

    // A number where text is expected gives no white-labeling ID.
    writeInfo(folder, { { "ZumiSDKID", 42 } });
    bundle->reloadInfoDictionary();
    EXPECT_FALSE(settings->whiteLabeling());
    // Settings made from a dictionary alone have no host bundle to ask, so no ID.
    EXPECT_FALSE(ZMAppSettings::initWithDictionary(sampleSettings())->whiteLabeling());
}

TEST_F(AppSettingsTest, MissingPiecesGiveNothing)
{
    // The inputs are no file, an empty object, "App Settings" holding text, and sections of the
    // wrong type. Each must yield empty values while isProduction stays true.
    for (auto file : { std::optional<Json>(), std::optional<Json>(Json::object()), std::optional<Json>(fileWith("not a dictionary")),
             std::optional<Json>(fileWith({ { "styles", "none" }, { "strings", 5 }, { "configurations", Json::array() } })) }) {
        auto settings = ZMAppSettings::initWithBundle(nullptr, nullptr, file);
        SCOPED_TRACE(file ? file->dump() : "no file");
        EXPECT_FALSE(settings->openTokApiKey());
        EXPECT_FALSE(settings->baseUrl());
        EXPECT_FALSE(settings->hostName());
        EXPECT_FALSE(settings->pusherAuthUrl());
        EXPECT_FALSE(settings->stripePublishKey());
        EXPECT_FALSE(settings->defaultTextFont());
        EXPECT_FALSE(settings->defaultTextColor());
        EXPECT_FALSE(settings->alternateStringForKey("socialMessage"));
        EXPECT_FALSE(settings->appStoreUrl());
        EXPECT_FALSE(settings->buttonBorderWidth());
        EXPECT_FALSE(settings->uppercaseTitles());
        EXPECT_FALSE(settings->whiteLabeling());
        EXPECT_TRUE(settings->isProduction());
    }
}

TEST_F(AppSettingsTest, RawValuesAndTexts)
{
    // Typed accessors reject values of the wrong type. Subscripting still returns the raw JSON, so
    // (*settings)["appStoreID"] is 1000 while appStoreID() is absent. A corner radius given as
    // text is not converted, and strings that are not text are skipped.
    auto settings = ZMAppSettings::initWithDictionary(Json {
        { "appStoreUrl", "itms-apps://itunes.apple.com/app/id1000" },
        { "websiteUrl", "not a url" },
        { "appStoreID", 1000 },
        { "buttonBorderWidth", 1.5 },
        { "buttonCornerRadius", "4" },
        { "strings", { { "socialMessage", "Try it" }, { "number", 3 } } },
    });
    ASSERT_TRUE(settings->appStoreUrl());
    // The URL is parsed, so its host is readable.
    EXPECT_EQ(settings->appStoreUrl()->host(), "itunes.apple.com");
    EXPECT_FALSE(settings->websiteUrl());
    EXPECT_EQ((*settings)["appStoreID"], Json(1000));
    EXPECT_EQ(settings->objectForKeyedSubscript("buttonBorderWidth"), Json(1.5));
    EXPECT_FALSE(settings->appStoreID());
    EXPECT_EQ(settings->buttonBorderWidth(), 1.5);
    EXPECT_FALSE(settings->buttonCornerRadius());
    EXPECT_EQ(settings->alternateStringForKey("socialMessage"), "Try it");
    EXPECT_FALSE(settings->alternateStringForKey("number"));
    EXPECT_FALSE(settings->objectForKey("missing"));
}

}
