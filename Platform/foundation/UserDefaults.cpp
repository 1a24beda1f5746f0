#include "Platform/foundation/UserDefaults.h"

#include "Platform/dispatch/SharedInstance.h"
#include "Platform/foundation/Files.h"
#include "Platform/foundation/Log.h"
#include "Platform/foundation/PropertyList.h"


namespace platform::foundation {

namespace {
std::mutex standardMutex;
std::shared_ptr<UserDefaults> standardStore;

// The file's text for these values, or nothing and the reason in `why`. The size is checked here,
// before new values are taken, so that a refused value is not kept; the write holds it too.
std::optional<std::string> storableText(const Json& values, std::string& why)
{
    auto xml = propertyListXml(values);
    if (!xml) {
        why = "the values cannot be written as a property list";
        return std::nullopt;
    }
    if (xml->size() > maximumStoredFileSize) {
        why = "the file would be larger than " + std::to_string(maximumStoredFileSize) + " bytes";
        return std::nullopt;
    }
    return xml;
}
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
    std::lock_guard lock(m_mutex);
    load();
}

void UserDefaults::load() const
{
    auto file = readStoredFile(m_file);
    if (file.status == StoredFile::Status::Absent) {
        m_loaded = true;
        return;
    }
    if (file.status == StoredFile::Status::Unreadable) {
        // Something that is no store file (a FIFO, a device, a folder), one too large to be one, or
        // a read the system broke off: that says nothing of the content. It stays as it is,
        // nothing is written over it, and it is read again at the next use.
        if (!m_readFailureLogged)
            log("UserDefaults: could not read " + m_file.string() + " (" + file.problem + "); it is kept and read again at the next use");
        m_readFailureLogged = true;
        return;
    }
    m_loaded = true;
    if (m_readFailureLogged)
        log("UserDefaults: read " + m_file.string());
    std::optional<Json> values;
    if (!file.bytes.empty())
        values = readPropertyList(file.bytes);
    if (values && values->is_object()) {
        m_values = std::move(*values);
        return;
    }
    // Keep the damaged file for a person to look at; the store starts empty.
    auto aside = moveAside(m_file);
    m_readOnly = !aside;
    log("UserDefaults: could not read " + m_file.string() + (aside ? "; moved aside to " + aside->string() : "; could not move it aside, so the store will not write over it"));
}

void UserDefaults::loadIfNeeded() const
{
    if (!m_loaded)
        load();
}

std::optional<Json> UserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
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
    loadIfNeeded();
    if (!m_loaded) {
        log("UserDefaults: \"" + key + "\" is not stored: " + m_file.string() + " could not be read");
        return false;
    }
    Json values = m_values;
    if (value && !value->is_null())
        values[key] = std::move(*value);
    else
        values.erase(key);
    std::string problem;
    auto xml = storableText(values, problem);
    if (!xml) {
        log("UserDefaults: \"" + key + "\" is not stored: " + problem);
        return false;
    }
    m_values = std::move(values);
    if (!save(*xml)) {
        log("UserDefaults: could not write " + m_file.string());
        return false;
    }
    return true;
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    std::string why;
    auto xml = storableText(m_values, why);
    if (!xml) {
        log("UserDefaults: " + m_file.string() + " is not written: " + why);
        return false;
    }
    return save(*xml);
}

Json UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(m_mutex);
    loadIfNeeded();
    return m_values;
}

bool UserDefaults::save(const std::string& xml)
{
    // Never over a file that was not read, nor over a damaged one that could not be moved aside.
    if (m_readOnly || !m_loaded)
        return false;
    std::error_code error;
    std::filesystem::create_directories(m_file.parent_path(), error);
    return writeStoredFile(m_file, xml);
}

}
