#include "Platform/foundation/UserDefaults.h"

#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"


namespace platform::foundation {

namespace {
std::mutex standardMutex;
std::shared_ptr<UserDefaults> standardStore;
}

std::shared_ptr<UserDefaults> UserDefaults::standard()
{
    // The store is opened in the data folder of the moment; it is reopened after a reset.
    dispatch::registerSharedStateReset("UserDefaults.standard", resetStandardForTesting);
    std::lock_guard lock(standardMutex);
    if (!standardStore)
        standardStore = std::make_shared<UserDefaults>(dataDirectory() / "standard.plist");
    return standardStore;
}

void UserDefaults::resetStandardForTesting()
{
    std::lock_guard lock(standardMutex);
    standardStore.reset();
}

UserDefaults::UserDefaults(std::filesystem::path file)
    : m_file(std::move(file))
{
    load();
}

void UserDefaults::load()
{
    std::error_code error;
    if (!std::filesystem::exists(m_file, error))
        return;
    auto bytes = readFile(m_file);
    std::optional<Json> values;
    if (bytes && !bytes->empty())
        values = readPropertyList(*bytes);
    if (values && values->is_object()) {
        m_values = std::move(*values);
        return;
    }
    // Keep the unreadable file for a person to look at; the store starts empty.
    auto aside = moveAside(m_file);
    m_readOnly = !aside;
    log("UserDefaults: could not read " + m_file.string() + (aside ? "; moved aside to " + aside->string() : "; could not move it aside, so the store will not write over it"));
}

std::optional<Json> UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return *it;
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    return value ? jsonString(&*value) : std::nullopt;
}

bool UserDefaults::boolForKey(const std::string& key) const
{
    auto value = objectForKey(key);
    return value ? jsonBool(*value) : false;
}

bool UserDefaults::setObject(const std::string& key, std::optional<Json> value)
{
    auto why = propertyListProblem(Json::object({ { key, value.value_or(nullptr) } }));
    if (why) {
        log("UserDefaults: the value for \"" + key + "\" cannot be stored: " + *why);
        return false;
    }
    std::lock_guard lock(m_mutex);
    if (value && !value->is_null())
        m_values[key] = std::move(*value);
    else
        m_values.erase(key);
    if (!save()) {
        log("UserDefaults: could not write " + m_file.string());
        return false;
    }
    return true;
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    return save();
}

Json UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    return m_values;
}

bool UserDefaults::save()
{
    if (m_readOnly)
        return false;
    std::error_code error;
    std::filesystem::create_directories(m_file.parent_path(), error);
    return writePropertyListFile(m_file, m_values, 0600);
}

}
