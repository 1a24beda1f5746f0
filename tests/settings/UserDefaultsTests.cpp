/*
 * Tests ZMUserDefaults and its pieces: properties kept as one key each in the standard
 * UserDefaults file, properties kept only in memory, access by key and by accessor name through
 * DynamicPropertyResolver, and BoundUserDefaults' choice of store. A next process run is simulated
 * by resetting the standard store and the shared ZMUserDefaults, after which values can come only
 * from the file. reopenedStore reads that file through a separate object to check what reached
 * disk.
 */
#include "SettingsTest.h"

#include "Classes/Libs/BoundUserDefaults.h"
#include "Classes/Libs/DynamicPropertyResolver.h"
#include "Classes/Models/ZMUserDefaults.h"
#include "Platform/foundation/UserDefaults.h"

#include <cctype>
#include <functional>
#include <ostream>

using platform::foundation::Json;
using platform::foundation::UserDefaults;

namespace {

class UserDefaultsTest : public SettingsTest {
protected:
    // The standard store as the next process run sees it: a fresh store object over the same file.
    std::shared_ptr<UserDefaults> reopenedStore()
    {
        return std::make_shared<UserDefaults>(UserDefaults::standard()->file());
    }
    void startNextProcessRun()
    {
        // Both shared objects are reset, so the next shared() calls build fresh ones that see only
        // what is on disk.
        UserDefaults::resetStandardForTesting();
        ZMUserDefaults::resetSharedForTesting();
    }
};

// One persisted property: its key, a value to write, and its accessors.
struct PersistedProperty {
    // The store key; value is what the case writes, and calling set with nullopt removes the
    // value.
    const char* key;
    Json value;
    std::function<void(ZMUserDefaults&, std::optional<Json>)> set;
    std::function<std::optional<Json>(ZMUserDefaults&)> get;
};

// GoogleTest shows the case by this rather than by its bytes (padding included).
void PrintTo(const PersistedProperty& param, std::ostream* out)
{
    *out << param.key;
}

// Adapts a bool property: the value written is true, Json converts to and from
// std::optional<bool>, and nullopt passes through in both directions.
PersistedProperty flag(const char* key, void (ZMUserDefaults::*setter)(std::optional<bool>), std::optional<bool> (ZMUserDefaults::*getter)())
{
    return { key, Json(true),
        [setter](ZMUserDefaults& d, std::optional<Json> v) { (d.*setter)(v ? std::optional<bool>(v->get<bool>()) : std::nullopt); },
        [getter](ZMUserDefaults& d) { auto v = (d.*getter)(); return v ? std::optional<Json>(*v) : std::nullopt; } };
}

// Adapts a string property; the value written, "value of <key>", is different for each key.
PersistedProperty text(const char* key, void (ZMUserDefaults::*setter)(std::optional<std::string>), std::optional<std::string> (ZMUserDefaults::*getter)())
{
    return { key, Json(std::string("value of ") + key),
        [setter](ZMUserDefaults& d, std::optional<Json> v) { (d.*setter)(v ? std::optional<std::string>(v->get<std::string>()) : std::nullopt); },
        [getter](ZMUserDefaults& d) { auto v = (d.*getter)(); return v ? std::optional<Json>(*v) : std::nullopt; } };
}

class PersistedProperties : public UserDefaultsTest, public ::testing::WithParamInterface<PersistedProperty> { };

TEST_P(PersistedProperties, AreOneStoreKeyOfTheirOwnNameOnDiskAtOnce)
{
    auto& property = GetParam();
    auto defaults = ZMUserDefaults::shared();
    EXPECT_FALSE(property.get(*defaults)) << "no defaults: a key never written reads as nothing";

    property.set(*defaults, property.value);
    EXPECT_EQ(property.get(*defaults), property.value);
    // The file holds exactly this one key right after the set, so the write is not deferred and
    // touches no other key.
    EXPECT_EQ(reopenedStore()->dictionaryRepresentation(), Json({ { property.key, property.value } }));

    startNextProcessRun();
    // After the reset, the value can come only from the file.
    EXPECT_EQ(property.get(*ZMUserDefaults::shared()), property.value);

    // Setting nothing removes the key from the store rather than writing a null.
    property.set(*ZMUserDefaults::shared(), std::nullopt);
    EXPECT_FALSE(property.get(*ZMUserDefaults::shared()));
    EXPECT_FALSE(reopenedStore()->objectForKey(property.key));
}

INSTANTIATE_TEST_SUITE_P(Table, PersistedProperties, ::testing::Values(
    flag("hasShownInitialScreen", &ZMUserDefaults::setHasShownInitialScreen, &ZMUserDefaults::hasShownInitialScreen),
    flag("userAuthenticated", &ZMUserDefaults::setUserAuthenticated, &ZMUserDefaults::userAuthenticated),
    flag("lastCustomerUsesTouchId", &ZMUserDefaults::setLastCustomerUsesTouchId, &ZMUserDefaults::lastCustomerUsesTouchId),
    flag("loggedIn", &ZMUserDefaults::setLoggedIn, &ZMUserDefaults::loggedIn),
    text("lastCustomerEmail", &ZMUserDefaults::setLastCustomerEmail, &ZMUserDefaults::lastCustomerEmail),
    text("lastCustomerFirstName", &ZMUserDefaults::setLastCustomerFirstName, &ZMUserDefaults::lastCustomerFirstName),
    text("oldState", &ZMUserDefaults::setOldState, &ZMUserDefaults::oldState),
    text("overrideBaseUrl", &ZMUserDefaults::setOverrideBaseUrl, &ZMUserDefaults::overrideBaseUrl)),
    [](const auto& info) { return std::string(info.param.key); });

TEST_F(UserDefaultsTest, FalseIsStoredAndReadBackAsFalse)
{
    auto defaults = ZMUserDefaults::shared();
    // false is written as false, not treated as nothing.
    defaults->setLoggedIn(false);
    EXPECT_EQ(defaults->loggedIn(), false);
    EXPECT_EQ(reopenedStore()->objectForKey("loggedIn"), Json(false));
    // A number written under the key by other code reads as a flag too.
    UserDefaults::standard()->setObject("userAuthenticated", Json(1));
    // The number 1, written under this key by other code, reads as true.
    EXPECT_EQ(defaults->userAuthenticated(), true);
}

TEST_F(UserDefaultsTest, PlainPropertiesStayInMemoryAndByNameAccessGoesToTheStore)
{
    auto defaults = ZMUserDefaults::shared();
    EXPECT_FALSE(defaults->ignoreForcedUpgrade());
    EXPECT_FALSE(defaults->ignoreUpgradeForVersion());

    // These two are plain members: setting them leaves the file empty, and valueForKey finds
    // nothing under their names.
    defaults->setIgnoreForcedUpgrade(true);
    defaults->setIgnoreUpgradeForVersion("2.0");
    EXPECT_TRUE(reopenedStore()->dictionaryRepresentation().empty());
    EXPECT_FALSE(defaults->valueForKey("ignoreForcedUpgrade"));

    // Writing by name goes only to the store; the member stays true while the store holds false.
    defaults->setValueForKey(Json(false), "ignoreForcedUpgrade");
    EXPECT_TRUE(defaults->ignoreForcedUpgrade());
    EXPECT_EQ(defaults->valueForKey("ignoreForcedUpgrade"), Json(false));
    EXPECT_EQ(reopenedStore()->objectForKey("ignoreForcedUpgrade"), Json(false));

    // Both members are back at their defaults after the restart, because nothing of theirs was
    // saved.
    startNextProcessRun();
    EXPECT_FALSE(ZMUserDefaults::shared()->ignoreForcedUpgrade());
    EXPECT_FALSE(ZMUserDefaults::shared()->ignoreUpgradeForVersion());
}

TEST_F(UserDefaultsTest, AccessorsByNameFollowTheSetPrefix)
{
    auto defaults = ZMUserDefaults::shared();
    // invokeAccessor takes selector-style names: a "set...:" name with one value writes, and a
    // bare name reads.
    defaults->invokeAccessor("setLastCustomerEmail:", Json("ada@example.com"));
    EXPECT_EQ(defaults->lastCustomerEmail(), "ada@example.com");
    EXPECT_EQ(defaults->invokeAccessor("lastCustomerEmail"), Json("ada@example.com"));

    // No name is refused: an undeclared accessor reads and writes the key of its name.
    defaults->invokeAccessor("setSomethingUndeclared:", Json(7));
    // The key is the accessor name with "set" and the colon removed and its first letter lowered.
    EXPECT_EQ(reopenedStore()->objectForKey("somethingUndeclared"), Json(7));
    EXPECT_EQ(defaults->invokeAccessor("somethingUndeclared"), Json(7));
    // Passing nothing removes the key.
    defaults->invokeAccessor("setSomethingUndeclared:", std::nullopt);
    EXPECT_FALSE(defaults->invokeAccessor("somethingUndeclared"));
}

class StripSet : public ::testing::TestWithParam<std::pair<const char*, const char*>> { };

TEST_P(StripSet, GivesThePropertyASetterWrites)
{
    // stripSet drops "set" and any trailing colon, then lowers only the first remaining character,
    // so "setURL:" gives "uRL"; both "set" and "set:" give an empty name.
    EXPECT_EQ(DynamicPropertyResolver::stripSet(GetParam().first), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(Names, StripSet, ::testing::Values(
    std::pair { "setOverrideBaseUrl:", "overrideBaseUrl" },
    std::pair { "setLastCustomerEmail:", "lastCustomerEmail" },
    std::pair { "setA:", "a" },
    std::pair { "setURL:", "uRL" },
    std::pair { "set:", "" },
    std::pair { "set", "" }),
    [](const auto& info) {
        std::string name;
        for (char c : std::string(info.param.first))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        // The case index is appended so that names stay unique even when two inputs sanitize to
        // the same text.
        return name + "_" + std::to_string(info.index);
    });

TEST_F(UserDefaultsTest, AnOwnStoreReplacesTheStandardOne)
{
    auto own = std::make_shared<UserDefaults>(dataDirectory() / "own.plist");
    BoundUserDefaults bound;
    // While no store has been set, it gives the standard store.
    EXPECT_EQ(bound.userDefaults(), UserDefaults::standard());
    bound.setUserDefaults(own);
    EXPECT_EQ(bound.userDefaults(), own);
    // Writes go to the own store's file, checked here through a separate UserDefaults over the
    // same path; the standard store receives nothing.
    bound.setDynamicProperty("loggedIn", Json(true));
    EXPECT_EQ(UserDefaults(dataDirectory() / "own.plist").objectForKey("loggedIn"), Json(true));
    EXPECT_FALSE(UserDefaults::standard()->objectForKey("loggedIn"));

    // While unset, the standard store is looked up at each access, never kept.
    BoundUserDefaults standard;
    auto before = standard.userDefaults();
    UserDefaults::resetStandardForTesting();
    // The reset makes standard() return a new object, and an unset BoundUserDefaults returns that
    // new object too.
    EXPECT_NE(standard.userDefaults(), before);
}

TEST_F(UserDefaultsTest, DeclaredPropertyTypes)
{
    // Each declared property reports its declared type as text, whether optional or not; an
    // undeclared name gives nothing.
    EXPECT_EQ(DynamicPropertyResolver::typeNameStringForProperty<ZMUserDefaults>("loggedIn"), "std::optional<bool>");
    EXPECT_EQ(DynamicPropertyResolver::typeNameStringForProperty<ZMUserDefaults>("oldState"), "std::optional<std::string>");
    EXPECT_EQ(DynamicPropertyResolver::typeNameStringForProperty<ZMUserDefaults>("ignoreForcedUpgrade"), "bool");
    EXPECT_FALSE(DynamicPropertyResolver::typeNameStringForProperty<ZMUserDefaults>("somethingUndeclared"));
}

TEST(DynamicPropertyResolverDeathTest, BaseAccessorsStopTheProgram)
{
    // The threadsafe style runs each death statement in a freshly started process instead of a
    // plain fork of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    DynamicPropertyResolver resolver;
    // The base resolver's read and write by key both stop the program with this message.
    EXPECT_DEATH(resolver.getDynamicProperty("loggedIn"), "Subclasses should override this method");
    EXPECT_DEATH(resolver.setValueForKey(Json(true), "loggedIn"), "Subclasses should override this method");
}

}
